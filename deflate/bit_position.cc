// The bit position's text, put together by hand: a listing writes one on nearly every line.
#include "deflate/bit_position.h"

namespace deflate {

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
// Offsets below 2^32 take 8 digits, larger ones all they need, as streamscan writes them.
constexpr int LEAST_OFFSET_DIGITS = 8;

}  // namespace

char* put_position(char* at, std::uint64_t bit) {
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
