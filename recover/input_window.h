// The input as rawrecover holds it: a window of the last few MiB read, so that the search
// after a fault can go back to the start of the block that failed, also on standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace recover {

// Large enough to hold the block that failed, the search after it and the trial of a block
// where decoding may pick up, for blocks of any usual size; a block that starts further back
// is searched from the window's start.
inline constexpr std::size_t WINDOW_SIZE = std::size_t{8} << 20;

struct InputWindow {
    std::FILE* file;
    std::uint64_t start;  // input offset of bytes[0]
    std::size_t size;     // bytes held
    bool ended;           // the input has no byte after the last one held
    int error;            // the error number of a failed read, else 0
    std::uint8_t bytes[WINDOW_SIZE];
};

// Readies window for file, holding no byte yet.
void start_window(InputWindow& window, std::FILE* file);

// Input offset just past the last byte held.
inline std::uint64_t window_end(const InputWindow& window) { return window.start + window.size; }

// Reads until the window holds the bytes before offset until, or the input ends, dropping
// bytes before keep when it is full. False on a read error (then error says which).
bool extend_window(InputWindow& window, std::uint64_t keep, std::uint64_t until);

}  // namespace recover
