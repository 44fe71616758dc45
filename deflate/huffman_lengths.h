// Length-limited Huffman code lengths from symbol counts; their codes are the canonical ones
// of deflate/canonical_code.h. tokdeflate codes its blocks with them, and lzparse weighs its
// paths with the very same lengths.
#pragma once

#include <cstdint>

#include "deflate/alphabet.h"

namespace deflate {

// The largest alphabet any code has (the fixed literal/length alphabet).
inline constexpr unsigned LARGEST_ALPHABET = FIXED_LITLEN_SYMBOLS;
// The items one list of the search may hold: every symbol's coin and a package of each pair.
inline constexpr unsigned LENGTH_LIST_CAPACITY = 2 * LARGEST_ALPHABET;

// The memory of the search for code lengths, which the caller owns and passes in (a codec in
// its static state: the worker stack is small). Per list, whether each item is a package
// (else a coin), in weight order; and the items' weights of the list in hand and the one
// before it. Nothing in it outlives one call.
struct LengthScratch {
    bool is_package[MAX_CODE_LENGTH][LENGTH_LIST_CAPACITY];
    std::uint32_t list_weight[2][LENGTH_LIST_CAPACITY];
};

// Optimal code lengths of at most `limit` bits (1..15) for the n counts (n <= 288 and
// n <= 2^limit): a symbol of count 0 gets length 0. Two or more counted symbols get a
// complete code; a single counted symbol gets length 1, the rest 0.
void limited_code_lengths(const std::uint32_t* counts, unsigned n, unsigned limit,
                          std::uint8_t* lengths, LengthScratch& scratch);

}  // namespace deflate
