// A bit's place in a stream as the programs print it, so that every position a listing, a
// recovery or a scan gives matches a hex dump of the whole input.
#pragma once

#include <cstdint>

namespace deflate {

// Writes "@" + the byte's offset (bit / 8) in upper-case hexadecimal, at least 8 digits,
// + "." + the bit, 0 to 7, bit 0 the least significant. Returns the end of what it wrote,
// at most 19 characters after at. Inline: a full listing writes one on nearly every line.
inline char* put_position(char* at, std::uint64_t bit) {
    constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
    // Offsets below 2^32 take 8 digits, larger ones all they need, as streamscan writes them.
    constexpr int LEAST_OFFSET_DIGITS = 8;
    const std::uint64_t offset = bit / 8;
    int digits = LEAST_OFFSET_DIGITS;
    while (digits < 16 && (offset >> (4 * digits)) != 0)
        ++digits;
    *at++ = '@';
    for (int k = digits - 1; k >= 0; --k)
        *at++ = HEX_DIGITS[(offset >> (4 * k)) & 0xF];
    *at++ = '.';
    *at++ = static_cast<char>('0' + bit % 8);
    return at;
}

}  // namespace deflate
