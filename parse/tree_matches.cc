// The binary tree. Each node keeps two links, to the subtree of older positions whose
// bytes sort below its own and to the one whose bytes sort above; a search descends from
// the bucket's newest position and re-links the nodes it passes under the new one, so the
// new position becomes the bucket's root and every link points to an older position.
#include "parse/tree_matches.h"

#include <algorithm>

#include "tokens/match_length.h"

namespace parse {

namespace {

std::uint32_t slot(const ParseState& state, const std::uint32_t position) {
    return static_cast<std::uint32_t>((state.base + position) & (TREE_RING - 1));
}

}  // namespace

void clear_tree(ParseState& state) {
    std::fill(std::begin(state.hash_heads), std::end(state.hash_heads), NO_POSITION);
    std::fill(std::begin(state.below), std::end(state.below), NO_POSITION);
    std::fill(std::begin(state.above), std::end(state.above), NO_POSITION);
}

std::uint32_t insert_and_find(ParseState& state, const std::uint32_t position,
                              const std::uint32_t limit, Match* const out) {
    const std::uint8_t* const here = state.input + position;
    const std::uint32_t hash = hash3(here);
    std::uint32_t older = state.hash_heads[hash];
    state.hash_heads[hash] = position;

    // Where the next node that sorts below (above) the new position is to be linked, and how
    // many bytes every node on that side is known to share with it.
    std::uint32_t* below_link = &state.below[slot(state, position)];
    std::uint32_t* above_link = &state.above[slot(state, position)];
    std::uint32_t below_shared = 0;
    std::uint32_t above_shared = 0;
    std::uint32_t longest = MIN_MATCH - 1;
    std::uint32_t found = 0;

    for (std::uint32_t depth = state.tree_depth;; --depth) {
        // Links only lead to older positions, so the first one out of the window ends the
        // walk, and everything under it is older still.
        if (older == NO_POSITION || position - older > WINDOW || depth == 0) {
            *below_link = NO_POSITION;
            *above_link = NO_POSITION;
            break;
        }
        const std::uint8_t* const earlier = state.input + older;
        std::uint32_t shared = std::min(below_shared, above_shared);
        shared += tokens::match_length(here + shared, earlier + shared, limit - shared);
        if (shared > longest) {
            longest = shared;
            out[found++] = Match{static_cast<std::uint16_t>(shared),
                                 static_cast<std::uint16_t>(position - older)};
        }
        const std::uint32_t node = slot(state, older);
        if (shared == limit) {
            // As long as the comparison can look: the new position takes the node's place
            // and its subtrees, and the node leaves the tree (a nearer copy replaces it).
            *below_link = state.below[node];
            *above_link = state.above[node];
            break;
        }
        if (earlier[shared] < here[shared]) {
            *below_link = older;
            below_link = &state.above[node];
            below_shared = shared;
            older = state.above[node];
        } else {
            *above_link = older;
            above_link = &state.below[node];
            above_shared = shared;
            older = state.below[node];
        }
    }
    return found;
}

void shift_tree(ParseState& state, const std::uint32_t shift) {
    // The ring slots follow the absolute offset, which does not move; only the values do.
    const auto moved = [shift](std::uint32_t& position) {
        position = position == NO_POSITION || position < shift ? NO_POSITION : position - shift;
    };
    std::for_each(std::begin(state.hash_heads), std::end(state.hash_heads), moved);
    std::for_each(std::begin(state.below), std::end(state.below), moved);
    std::for_each(std::begin(state.above), std::end(state.above), moved);
}

}  // namespace parse
