// The nearby search: the repair of one change to a stream's coded bytes, a flipped bit or a
// changed byte, that the container's record certifies, among the guesses near where the
// stream failed. Each guess is decoded from the code boundary before it, with the history the
// stream had there, until it passes the place where the damaged stream failed; the few that
// do are decoded to the end and judged by the record.
#pragma once

#include <cstdint>

#include "container/container_head.h"
#include "recover/decoding.h"
#include "recover/input_window.h"
#include "recover/search_memory.h"
#include "recover/search_result.h"

namespace recover {

// What the record is judged against: the container (a PNG's image data as the RFC 1950 stream
// they are) and the stream's first bit in the coded bytes.
struct RepairTarget {
    container::ContainerHead head;
    std::uint64_t first_bit;
    // A PNG's decoded size from its image header, which the record after the stream lacks.
    bool size_from_head;
    // Whether a guess must also decode without a parse no encoder makes: where the stream's
    // own parse was judged.
    bool judge_parse;
};

// Tries every flipped bit in the coded bits [from, to) and every changed byte in the last
// byte_span bytes before to, where the damaged stream failed at bit to; or, whole, where
// it was whole but for its record and to is its end (then every guess that decodes to the
// end is judged, not only the first few). With decoder_fault, the failure at to was the
// decoder's, and a guess that falls back in step before it is dropped there. The result's
// searched is always true.
SearchResult search_nearby(DecodingMemory& decoding, SearchMemory& memory, InputWindow& window,
                           const RepairTarget& target, std::uint64_t from, std::uint64_t to,
                           std::uint64_t byte_span, bool whole, bool decoder_fault);

}  // namespace recover
