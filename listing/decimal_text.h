// A number's decimal text, for the listing's lines and the page's data alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace listing {

// The most digits a 64-bit number has.
inline constexpr std::size_t LONGEST_DECIMAL = 20;

// Writes value in decimal, without leading zeros, at at. Returns the end of what it wrote, at
// most LONGEST_DECIMAL characters after at. Inline, and in the width of its argument: a
// listing writes a few 32-bit numbers on every line, where a 64-bit division costs more.
template <typename Unsigned>
inline char* put_decimal(char* at, Unsigned value) {
    static_assert(std::is_unsigned_v<Unsigned> && sizeof(Unsigned) <= sizeof(std::uint64_t));
    char digits[LONGEST_DECIMAL];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        *at++ = digits[--count];
    return at;
}

}  // namespace listing
