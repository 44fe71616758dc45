// The rules for raw streams, which no container marks and no checksum checks: what a stream
// must decode to and hold to get a line, and where it starts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scan/container_rules.h"
#include "worker/stream_context.h"

namespace scan {

// A raw stream gets a line only with at least this many decoded bytes, and, unless it starts
// with a dynamic block, this many bit-packed bytes (block headers and Huffman-coded data, as
// inflate::DecoderReport counts them): noise decodes as short fixed-code streams often
// enough, and as stored blocks at one offset in 2^19.
inline constexpr std::uint64_t RAW_SHORTEST_OUTPUT = 1024;
inline constexpr std::uint32_t RAW_SHORTEST_BIT_PACKED = 128;
// A raw stream's first blocks are weighed on at most this many of its bytes: enough for any
// stream that noise or text make, and for a fixed-code block after stored blocks of the
// longest.
inline constexpr std::size_t RAW_CHECKED_BYTES = 4 * 65536;
// A trial decode that fails further than this past its start, beyond the look's reach, has
// its whole walk kept in the fault memo.
inline constexpr std::uint64_t RAW_FAR_FAILURE = 4096;
// How far after a raw stream's first start a later start with the same end is sought.
inline constexpr std::uint64_t RAW_START_SEARCH = 32;

// The raw rules' memory, a part of the scanning thread's Workspace.
struct RawMemory {
    // A stream's first bytes, with zero bytes after a stream that fits, so that its last
    // items are within a word's reach.
    std::uint8_t stream[RAW_CHECKED_BYTES + sizeof(std::uint64_t)];
    // The first decoded bytes from a stream's first start, held while later starts are tried.
    std::uint8_t decoded_from_first_start[worker::BUFFER_SIZE];
};

// A raw stream at position gets a line when it decodes to its final block with enough output
// and structure, its first blocks as an encoder writes them; the line gives the stream's own
// start where noise before it decodes as blocks that end where it begins.
StreamRules try_raw;

}  // namespace scan
