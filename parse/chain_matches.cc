// The hash chains. A position's link is kept in the tree's below array, in the same ring slot
// the tree would use: the chain of a hash runs from its newest position to older ones, and a
// link is followed only while its position lies within the window, whose slots no newer
// position can have taken yet.
#include "parse/chain_matches.h"

#include <algorithm>
#include <cstring>

#include "tokens/match_length.h"

namespace parse {

namespace {

// The most positions one search compares, and the length at which it takes what it has.
// When the match in hand is LONG_ENOUGH, the next position, which only has to beat it, is
// searched with a budget REDUCTION times smaller. The chains link positions by four bytes,
// not three: a chain then holds only candidates for a match of four or more, and far fewer
// of them, so a small budget reaches further back; a match of three comes from the newest
// position of its three bytes, where it is near enough to pay. Measured on the benchmark's
// documentation members against their own streams (15 members, 59 MB), with the processor
// time on text.bin: three-byte chains at 1,024 comparisons 0.9955 at 21 MB/s; four-byte
// chains at 384 0.9975 at 38 MB/s, at 256 0.9993 at 45 MB/s.
constexpr std::uint32_t CHAIN_BUDGET = 256;
constexpr std::uint32_t LONG_ENOUGH = 16;
constexpr std::uint32_t REDUCTION = 16;
constexpr std::uint32_t GOOD_ENOUGH = MAX_MATCH;
constexpr std::uint32_t HASHED_BYTES = 4;

std::uint32_t hash4(const std::uint8_t* bytes) {
    std::uint32_t four;
    std::memcpy(&four, bytes, sizeof four);
    // Knuth's multiplicative hash: the top bits mix all four bytes.
    return (four * 2654435761u) >> (32 - HASH_BITS);
}

// Whether earlier can match here beyond length bytes: the four bytes that end at index
// length must agree, one comparison that turns away most candidates a single byte would let
// through.
bool may_beat(const std::uint8_t* here, const std::uint8_t* earlier, const std::uint32_t length) {
    if (length < HASHED_BYTES) return earlier[length] == here[length];
    std::uint32_t ahead;
    std::uint32_t behind;
    std::memcpy(&ahead, here + length + 1 - HASHED_BYTES, sizeof ahead);
    std::memcpy(&behind, earlier + length + 1 - HASHED_BYTES, sizeof behind);
    return ahead == behind;
}

struct Chains {
    ParseState& state;
    std::uint32_t end;  // no match reaches past it

    std::uint32_t slot(const std::uint32_t position) const {
        return static_cast<std::uint32_t>((state.base + position) & (TREE_RING - 1));
    }

    // Puts position on its chain; returns the chain's newest position before it. The newest
    // position of each three-byte hash, in the tree's above array, which the chains leave
    // free, gives the near matches of three that the four-byte chains cannot hold.
    std::uint32_t insert(const std::uint32_t position,
                         std::uint32_t* const three_before = nullptr) {
        if (state.filled - position < MIN_MATCH) return NO_POSITION;
        std::uint32_t& three_head = state.above[hash3(state.input + position)];
        if (three_before != nullptr) *three_before = three_head;
        three_head = position;
        if (state.filled - position < HASHED_BYTES) return NO_POSITION;
        const std::uint32_t hash = hash4(state.input + position);
        const std::uint32_t newest = state.hash_heads[hash];
        state.below[slot(position)] = newest;
        state.hash_heads[hash] = position;
        return newest;
    }

    // Puts position on its chain and finds its longest match within end among the first
    // chain_budget positions of its chain, the nearest of equally long ones; length 0 for
    // none longer than beat.
    Match find(const std::uint32_t position, const std::uint32_t chain_budget = CHAIN_BUDGET,
               const std::uint32_t beat = 0) {
        std::uint32_t three_before = NO_POSITION;
        std::uint32_t older = insert(position, &three_before);
        const std::uint32_t limit = std::min(end - position, MAX_MATCH);
        if (limit < MIN_MATCH || beat >= limit) return Match{0, 0};
        Match best{static_cast<std::uint16_t>(beat), 0};
        const std::uint8_t* const here = state.input + position;
        for (std::uint32_t budget = chain_budget; budget > 0; --budget) {
            if (older == NO_POSITION || position - older > WINDOW) break;
            const std::uint8_t* const earlier = state.input + older;
            // Loaded before the comparison, so the walk does not wait for it afterwards.
            const std::uint32_t next_older = state.below[slot(older)];
            // Only a candidate that matches one byte past the best so far can beat it.
            if (may_beat(here, earlier, best.length)) {
                const std::uint32_t length = tokens::match_length(here, earlier, limit);
                if (length > best.length && length >= MIN_MATCH) {
                    best = Match{static_cast<std::uint16_t>(length),
                                 static_cast<std::uint16_t>(position - older)};
                    if (length >= GOOD_ENOUGH || length == limit) break;
                }
            }
            older = next_older;
        }
        if (best.distance == 0 && beat < MIN_MATCH && three_before != NO_POSITION &&
            position - three_before <= FAR_SHORTEST_MATCH) {
            const std::uint32_t length =
                tokens::match_length(here, state.input + three_before, limit);
            if (length >= MIN_MATCH)
                best = Match{static_cast<std::uint16_t>(length),
                             static_cast<std::uint16_t>(position - three_before)};
        }
        if (best.distance == 0) return Match{0, 0};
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
        const Match next = i + 1 < end ? chains.find(i + 1, budget, here.length) : Match{0, 0};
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
