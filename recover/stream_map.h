// The weighed search's map of a stream: one forward decoding that keeps the whole output, its
// copies and each block's place and codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recover/decoding.h"
#include "recover/input_window.h"
#include "recover/search_memory.h"

namespace recover {

// How much of memory's output, copies and blocks the map filled.
struct StreamMap {
    std::size_t output;
    std::size_t copies;
    std::size_t blocks;
};

// Decodes the stream that starts at first_bit into memory: false unless it decoded to its end
// without a fault and all of it fits.
bool map_stream(DecodingMemory& decoding, WeighedMemory& memory, InputWindow& window,
                std::uint64_t first_bit, StreamMap& map);

}  // namespace recover
