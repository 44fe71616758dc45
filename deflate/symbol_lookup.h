// Which symbol stands for a match's length and distance, looked up rather than searched, over
// RFC 1951's alphabet: for every program that writes DEFLATE codes.
#pragma once

#include <array>
#include <cstdint>

#include "deflate/alphabet.h"

namespace deflate {

// Index 0..28 of the length symbol (symbol minus 257) for each length 0..258.
inline constexpr std::array<std::uint8_t, MATCH_LENGTH_MAX + 1> LENGTH_INDEX = [] {
    std::array<std::uint8_t, MATCH_LENGTH_MAX + 1> index{};
    for (unsigned i = 0; i < LENGTH_BASE.size(); ++i)
        for (unsigned length = LENGTH_BASE[i]; length <= MATCH_LENGTH_MAX; ++length)
            index[length] = static_cast<std::uint8_t>(i);
    return index;
}();

// Distance symbols of distances 1..256 by distance - 1, and of 257..32768 by
// (distance - 1) / 128: every symbol from 16 on spans a multiple of 128 distances.
inline constexpr std::array<std::uint8_t, 256> NEAR_DISTANCE_SYMBOL = [] {
    std::array<std::uint8_t, 256> symbol{};
    for (unsigned i = 0; i < DISTANCE_SYMBOLS; ++i)
        for (unsigned d = DISTANCE_BASE[i]; d <= 256; ++d)
            symbol[d - 1] = static_cast<std::uint8_t>(i);
    return symbol;
}();
inline constexpr std::array<std::uint8_t, 256> FAR_DISTANCE_SYMBOL = [] {
    std::array<std::uint8_t, 256> symbol{};
    for (unsigned k = 0; k < symbol.size(); ++k) {
        unsigned i = 0;
        while (i + 1 < DISTANCE_SYMBOLS && DISTANCE_BASE[i + 1] <= k * 128 + 1)
            ++i;
        symbol[k] = static_cast<std::uint8_t>(i);
    }
    return symbol;
}();

inline unsigned distance_symbol(const unsigned distance) {
    return distance <= 256 ? NEAR_DISTANCE_SYMBOL[distance - 1]
                           : FAR_DISTANCE_SYMBOL[(distance - 1) >> 7];
}

}  // namespace deflate
