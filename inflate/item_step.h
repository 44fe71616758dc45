// One item of a Huffman-coded block (a literal, a match or the end-of-block code) decoded at
// once from bits in hand, with no decoder state: for readers that try many small changes to
// the coded bits and read a few items after each, as the weighed search does.
#pragma once

#include <cstdint>
#include <span>

#include "deflate/alphabet.h"
#include "inflate/huffman_table.h"

namespace inflate {

// Most codes are read by one look at their first ITEM_LOOKUP_BITS bits, the longer ones by
// the canonical walk.
inline constexpr unsigned ITEM_LOOKUP_BITS = 10;

struct ItemLookup {
    std::uint16_t symbol;
    std::uint8_t length;  // 0: a longer code, or none
};

struct ItemCode {
    HuffmanTable table;
    ItemLookup lookup[1u << ITEM_LOOKUP_BITS];
};

// A block's two codes.
struct ItemCodes {
    ItemCode litlen;
    ItemCode distance;
};

// Builds the codes of a block of type (fixed or dynamic) from its code lengths (a fixed
// block's are RFC 1951's, and the spans are not read). False where a dynamic block has no
// literal/length lengths or a code is over-subscribed.
bool build_item_codes(ItemCodes& codes, std::uint32_t type, std::span<const std::uint16_t> litlen,
                      std::span<const std::uint16_t> distance);

// The symbol of the code at the low end of bits, which moves past it, its length added to
// used; -1 for none.
inline int take_item_symbol(const ItemCode& code, std::uint64_t& bits, unsigned& used) {
    const ItemLookup looked = code.lookup[bits & ((1u << ITEM_LOOKUP_BITS) - 1)];
    if (looked.length != 0) {
        bits >>= looked.length;
        used += looked.length;
        return looked.symbol;
    }
    CodeWalk walk{};
    for (unsigned length = 1; length <= deflate::MAX_CODE_LENGTH; ++length) {
        const auto bit = static_cast<std::uint32_t>(bits & 1);
        bits >>= 1;
        if (extend_code(walk, bit, code.table.count[length])) {
            used += length;
            return code_symbol(code.table, walk);
        }
    }
    return -1;
}

inline std::uint32_t take_item_bits(std::uint64_t& bits, unsigned n, unsigned& used) {
    const auto value = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << n) - 1));
    bits >>= n;
    used += n;
    return value;
}

enum class ItemKind : std::uint8_t { literal, match, end, invalid };

struct ItemStep {
    ItemKind kind;
    std::uint32_t value;  // the literal, or the match's length
    std::uint32_t distance;
    unsigned bits;  // the item's coded bits
};

// The item at the low end of bits, which hold at least the 48 bits of the longest item (a
// match's two codes and extra bits), first bit lowest; invalid where no code fits, or a
// symbol is none that a block may hold.
inline ItemStep step_item(const ItemCodes& codes, std::uint64_t bits) {
    ItemStep step{ItemKind::invalid, 0, 0, 0};
    const int symbol = take_item_symbol(codes.litlen, bits, step.bits);
    if (symbol < 0) return step;
    if (symbol < static_cast<int>(deflate::END_OF_BLOCK)) {
        step.kind = ItemKind::literal;
        step.value = static_cast<std::uint32_t>(symbol);
        return step;
    }
    if (symbol == static_cast<int>(deflate::END_OF_BLOCK)) {
        step.kind = ItemKind::end;
        return step;
    }
    const unsigned i = static_cast<unsigned>(symbol) - deflate::FIRST_LENGTH_SYMBOL;
    if (i >= deflate::LENGTH_SYMBOLS) return step;
    step.value =
        deflate::LENGTH_BASE[i] + take_item_bits(bits, deflate::LENGTH_EXTRA[i], step.bits);
    const int d = take_item_symbol(codes.distance, bits, step.bits);
    if (d < 0 || d >= static_cast<int>(deflate::DISTANCE_SYMBOLS)) return step;
    const auto index = static_cast<std::size_t>(d);
    step.distance = deflate::DISTANCE_BASE[index] +
                    take_item_bits(bits, deflate::DISTANCE_EXTRA[index], step.bits);
    step.kind = ItemKind::match;
    return step;
}

}  // namespace inflate
