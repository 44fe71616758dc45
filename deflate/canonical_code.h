// Canonical Huffman codes from code lengths (RFC 1951 section 3.2.2), written once for every
// part of the kit that reads, writes or shows codes. All of it is constexpr, so that the
// fixed codes' tables are built at compile time.
#pragma once

#include <array>
#include <cstdint>

#include "deflate/alphabet.h"

namespace deflate {

// Step 1: count[L] for L = 0..15 becomes how many of the n lengths (each 0..15) are L;
// count[0] counts the symbols without a code.
template <typename Length>
constexpr void count_code_lengths(const Length* lengths, unsigned n, std::uint16_t* count) {
    for (unsigned length = 0; length <= MAX_CODE_LENGTH; ++length)
        count[length] = 0;
    for (unsigned s = 0; s < n; ++s)
        count[lengths[s]] += 1;
}

// Step 2: the first code of each length L = 1..15 from step 1's counts, whose count[0] it
// does not read: the codes of length L follow those of length L - 1, one bit longer.
constexpr std::array<std::uint32_t, MAX_CODE_LENGTH + 1> first_codes(const std::uint16_t* count) {
    std::array<std::uint32_t, MAX_CODE_LENGTH + 1> first{};
    std::uint32_t code = 0;
    for (unsigned length = 2; length <= MAX_CODE_LENGTH; ++length) {
        code = (code + count[length - 1]) << 1;
        first[length] = code;
    }
    return first;
}

// Step 3: the code of each of the n lengths (each 0..15), its first bit the highest, codes
// of one length in symbol order; a symbol of length 0 gets 0. Lengths that over-subscribe the
// code space still get codes, which then collide or outgrow their length: a Code narrower
// than 32 bits keeps their low bits.
// Example, RFC 1951's: lengths 3 3 3 3 3 2 4 4 give 010 011 100 101 110 00 1110 1111.
template <typename Length, typename Code>
constexpr void canonical_codes(const Length* lengths, unsigned n, Code* codes) {
    std::uint16_t count[MAX_CODE_LENGTH + 1] = {};
    count_code_lengths(lengths, n, count);
    std::array<std::uint32_t, MAX_CODE_LENGTH + 1> next = first_codes(count);
    for (unsigned s = 0; s < n; ++s)
        codes[s] = static_cast<Code>(lengths[s] == 0 ? 0 : next[lengths[s]]++);
}

// The width low bits of value in reverse order. A code's first bit is its highest, and a
// stream holds it lowest: reversed, a code is written or looked up as the stream has it.
constexpr std::uint32_t reversed_bits(std::uint32_t value, unsigned width) {
    std::uint32_t result = 0;
    for (unsigned i = 0; i < width; ++i)
        result |= ((value >> i) & 1) << (width - 1 - i);
    return result;
}

// canonical_codes, each code reversed over its length.
template <typename Length>
constexpr void reversed_canonical_codes(const Length* lengths, unsigned n, std::uint16_t* codes) {
    canonical_codes(lengths, n, codes);
    for (unsigned s = 0; s < n; ++s)
        codes[s] = static_cast<std::uint16_t>(reversed_bits(codes[s], lengths[s]));
}

}  // namespace deflate
