// The hash chains. A position's link is kept in the tree's below array, in the same ring slot
// the tree would use: the chain of a hash runs from its newest position to older ones, and a
// link is followed only while its position lies within the window, whose slots no newer
// position can have taken yet.
#include "parse/chain_matches.h"

#include <algorithm>

#include "tokenize/match_finder.h"

namespace parse {

namespace {

// The most positions one search compares, and the length at which it takes what it has.
// When the match in hand is LONG_ENOUGH, the next position, which only has to beat it, is
// searched with a budget REDUCTION times smaller. Measured on three texts of the benchmark's
// documentation (18.7 MB): 1,024 comparisons code 0.85 % smaller than 256 and 1.8 % smaller
// than 128; the reduced search of the next position saves a third of the time for 0.07 %.
constexpr std::uint32_t CHAIN_BUDGET = 1024;
constexpr std::uint32_t LONG_ENOUGH = 16;
constexpr std::uint32_t REDUCTION = 16;
constexpr std::uint32_t GOOD_ENOUGH = MAX_MATCH;

std::uint32_t hash3(const std::uint8_t* bytes) {
    const std::uint32_t three =
        std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16;
    // Knuth's multiplicative hash: the top bits mix all three bytes.
    return (three * 2654435761u) >> (32 - HASH_BITS);
}

struct Chains {
    ParseState& state;
    std::uint32_t end;  // no match reaches past it

    std::uint32_t slot(const std::uint32_t position) const {
        return static_cast<std::uint32_t>((state.base + position) & (TREE_RING - 1));
    }

    // Puts position on its chain; returns the chain's newest position before it.
    std::uint32_t insert(const std::uint32_t position) {
        if (state.filled - position < MIN_MATCH) return NO_POSITION;
        const std::uint32_t hash = hash3(state.input + position);
        const std::uint32_t newest = state.hash_heads[hash];
        state.below[slot(position)] = newest;
        state.hash_heads[hash] = position;
        return newest;
    }

    // Puts position on its chain and finds its longest match within end among the first
    // chain_budget positions of its chain, the nearest of equally long ones; length 0 for none.
    Match find(const std::uint32_t position, const std::uint32_t chain_budget = CHAIN_BUDGET) {
        std::uint32_t older = insert(position);
        const std::uint32_t limit = std::min(end - position, MAX_MATCH);
        Match best{0, 0};
        if (limit < MIN_MATCH) return best;
        const std::uint8_t* const here = state.input + position;
        for (std::uint32_t budget = chain_budget; budget > 0; --budget) {
            if (older == NO_POSITION || position - older > WINDOW) break;
            const std::uint8_t* const earlier = state.input + older;
            // Only a candidate that matches one byte past the best so far can beat it.
            if (earlier[best.length] == here[best.length]) {
                const std::uint32_t length = tokenize::match_length(here, earlier, limit);
                if (length > best.length && length >= MIN_MATCH) {
                    best = Match{static_cast<std::uint16_t>(length),
                                 static_cast<std::uint16_t>(position - older)};
                    if (length >= GOOD_ENOUGH || length == limit) break;
                }
            }
            older = state.below[slot(older)];
        }
        if (best.length == MIN_MATCH && best.distance > FAR_SHORTEST_MATCH) return Match{0, 0};
        return best;
    }
};

}  // namespace

std::uint32_t chained_lazy_path(ParseState& state, const std::uint32_t start,
                                const std::uint32_t end, Token* const path) {
    Chains chains{state, end};
    std::uint32_t count = 0;
    std::uint32_t i = start;
    Match here = chains.find(i);
    while (i < end) {
        const std::uint32_t budget =
            here.length >= LONG_ENOUGH ? CHAIN_BUDGET / REDUCTION : CHAIN_BUDGET;
        const Match next = i + 1 < end ? chains.find(i + 1, budget) : Match{0, 0};
        if (here.length == 0 || next.length > here.length) {
            path[count++] = Token{0, state.input[i]};
            i += 1;
            here = next;
            continue;
        }
        path[count++] = Token{here.distance, here.length};
        for (std::uint32_t covered = i + 2; covered < i + here.length; ++covered)
            chains.insert(covered);
        i += here.length;
        if (i < end) here = chains.find(i);
    }
    return count;
}

}  // namespace parse
