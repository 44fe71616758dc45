// The repair of a stream that decodes to its end without a fault, while its CRC-32 disagrees
// with the record, or its size does by a little: every flipped bit (and, as planned, changed
// bytes) of its Huffman-coded data and stored bytes, in about linear time.
//
// The CRC is a sum over the output's bytes, each weighted by its place. A byte that later
// matches copy, directly or through other copies, counts at each of those places too: one
// backward pass over the matches gives every byte its whole weight. A candidate is decoded
// from the item it changes only until it falls back into step with the stream's own items
// (the same bit, and the same output offset or one that mends the size); the bytes it changed
// on the way, weighted, tell how the CRC changes, and the record certifies the candidate where
// that is the CRC's whole difference.
#pragma once

#include <cstdint>

#include "container/container_head.h"
#include "recover/input_window.h"
#include "recover/repair.h"

namespace recover {

struct WholeSearch {
    // False where the stream did not decode whole in the window without a fault, its record
    // was not read, or it or its output is larger than the search holds: then nothing was
    // searched.
    bool held;
    RepairSearch found;
};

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
// start at the stream's first byte.
WholeSearch search_whole_stream(InputWindow& window, std::uint64_t first_bit,
                                const container::ContainerHead& head,
                                const SearchPlan& plan);

}  // namespace recover
