// Internal to blockstart/: the walk through a fixed-code block's items, straight from memory,
// with the memo of where the raw looks' walks went. The scanner's hottest loop: inline here.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "blockstart/look_scratch.h"
#include "blockstart/memory_bits.h"
#include "deflate/alphabet.h"
#include "deflate/canonical_code.h"

namespace blockstart {

// How many items of fixed-code blocks one look walks. Text decodes as fixed-code items for
// thousands of them before its fault, which the look finds at a tenth of a trial decode's
// cost.
inline constexpr unsigned FIXED_ITEMS_CHECKED = 16384;

// A symbol by the bits that start its code as read, first bit lowest, and its code length.
struct TableEntry {
    std::uint16_t symbol;
    std::uint16_t length;
};

// The fixed literal/length code by its next 9 bits, the longest code it has: the canonical
// codes of deflate::FIXED_LITLEN_LENGTHS, each at every entry whose first bits are its code.
inline constexpr unsigned FIXED_LITLEN_BITS = 9;

constexpr std::array<TableEntry, 1u << FIXED_LITLEN_BITS> make_fixed_litlen() {
    std::array<std::uint16_t, deflate::FIXED_LITLEN_SYMBOLS> codes{};
    deflate::reversed_canonical_codes(deflate::FIXED_LITLEN_LENGTHS.data(),
                                      deflate::FIXED_LITLEN_SYMBOLS, codes.data());
    std::array<TableEntry, 1u << FIXED_LITLEN_BITS> table{};
    for (unsigned s = 0; s < deflate::FIXED_LITLEN_SYMBOLS; ++s) {
        const unsigned length = deflate::FIXED_LITLEN_LENGTHS[s];
        const TableEntry entry{static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(length)};
        for (unsigned bits = codes[s]; bits < table.size(); bits += 1u << length)
            table[bits] = entry;
    }
    return table;
}

inline constexpr std::array<TableEntry, 1u << FIXED_LITLEN_BITS> FIXED_LITLEN = make_fixed_litlen();

// The fixed literal/length code by its next 9 bits, for a run of literals: a literal's code
// length plus LITERAL_RUN_COUNTED, 0 for any other symbol.
inline constexpr unsigned LITERAL_RUN_COUNTED = 64;

constexpr std::array<std::uint8_t, 1u << FIXED_LITLEN_BITS> make_fixed_literal_step() {
    std::array<std::uint8_t, 1u << FIXED_LITLEN_BITS> table{};
    for (unsigned bits = 0; bits < table.size(); ++bits) {
        const TableEntry entry = FIXED_LITLEN[bits];
        if (entry.symbol < deflate::END_OF_BLOCK)
            table[bits] = static_cast<std::uint8_t>(entry.length + LITERAL_RUN_COUNTED);
    }
    return table;
}

inline constexpr std::array<std::uint8_t, 1u << FIXED_LITLEN_BITS> FIXED_LITERAL_STEP =
    make_fixed_literal_step();

// The fixed distance code's symbols by their 5 bits: codes of one length are the symbols'
// values in canonical order.
inline constexpr std::array<std::uint8_t, 1u << deflate::FIXED_DISTANCE_LENGTH> FIXED_DISTANCE =
    make_reversed<deflate::FIXED_DISTANCE_LENGTH>();

// One item of a fixed-code block: the bits it takes, and the bytes it makes and the distance
// they are copied from, 0 for a literal. A literal/length symbol 286 or 287 or a distance
// symbol 30 or 31, at which decode_huffman_block faults, is a fault; the end-of-block code
// an end.
struct FixedItem {
    BlockLook look;  // undecided for a literal or a match
    unsigned bits;
    std::uint32_t length;
    std::uint32_t distance;
};

// The item whose bits start word: one item takes at most 8 + 5 + 5 + 13 bits.
[[gnu::always_inline]] inline FixedItem fixed_item(std::uint64_t word) {
    const TableEntry entry = FIXED_LITLEN[word & 511];
    if (entry.symbol < deflate::END_OF_BLOCK) return {BlockLook::undecided, entry.length, 1, 0};
    if (entry.symbol == deflate::END_OF_BLOCK) return {BlockLook::ended, entry.length, 0, 0};
    const unsigned i = entry.symbol - deflate::FIRST_LENGTH_SYMBOL;
    if (i >= deflate::LENGTH_SYMBOLS) return {BlockLook::fault, 0, 0, 0};
    word >>= entry.length;
    const unsigned length_extra = deflate::LENGTH_EXTRA[i];
    const std::uint32_t length =
        deflate::LENGTH_BASE[i] + static_cast<std::uint32_t>(word & ((1u << length_extra) - 1));
    word >>= length_extra;
    const unsigned d = FIXED_DISTANCE[word & 31];
    if (d >= deflate::DISTANCE_SYMBOLS) return {BlockLook::fault, 0, 0, 0};
    word >>= 5;
    const unsigned distance_extra = deflate::DISTANCE_EXTRA[d];
    const std::uint32_t distance =
        deflate::DISTANCE_BASE[d] + static_cast<std::uint32_t>(word & ((1u << distance_extra) - 1));
    return {BlockLook::undecided, entry.length + length_extra + 5 + distance_extra, length,
            distance};
}

// A look's walk with a memo: the file's bit of the look's first byte, whether the block in
// hand is the final one, and the places its walk passed, the first MOST of them. What
// follows a block's end depends on its header too, which walks in step need not share: a
// place is kept with its block's final bit.
struct MemoWalk {
    // One every MEMO_STRIDE bits of the 4 KiB that a raw look walks at most.
    static constexpr std::size_t MOST = 512;
    FaultMemo* memo;
    std::uint64_t first_bit;
    std::uint64_t final;  // 1 in the final block, else 0
    std::array<FaultMemo::Place, MOST> passed;
    static_assert(MOST == FaultMemo::PENDING_MOST);
    std::size_t passed_count;
    // A place is kept where the places passed before it, seen, have no bit of keep_mask set:
    // a walk longer than MOST places keeps them spread over it (thin_passed_places).
    std::uint32_t seen;
    std::uint32_t keep_mask;
};

// Keeps every other place of a full walk, and from then on every other one it passes.
void thin_passed_places(MemoWalk& walk);

inline FaultMemo::Place& memo_place(FaultMemo& memo, std::uint64_t bit) {
    return memo.places[(bit * 0x9E3779B97F4A7C15) >> (64 - 12)];
}
static_assert(FaultMemo::PLACES == 1u << 12);

// The bits of the file between the places a walk with a memo keeps: it keeps the first item
// boundary at or after each multiple, which walks in step with each other share.
inline constexpr std::uint64_t MEMO_STRIDE = 64;

// Where, from bits.bytes, the walk next keeps a place: the first multiple of MEMO_STRIDE in the
// file after position.
inline std::size_t next_memo_place(const MemoWalk& walk, std::size_t position) {
    return static_cast<std::size_t>(((walk.first_bit + position) / MEMO_STRIDE + 1) * MEMO_STRIDE -
                                    walk.first_bit);
}

// What a walk from a byte's bit 3 tells of the walks from the bytes after it: it takes its
// first literals, eight_bit_prefix of them, one a byte, so the walk from each of those bytes
// takes its items from there on, with as many bytes fewer decoded. Each match of the walk
// had slack bytes decoded more than its distance needs, the least of them min_slack.
struct WalkShape {
    std::uint32_t eight_bit_prefix;
    bool in_prefix;
    std::int64_t min_slack;
};

// Literals, back-references and end-of-block codes of a fixed-code block, as
// decode_huffman_block takes them: a fault at a faulty item, or at a distance beyond the
// bytes decoded so far. With a memo, also where the memo shows that the walk faults; with a
// shape, the walk's shape.
template <bool with_memo, bool shaped = false>
[[gnu::always_inline]] inline BlockLook fixed_block(MemoryBits& bits, std::uint32_t& decoded,
                                                    unsigned& items_left, MemoWalk* walk,
                                                    WalkShape* shape = nullptr) {
    // In locals, which the compiler keeps in registers: the scan runs this loop at a fifth of
    // the positions of a file.
    std::size_t position = bits.position;
    std::uint32_t out = decoded;
    unsigned left = items_left;
    const auto settle = [&](BlockLook look) {
        bits.position = position;
        decoded = out;
        items_left = left;
        return look;
    };
    std::size_t memo_place_at = with_memo ? next_memo_place(*walk, position) : 0;
    // has_word, as one comparison of the bit position.
    const std::size_t word_ends = bits.size >= 8 ? 8 * (bits.size - 7) : 0;
    while (left > 0 && position < word_ends) {
        std::uint64_t word;
        std::memcpy(&word, bits.bytes + position / 8, sizeof word);
        word >>= position % 8;
        const TableEntry entry = FIXED_LITLEN[word & 511];
        if (entry.symbol < deflate::END_OF_BLOCK) {
            // Most items are literals: a run of them, as many of six as the word holds in a
            // row, without a branch on each. The low bits of taken add up their bits, and
            // LITERAL_RUN_COUNTED more for each; a code that is no literal adds nothing, so the
            // steps after it look at it again. With a memo the run ends at the first boundary
            // at or past its next place.
            unsigned taken = 0;
#pragma GCC unroll 6
            for (unsigned step = 0; step < 6; ++step) {
                unsigned literal =
                    FIXED_LITERAL_STEP[(word >> (taken % LITERAL_RUN_COUNTED)) & 511];
                if constexpr (with_memo)
                    literal &= -static_cast<unsigned>(position + taken % LITERAL_RUN_COUNTED <
                                                      memo_place_at);
                taken += literal;
            }
            const unsigned run = taken / LITERAL_RUN_COUNTED;
            if constexpr (shaped) {
                shape->in_prefix &= taken % LITERAL_RUN_COUNTED == 8 * run;
                shape->eight_bit_prefix += shape->in_prefix ? run : 0;
            }
            position += taken % LITERAL_RUN_COUNTED;
            out += run;
            left -= std::min(run, left);
        } else {
            const FixedItem item = fixed_item(word);
            if constexpr (shaped) {
                shape->in_prefix = false;
                shape->min_slack = std::min(shape->min_slack, std::int64_t{out} - item.distance);
            }
            position += item.bits;
            left -= 1;
            if (item.look == BlockLook::ended) return settle(BlockLook::ended);
            if (item.look == BlockLook::fault || item.distance > out)
                return settle(BlockLook::fault);
            out += item.length;
        }
        if constexpr (with_memo) {
            if (position >= memo_place_at) {
                const std::uint64_t bit = 2 * (walk->first_bit + position) + walk->final + 1;
                const FaultMemo::Place& place = memo_place(*walk->memo, bit);
                if (place.bit == bit && place.scan == walk->memo->scan && out <= place.decoded)
                    return settle(BlockLook::fault);
                const std::uint32_t seen = walk->seen++;
                if ((seen & walk->keep_mask) == 0 && walk->passed_count == MemoWalk::MOST)
                    thin_passed_places(*walk);
                if ((seen & walk->keep_mask) == 0)
                    walk->passed[walk->passed_count++] = {bit, out, walk->memo->scan};
                memo_place_at = next_memo_place(*walk, position);
            }
        }
    }
    return settle(BlockLook::undecided);
}

// Keeps in memo the places a walk passed, for a look that failed.
void keep_passed_places(FaultMemo& memo, std::span<const FaultMemo::Place> passed);

}  // namespace blockstart
