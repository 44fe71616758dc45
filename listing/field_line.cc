// The field writers' longer pieces, out of line: escapes, hexadecimal, lists of lengths.
#include "listing/field_line.h"

#include "deflate/alphabet.h"

namespace listing {

namespace {

// Lower-case digits, indexed by a nibble, so every hexadecimal byte this file writes is lower
// case.
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// [v,v,...] of count values, v(i) the i-th.
template <typename Value>
char* put_json_array(char* at, std::uint32_t count, Value v) {
    *at++ = '[';
    // A comma goes before every value but the first, so a count of 0 gives "[]".
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i != 0) *at++ = ',';
        at = put_decimal(at, v(i));
    }
    *at++ = ']';
    return at;
}

}  // namespace

char* put_quoted_escape(char* at, std::uint8_t byte) {
    *at++ = '\'';
    *at++ = '\\';
    // Only NUL, tab, newline and carriage return get a letter; any other byte, including 0x7F to
    // 0xFF, becomes \x and two hex digits, e.g. 0x7f gives '\x7f'.
    switch (byte) {
    case '\0':
        *at++ = '0';
        break;
    case '\t':
        *at++ = 't';
        break;
    case '\n':
        *at++ = 'n';
        break;
    case '\r':
        *at++ = 'r';
        break;
    default:
        *at++ = 'x';
        *at++ = HEX_DIGITS[byte >> 4];
        *at++ = HEX_DIGITS[byte & 0xF];
    }
    *at++ = '\'';
    return at;
}

char* put_hex_bytes(char* at, const std::uint8_t* bytes, std::uint32_t count) {
    for (std::uint32_t k = 0; k < count; ++k) {
        *at++ = HEX_DIGITS[bytes[k] >> 4];
        *at++ = HEX_DIGITS[bytes[k] & 0xF];
    }
    return at;
}

char* put_length_runs(char* at, const std::uint16_t* lengths, std::uint32_t count) {
    // Each pass writes one run and jumps past it. For example, lengths {8,8,8,9} with count 4 give
    // "0-2:8 3:9", and a count of 0 writes nothing.
    for (std::uint32_t first = 0; first < count;) {
        std::uint32_t last = first;
        // The run grows while the next symbol's length equals the run's first, and last + 1 <
        // count keeps the read inside the array.
        while (last + 1 < count && lengths[last + 1] == lengths[first])
            ++last;
        if (first != 0) *at++ = ' ';
        at = put_decimal(at, first);
        if (last != first) {
            *at++ = '-';
            at = put_decimal(at, last);
        }
        *at++ = ':';
        at = put_decimal(at, lengths[first]);
        first = last + 1;
    }
    return at;
}

char* put_stored_order_lengths(char* at, const std::uint16_t* lengths, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        // The i-th item is the symbol stored i-th, so lengths is indexed by symbol, not by
        // position; count must not exceed the order table's size.
        const unsigned symbol = deflate::CODE_LENGTH_ORDER[i];
        if (i != 0) *at++ = ' ';
        at = put_decimal(at, symbol);
        *at++ = ':';
        at = put_decimal(at, lengths[symbol]);
    }
    return at;
}

char* put_json_lengths(char* at, const std::uint16_t* lengths, std::uint32_t count) {
    return put_json_array(at, count, [lengths](std::uint32_t s) { return lengths[s]; });
}

char* put_json_stored_order_symbols(char* at, std::uint32_t count) {
    return put_json_array(at, count, [](std::uint32_t i) { return deflate::CODE_LENGTH_ORDER[i]; });
}

char* put_json_stored_order_lengths(char* at, const std::uint16_t* lengths, std::uint32_t count) {
    return put_json_array(
        at, count, [lengths](std::uint32_t i) { return lengths[deflate::CODE_LENGTH_ORDER[i]]; });
}

}  // namespace listing
