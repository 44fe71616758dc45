// Internal to blockstart/: the look at a dynamic block's code description, as
// read_dynamic_header judges it. The counts and the code-length code's space are weighed
// inline, as the look at many does for a quarter of the positions of noise; the code lengths
// after them are read out of line.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "blockstart/look_scratch.h"
#include "blockstart/memory_bits.h"
#include "deflate/alphabet.h"
#include "deflate/code_rules.h"

namespace blockstart {

// The code space that four 3-bit lengths of the code-length code take, in units of 7-bit
// codes: a quarter of a dynamic block's header in noise is weighed so, four at a time.
inline constexpr unsigned QUAD_BITS = 12;

constexpr std::array<std::uint16_t, 1u << QUAD_BITS> make_code_length_quad_space() {
    std::array<std::uint16_t, 1u << QUAD_BITS> table{};
    for (unsigned quad = 0; quad < table.size(); ++quad) {
        unsigned space = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned length = (quad >> (3 * k)) & 7;
            space += deflate::code_space(length, deflate::MAX_CODE_LENGTH_CODE_LENGTH);
        }
        table[quad] = static_cast<std::uint16_t>(space);
    }
    return table;
}

inline constexpr std::array<std::uint16_t, 1u << QUAD_BITS> CODE_LENGTH_QUAD_SPACE =
    make_code_length_quad_space();

// The code space of the 3-bit lengths in word, the others 0.
inline unsigned code_length_space(std::uint64_t word) {
    unsigned filled = 0;
#pragma GCC unroll 5
    for (unsigned i = 0; i < (deflate::CODE_LENGTH_SYMBOLS + 3) / 4; ++i)
        filled += CODE_LENGTH_QUAD_SPACE[(word >> (QUAD_BITS * i)) & ((1u << QUAD_BITS) - 1)];
    return filled;
}

// The code lengths after a code-length code whose 3-bit lengths, ncode of them, are in word.
[[gnu::noinline]] BlockLook code_lengths(LookScratch& scratch, const MemoryBits& bits,
                                         unsigned nlen, unsigned ndist, std::uint64_t word,
                                         unsigned ncode);

// A dynamic block, its header read: a fault where read_dynamic_header rejects its code
// description. The block's data are not looked at.
inline BlockLook dynamic_block(LookScratch& scratch, MemoryBits& bits) {
    // The counts, 14 bits, from one word: the block header before them came from the last.
    if (!has_word(bits)) return BlockLook::undecided;
    const std::uint64_t counts = peek(bits);
    bits.position += 14;
    const unsigned nlen = static_cast<unsigned>(counts & 31) + deflate::FEWEST_LITLEN_CODES;
    const unsigned ndist =
        static_cast<unsigned>((counts >> 5) & 31) + deflate::FEWEST_DISTANCE_CODES;
    const unsigned ncode =
        static_cast<unsigned>((counts >> 10) & 15) + deflate::FEWEST_CODE_LENGTH_CODES;
    if (!deflate::counts_acceptable(nlen, ndist)) return BlockLook::fault;
    // The 3-bit lengths of the code-length code, all in one word. read_dynamic_header takes
    // them only when they fill the code space exactly, or when there are no codes at all, and
    // then fails at the first length it decodes: in units of codes of the longest length, 7
    // bits, they must fill all of it. Four lengths are weighed at a time.
    if (!has_word(bits)) return BlockLook::undecided;
    const std::uint64_t word = peek(bits) & ((std::uint64_t{1} << (3 * ncode)) - 1);
    bits.position += 3 * ncode;
    const unsigned filled = code_length_space(word);
    if (!deflate::code_complete(filled, deflate::MAX_CODE_LENGTH_CODE_LENGTH))
        return BlockLook::fault;
    return code_lengths(scratch, bits, nlen, ndist, word, ncode);
}

}  // namespace blockstart
