// The repair of one change to a stream's coded bytes, a flipped bit or a changed byte, that
// the container's record certifies: each candidate is decoded from the code boundary before
// it, with the history the stream had there, until it passes the place where the damaged
// stream failed; the few that do are decoded to the end and judged by the record.
#pragma once

#include <cstdint>

#include "container/container_head.h"
#include "recover/input_window.h"

namespace recover {

// What the record is judged against: the container (a PNG's image data as the RFC 1950 stream
// they are) and the stream's first bit in the coded bytes.
struct RepairTarget {
    container::ContainerHead head;
    std::uint64_t first_bit;
    // A PNG's decoded size from its image header, which the record after the stream lacks.
    bool size_from_head;
    // Whether a candidate must also decode without a parse no encoder makes: where the
    // stream's own parse was judged.
    bool judge_parse;
};

struct CodedChange {
    std::uint64_t at;  // coded offset
    std::uint8_t from;
    std::uint8_t to;
};

struct RepairSearch {
    std::uint32_t accepted;  // changes that the record certifies
    CodedChange first;       // the first of them
    std::uint64_t candidates;
    std::uint64_t decoded_whole;  // candidates that passed the failing place
    std::uint64_t decoded_bytes;  // the output they made, decoded whole
    int error;                    // the error number of a failed read, else 0
};

// Tries every flipped bit in the coded bits [from, to) and every changed byte in the last
// byte_span bytes before to, where the damaged stream failed at bit to; or, whole, where
// it was whole but for its record and to is its end (then every candidate that decodes to the
// end is judged, not only the first few). With decoder_fault, the failure at to was the
// decoder's, and a candidate that falls back into step before it is dropped there.
RepairSearch search_changes(InputWindow& window, const RepairTarget& target, std::uint64_t from,
                            std::uint64_t to, std::uint64_t byte_span, bool whole,
                            bool decoder_fault);

}  // namespace recover
