// The CRC-32 of a stream's output as a sum of weighed bytes (see "weight" in the glossary):
// each output byte's weight, and what changing bytes changes the CRC by. Pure functions of
// the output and its copies, for the weighed search.
#pragma once

#include <cstdint>
#include <span>

namespace recover {

// A match of the stream: its output offset, length and distance.
struct Copy {
    std::uint32_t out;
    std::uint16_t length;
    std::uint16_t distance;
};

// Fills weight (one for each output byte) with every byte's weight: its own place's, and those
// of all the later bytes copied from it. copies: the stream's matches, in output order.
void weigh_output(std::span<const Copy> copies, std::span<std::uint32_t> weight);

// Where a span of the output from begin on is replaced whole, the copies that made bytes of it
// are replaced too: their weight no longer reaches the bytes of the span they read. This adds
// that weight to reach (indexed from begin), for the copy's bytes whose sources lie in the
// span.
inline void add_copy_reach(const Copy& copy, std::uint64_t begin, const std::uint32_t* weight,
                           std::uint32_t* reach) {
    for (std::uint32_t q = 0; q < copy.length; ++q) {
        const std::uint64_t to = copy.out + q;
        if (to - copy.distance >= begin) reach[to - copy.distance - begin] ^= weight[to];
    }
}

// What changing the bytes was to now (as long) changes the CRC by, where each weighs
// weight[i] less reach[i].
std::uint32_t weighed_change(std::span<const std::uint8_t> was, std::span<const std::uint8_t> now,
                             const std::uint32_t* weight, const std::uint32_t* reach);

}  // namespace recover
