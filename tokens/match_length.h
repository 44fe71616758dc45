// The length of a match: how many bytes at a position equal those at an earlier one. Both
// parsers, lztokens' and lzparse's, measure their matches with it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tokens {

// The number of equal bytes at the start of here and earlier, at most max_length. It
// compares eight bytes at a time and so may read up to 7 bytes past here + max_length.
inline std::uint32_t match_length(const std::uint8_t* here, const std::uint8_t* earlier,
                                  const std::uint32_t max_length) {
    std::uint32_t length = 0;
    while (length < max_length) {
        std::uint64_t ahead;
        std::uint64_t behind;
        std::memcpy(&ahead, here + length, sizeof ahead);
        std::memcpy(&behind, earlier + length, sizeof behind);
        const std::uint64_t difference = ahead ^ behind;
        if (difference != 0) {
            const int zero_bits = std::endian::native == std::endian::little
                                      ? std::countr_zero(difference)
                                      : std::countl_zero(difference);
            return std::min(length + static_cast<std::uint32_t>(zero_bits) / 8, max_length);
        }
        length += sizeof ahead;
    }
    return max_length;
}

}  // namespace tokens
