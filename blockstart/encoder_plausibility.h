// Whether the first blocks of a sound stream are as an encoder writes them, beyond what a
// decoder checks: the raw scan weighs a stream of stored and fixed-code blocks so.
#pragma once

#include <cstdint>
#include <span>

#include "blockstart/look_scratch.h"

namespace blockstart {

// Whether the stored and fixed-code blocks that start the sound stream at bytes, up to its
// first dynamic block, are as an encoder writes them: data that a fixed code does not make
// smaller go stored, and a match is as long as the bytes allow. decoded holds the stream's
// first decoded bytes. wrote: true where bytes end before the look does. whole: bytes hold
// the whole stream, and 8 zero bytes after it; then a first block, a fixed-code one, of which
// too many items pass over a repeat fails as soon as that is sure, at bit too_many_at of bytes
// (0 where it did not fail so).
struct EncoderLook {
    bool wrote;
    std::size_t too_many_at;
};
EncoderLook encoder_wrote_fixed_blocks(LookScratch& scratch, std::span<const std::uint8_t> bytes,
                                       std::span<const std::uint8_t> decoded, bool whole);

}  // namespace blockstart
