// The weighed search: the repair of a stream that decodes to its end without a fault, while
// its CRC-32 disagrees with the record, or its size does by a little: every flipped bit (and,
// as planned, changed bytes) of its Huffman-coded data and stored bytes, in about linear time.
//
// The CRC is a sum over the output's bytes, each by its weight (crc_weights). A guess is
// decoded from the item it changes only until it falls back in step with the stream's own
// items (the same bit, and the same output offset or one that makes the size change); the
// bytes of its detour, weighed, tell how the CRC changes, and the record certifies the guess
// where that is the CRC's whole difference.
#pragma once

#include <cstdint>

#include "container/container_head.h"
#include "recover/decoding.h"
#include "recover/input_window.h"
#include "recover/search_memory.h"
#include "recover/search_result.h"

namespace recover {

// Where the search looks first, and which changed bytes it tries where no flipped bit fits:
// the near_bytes coded bytes up to near_bit, where damage showed (NONE: nowhere), are searched
// before the rest; changed bytes elsewhere only in a stream of at most whole_bits coded bits.
struct SearchPlan {
    std::uint64_t whole_bits;
    std::uint64_t near_bit;
    std::uint64_t near_bytes;
};

// Decodes the stream that starts at first_bit, in the gzip member or zip entry that head
// describes, and reads the record after it; then searches for one flipped bit that makes the
// data agree with the record, and where none does, for one changed byte. The window must
// start at the stream's first byte. searched is false where nothing was searched.
SearchResult search_whole_stream(DecodingMemory& decoding, SearchMemory& memory,
                                 InputWindow& window, std::uint64_t first_bit,
                                 const container::ContainerHead& head, const SearchPlan& plan);

}  // namespace recover
