// The whole state of the parser: the input window, the binary tree of earlier positions,
// the matches found in the segment in hand, the path search's arrays and the tokens.
#pragma once

#include <cstddef>
#include <cstdint>

#include "deflate/alphabet.h"
#include "deflate/huffman_lengths.h"
#include "tokens/token.h"

namespace parse {

using tokens::Token;

inline constexpr std::uint32_t MIN_MATCH = deflate::MATCH_LENGTH_MIN;
inline constexpr std::uint32_t MAX_MATCH = deflate::MATCH_LENGTH_MAX;
// Every distance DEFLATE codes: a match may start exactly 32,768 bytes back.
inline constexpr std::uint32_t WINDOW = deflate::LARGEST_DISTANCE;

// The input is parsed in segments of at most SEGMENT bytes. Each segment is parsed whole,
// pass after pass, under costs that its own earlier pass measured; its bytes follow the
// WINDOW bytes of history they may refer to, and LOOKAHEAD bytes after it let the tree
// order its last positions as it orders the others.
inline constexpr std::uint32_t SEGMENT = 1u << 18;
inline constexpr std::uint32_t LOOKAHEAD = MAX_MATCH;
// Match lengths are compared eight bytes at a time, up to 7 bytes past the data.
inline constexpr std::uint32_t COMPARE_SLACK = 8;
inline constexpr std::uint32_t INPUT_SIZE = WINDOW + SEGMENT + LOOKAHEAD;

// The tree's nodes sit in a ring indexed by the position's absolute offset; it is twice the
// window, so a node is reused only long after it left the window.
inline constexpr std::uint32_t TREE_RING = 2 * WINDOW;
inline constexpr std::uint32_t HASH_BITS = 16;
inline constexpr std::uint32_t HASH_SIZE = 1u << HASH_BITS;
inline constexpr std::uint32_t NO_POSITION = 0xFFFFFFFFu;

// Matches found for the segment, in position order. A segment ends early when fewer than
// a position's most matches (one per length) are left.
inline constexpr std::uint32_t MATCH_STORE = 1u << 21;
inline constexpr std::uint32_t MOST_MATCHES_PER_POSITION = MAX_MATCH - MIN_MATCH + 1;

// The lazy pass, then up to three passes under the costs of the pass before.
inline constexpr unsigned MOST_PASSES = 4;

// Knuth's multiplicative hash of three bytes: the top bits mix all three.
inline std::uint32_t hash3(const std::uint8_t* bytes) {
    const std::uint32_t three =
        std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16;
    return (three * 2654435761u) >> (32 - HASH_BITS);
}

static_assert((TREE_RING & (TREE_RING - 1)) == 0);
static_assert(TREE_RING >= 2 * WINDOW);
static_assert(MATCH_STORE > MOST_MATCHES_PER_POSITION * 2);

enum class ParseMode : std::uint8_t { lazy, optimal };

// One match of the frontier at a position: the nearest distance found for every length up
// to length, past the previous entry's length. Inside a match of TAKEN_LENGTH or more the
// positions keep only its rest, marked WHOLE_ONLY: that length alone, none shorter.
struct Match {
    std::uint16_t length;
    std::uint16_t distance;
};
static_assert(sizeof(Match) == 4);
inline constexpr std::uint16_t WHOLE_ONLY = 0x8000;
static_assert(MAX_MATCH < WHOLE_ONLY);

// A match at least this long is as good as taken: the positions it covers still enter the
// tree, but keep only the match's rest, so that long repeats cost the path search little.
inline constexpr std::uint32_t TAKEN_LENGTH = 128;

// What each symbol costs under the counts a pass assumes, extra bits included, in steps of
// 1 / COST_SCALE bit. A segment's costs stay below 2^32 steps: no path costs more than its
// bytes as literals, and a symbol counted once among at most 2^20 costs at most 20 bits,
// a match at most 20 + 5 + 20 + 13 bits more than that.
inline constexpr std::uint32_t COST_SCALE = 16;
static_assert(SEGMENT + deflate::LITLEN_SYMBOLS < (1u << 20));
static_assert(std::uint64_t{SEGMENT + 1} * 20 * COST_SCALE + 58 * COST_SCALE <
              (std::uint64_t{1} << 32));
struct SymbolCosts {
    std::uint32_t literal[256];
    std::uint32_t length[MAX_MATCH + 1];
    std::uint32_t distance_symbol[deflate::DISTANCE_SYMBOLS];
};

struct ParseState {
    std::uint32_t tree_depth;  // the most nodes one search visits

    // input[0..filled) holds the history, the segment and what is read beyond it;
    // base is the absolute offset of input[0].
    std::uint8_t input[INPUT_SIZE + COMPARE_SLACK];
    std::uint32_t filled;
    std::uint64_t base;
    bool input_ended;

    // The binary tree: for each hash of three bytes its newest position, and for every
    // position the roots of the subtrees of older positions that sort below and above it.
    // Positions are indices into input; their ring slot comes from the absolute offset.
    std::uint32_t hash_heads[HASH_SIZE];
    std::uint32_t below[TREE_RING];
    std::uint32_t above[TREE_RING];

    // The segment's matches: those of position start + i lie in
    // matches[match_begin[i] .. match_begin[i + 1]), by increasing length.
    std::uint32_t match_begin[SEGMENT + 1];
    Match matches[MATCH_STORE];

    // The path search: the cheapest cost in bits to reach each position of the segment and
    // the token that reaches it there.
    std::uint32_t cost[SEGMENT + 1];
    Token step[SEGMENT + 1];
    SymbolCosts costs;
    deflate::LengthScratch length_scratch;  // the search for a path's code lengths

    // The tokens of the pass in hand and of the cheapest pass so far.
    Token path[SEGMENT];
    Token kept[SEGMENT];
};

}  // namespace parse
