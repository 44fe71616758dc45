// The input as rawrecover holds it: the coded bytes of the stream, read from the file through
// their container (container/coded_source), in a window of the last few
// MiB, so that the search after a fault can go back to the start of the block that failed,
// also on standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "container/coded_source.h"

namespace recover {

// Large enough to hold the block that failed, the search after it and the trial of a block
// where decoding may pick up, for blocks of any usual size (a block that starts further back
// is searched from the window's start); and the coded bytes a repair searches with all of the
// stream after them, which each change tried that passes the failing place decodes to the end.
inline constexpr std::size_t WINDOW_SIZE = std::size_t{64} << 20;

// The coded source is the shared one: recover names its parts as its own.
using container::ChunkPlace;
using container::CodedSource;
using container::MAX_CHUNK_PLACES;

struct InputWindow {
    CodedSource* source;
    std::uint64_t start;  // coded offset of bytes[0]
    std::size_t size;     // bytes held
    bool ended;           // the input has no byte after the last one held
    int error;            // the error number of a failed read, else 0
    std::uint8_t bytes[WINDOW_SIZE];
};

// Readies window for source, holding no byte yet.
void start_window(InputWindow& window, CodedSource& source);

// Coded offset just past the last byte held.
inline std::uint64_t window_end(const InputWindow& window) { return window.start + window.size; }

// Reads until the window holds the bytes before offset until, or the input ends, dropping
// bytes before keep when it is full, and all it holds when keep lies past them; a PNG's chunk
// in hand to its end, where the window has room. False on a read error (then error says
// which).
bool extend_window(InputWindow& window, std::uint64_t keep, std::uint64_t until);

// The byte at coded offset at, which the window holds.
inline std::uint8_t window_byte(const InputWindow& window, std::uint64_t at) {
    return window.bytes[at - window.start];
}

}  // namespace recover
