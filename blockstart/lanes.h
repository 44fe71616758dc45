// Sixteen bytes at a time, in the vector registers of whichever processor the build is for
// (plain words where there are none), and the step from lanes to bits: for the look at many
// and the scan's marker search.
#pragma once

#include <cstdint>
#include <cstring>

namespace blockstart {

// A lane of a comparison is all ones where it holds. No function takes or returns such a
// vector, save lanes_bits, which is always inlined: where the build has no vector registers,
// as the 32-bit x86 one, that would be a different calling convention.
using Lanes = std::uint8_t __attribute__((vector_size(16)));

// One bit for each of the eight lanes in a word of lanes, each all ones or all zeros, the
// first lane lowest: the multiplication moves bit 0 of lane k to bit 56 + k, and no two of
// its terms meet there. Lanes 0 and 2 set:
//   word & 0x0101010101010101     bits 0 and 16
//   times 0x0102040810204080      bit 0 to bits 7, 14, ..., 49, 56; bit 16 to 23, ..., 51, 58
//   >> 56                         0b101
inline std::uint64_t lane_bits(std::uint64_t lanes) {
    return ((lanes & 0x0101010101010101) * 0x0102040810204080) >> 56;
}

// One bit for each of the sixteen lanes, the first lane lowest.
[[gnu::always_inline]] inline std::uint64_t lanes_bits(Lanes lanes) {
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    return lane_bits(halves[0]) | lane_bits(halves[1]) << 8;
}

}  // namespace blockstart
