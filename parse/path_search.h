// The paths through a segment's matches: the lazy one, and the cheapest under the bit
// costs of a code; and what a path costs under the Huffman codes its own counts give.
#pragma once

#include <cstdint>

#include "parse/parse_state.h"

namespace parse {

// The segment in hand: size bytes at bytes, and their matches in state.
struct Segment {
    const std::uint8_t* bytes;
    std::uint32_t size;
};

// A match of three bytes farther back than this costs about what three literals cost (its
// distance's extra bits alone are 8 or more), and taking it stops the lazy pass from
// looking one byte further: on the documentation text of the benchmark the pass codes
// smallest with it at 512 (0.1 % below 1,024, 0.5 % below 8,192).
inline constexpr std::uint32_t FAR_SHORTEST_MATCH = 512;

// The lazy path: at each position the longest match, taken unless the next position's
// longest is longer, in which case the byte goes as a literal. Writes its tokens to path
// and returns how many.
std::uint32_t lazy_path(const ParseState& state, Segment segment, Token* path);

// The path of least cost under state.costs, every length of every match of the frontier
// tried at every position. Writes its tokens to path and returns how many.
std::uint32_t cheapest_path(ParseState& state, Segment segment, Token* path);

// The bits the tokens take as one block under the Huffman codes of their own counts, the
// code description left out; the codes' lengths are searched in scratch. When next is not
// null, it receives the costs of those counts for a later pass (a symbol the path never used
// costs as one used once would).
std::uint64_t path_bits(const Token* path, std::uint32_t count, SymbolCosts* next,
                        deflate::LengthScratch& scratch);

}  // namespace parse
