// The lazy parse's own match finder: hash chains of the window's positions, newest first.
// Putting a position on its chain costs one store, so the positions inside a taken match cost
// next to nothing, where the tree walks down for each of them.
#pragma once

#include <cstdint>

#include "parse/parse_state.h"
#include "parse/path_search.h"

namespace parse {

// The lazy path over the segment of state.input from start to end, each position put on its
// chain as the walk passes it: at each position the longest match, taken unless the next
// position's is longer. Writes its tokens to path and returns how many. The chains live in
// state.hash_heads and state.below; clear_tree empties them and shift_tree moves them.
std::uint32_t chained_lazy_path(ParseState& state, std::uint32_t start, std::uint32_t end,
                                Token* path);

}  // namespace parse
