// Internal to blockstart/: bits from memory, first bit lowest, as the decoder's bit reader
// takes them, and how the look at one block ended.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "deflate/canonical_code.h"

namespace blockstart {

struct MemoryBits {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t position;  // in bits
};

static_assert(std::endian::native == std::endian::little,
              "the word load puts the first byte lowest");

// Whether the next 57 bits or more can be loaded; when not, the check gives up.
inline bool has_word(const MemoryBits& bits) { return bits.position / 8 + 8 <= bits.size; }

inline std::uint64_t peek(const MemoryBits& bits) {
    std::uint64_t word;
    std::memcpy(&word, bits.bytes + bits.position / 8, sizeof word);
    return word >> (bits.position % 8);
}

inline std::uint32_t take(MemoryBits& bits, unsigned n) {
    const auto value = static_cast<std::uint32_t>(peek(bits) & ((std::uint64_t{1} << n) - 1));
    bits.position += n;
    return value;
}

// Each value of width bits, reversed.
template <unsigned width>
constexpr std::array<std::uint8_t, 1u << width> make_reversed() {
    std::array<std::uint8_t, 1u << width> table{};
    for (unsigned value = 0; value < table.size(); ++value)
        table[value] = static_cast<std::uint8_t>(deflate::reversed_bits(value, width));
    return table;
}

// How a block's look ended: at a fault, at its end, or where the check gives up.
enum class BlockLook { fault, ended, undecided };

// A stored block, its header read: a fault where NLEN is not the complement of LEN.
inline BlockLook stored_block(MemoryBits& bits, std::uint32_t& decoded) {
    // LEN and NLEN start at the next byte.
    bits.position = (bits.position + 7) / 8 * 8;
    if (!has_word(bits)) return BlockLook::undecided;
    const std::uint8_t* const at = bits.bytes + bits.position / 8;
    const unsigned length = at[0] | unsigned{at[1]} << 8;
    if ((length ^ (at[2] | unsigned{at[3]} << 8)) != 0xFFFF) return BlockLook::fault;
    bits.position += 8 * (4 + std::size_t{length});
    decoded += length;
    return BlockLook::ended;
}

}  // namespace blockstart
