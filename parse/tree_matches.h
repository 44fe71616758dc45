// The match finder: a binary tree of the window's positions, ordered by the bytes that
// follow each, newest at the top of each hash bucket. Walking down it to insert a position
// meets the strings that share the most bytes with it, and so the nearest match of every
// length it can reach.
#pragma once

#include <cstdint>

#include "parse/parse_state.h"

namespace parse {

// Empties the tree.
void clear_tree(ParseState& state);

// Inserts position (an index into state.input with at least MIN_MATCH bytes after it) into
// the tree, and writes to out its frontier: the matches of increasing length, each at the
// nearest distance (within WINDOW) that the walk found for lengths above the previous one,
// none longer than limit (at most MAX_MATCH, and no more than the bytes after position).
// Returns how many it wrote, at most MOST_MATCHES_PER_POSITION.
std::uint32_t insert_and_find(ParseState& state, std::uint32_t position, std::uint32_t limit,
                              Match* out);

// Moves every position of the tree by shift bytes to the front, as the input moves;
// positions before the new start leave the tree.
void shift_tree(ParseState& state, std::uint32_t shift);

}  // namespace parse
