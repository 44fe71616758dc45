// What the strict decoder takes of a dynamic block's code description (RFC 1951 section
// 3.2.7): its counts, and each code's lengths by the code space they fill. The decoder, the
// look at block starts, the listing and the assembler all judge by these rules.
#pragma once

#include <cstdint>

#include "deflate/alphabet.h"

namespace deflate {

// Code space is counted in units of codes of a code's longest length: of all 2^longest
// units, a code of length L takes 2^(longest - L). The decoder counts in units of 15-bit
// codes, the longest of any code.
constexpr std::uint32_t full_code_space(unsigned longest) { return std::uint32_t{1} << longest; }

constexpr std::uint32_t code_space(unsigned length, unsigned longest) {
    return length == 0 ? 0 : full_code_space(longest) >> length;
}

inline constexpr std::uint32_t FULL_CODE_SPACE = full_code_space(MAX_CODE_LENGTH);

// Whether the lengths of a code fill all its code space: every string of bits starts a code.
constexpr bool code_complete(std::uint32_t filled_space, unsigned longest) {
    return filled_space == full_code_space(longest);
}

// Whether the counts of literal/length and distance codes lie within their alphabets.
constexpr bool counts_acceptable(unsigned nlen, unsigned ndist) {
    return nlen <= LITLEN_SYMBOLS && ndist <= DISTANCE_SYMBOLS;
}

// Whether a code-length code whose lengths fill filled_space (in 15-bit units) with
// codes_used codes is taken: complete, or with no code at all, at whose first length the
// decoder then faults.
constexpr bool code_length_code_acceptable(std::uint32_t filled_space, unsigned codes_used) {
    return code_complete(filled_space, MAX_CODE_LENGTH) || codes_used == 0;
}

// Whether a literal/length or distance code whose lengths fill filled_space (in 15-bit units)
// with codes_used codes is taken: complete, empty, or a single code, which fills half the
// space at most. Over-subscribed lengths, which fill more than all, are neither.
constexpr bool lengths_acceptable(std::uint32_t filled_space, unsigned codes_used) {
    return code_complete(filled_space, MAX_CODE_LENGTH) || codes_used <= 1;
}

// What count lengths by symbol fill of the code space (in 15-bit units), and how many codes
// they give: what the rules above weigh, for readers that have the lengths themselves.
struct CodeFill {
    std::uint32_t filled_space;
    unsigned codes_used;
};

template <typename Length>
constexpr CodeFill code_fill(const Length* lengths, unsigned count) {
    CodeFill fill{0, 0};
    for (unsigned s = 0; s < count; ++s) {
        fill.filled_space += code_space(lengths[s], MAX_CODE_LENGTH);
        fill.codes_used += lengths[s] != 0 ? 1 : 0;
    }
    return fill;
}

// A table of the rules: lengths {1, 1}, {1}, {}, {1, 2}, {1, 1, 1} and {2, 2, 2}.
static_assert(lengths_acceptable(2 * code_space(1, 15), 2));
static_assert(lengths_acceptable(code_space(1, 15), 1));
static_assert(lengths_acceptable(0, 0));
static_assert(!lengths_acceptable(code_space(1, 15) + code_space(2, 15), 2));
static_assert(!lengths_acceptable(3 * code_space(1, 15), 3));
static_assert(!lengths_acceptable(3 * code_space(2, 15), 3));
static_assert(code_length_code_acceptable(0, 0));
static_assert(!code_length_code_acceptable(code_space(1, 15), 1));
static_assert(counts_acceptable(286, 30) && !counts_acceptable(287, 30) &&
              !counts_acceptable(286, 31));

}  // namespace deflate
