// The pieces every line of a listing is put together from, by hand rather than by printf: a
// full listing has a line for every few bytes of decoded text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "deflate/alphabet.h"
#include "inflate/list_record.h"

namespace listing {

// Inline, so that the length of a literal text is known where it is copied.
inline char* put_text(char* at, const char* text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(at, text, length);
    return at + length;
}
inline char* put_text(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// The count low bits of value as binary digits, most significant first.
inline char* put_binary(char* at, std::uint32_t value, unsigned count) {
    for (unsigned k = count; k > 0; --k)
        *at++ = static_cast<char>('0' + ((value >> (k - 1)) & 1));
    return at;
}

// A Huffman code as read, first bit on the left: its value holds the first bit highest.
inline char* put_code(char* at, inflate::CodeBits code) {
    return put_binary(at, code.bits, code.length);
}

// A match's bits: length code[+extra]/distance code[+extra], extras as the numbers they add.
inline char* put_match_bits(char* at, const inflate::MatchRecord& match) {
    const std::uint32_t length_index = match.length_symbol - deflate::FIRST_LENGTH_SYMBOL;
    at = put_code(at, match.length_code);
    if (const unsigned extra = deflate::LENGTH_EXTRA[length_index]; extra != 0) {
        *at++ = '+';
        at = put_binary(at, match.length - deflate::LENGTH_BASE[length_index], extra);
    }
    *at++ = '/';
    at = put_code(at, match.distance_code);
    if (const unsigned extra = deflate::DISTANCE_EXTRA[match.distance_symbol]; extra != 0) {
        *at++ = '+';
        at = put_binary(at, match.distance - deflate::DISTANCE_BASE[match.distance_symbol], extra);
    }
    return at;
}

}  // namespace listing
