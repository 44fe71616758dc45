// The repair of a stream that decoded whole, without a fault, while its CRC-32 disagrees with
// the record: every flipped bit (and, on request, every changed byte) of its Huffman-coded
// data and stored bytes, in about linear time.
//
// The CRC is a sum over the output's bytes, each weighted by its place. A byte that later
// matches copy, directly or through other copies, counts at each of those places too: one
// backward pass over the matches gives every byte its whole weight. A candidate is decoded
// from the item it changes only until it falls back into step with the stream's own items
// (the same bit and the same output offset); the bytes it changed on the way, weighted, tell
// how the CRC changes, and the record certifies the candidate where that is the CRC's whole
// difference.
#pragma once

#include <cstdint>

#include "recover/input_window.h"
#include "recover/repair.h"

namespace recover {

// What the record says of the data.
struct RecordedData {
    std::uint32_t crc32;
    std::uint64_t size;
    bool size_modulo_2_32;  // gzip's ISIZE
};

struct WholeSearch {
    // False where the stream did not decode whole in the window, or it or its output is
    // larger than the search holds: then nothing was searched.
    bool held;
    RepairSearch found;
};

// The stream's first bit, and the bit past its end where the record was read.
struct StreamBits {
    std::uint64_t first;
    std::uint64_t end;
};

// Searches the stream for one flipped bit, and where bytes is set one changed byte, that makes
// its data agree with recorded. The window must start at the stream's first byte. Held only
// where the stream decodes without a fault to the given end.
WholeSearch search_whole_stream(InputWindow& window, const StreamBits& stream,
                                const RecordedData& recorded, bool bytes);

}  // namespace recover
