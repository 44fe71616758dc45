// Length-limited Huffman code lengths from symbol counts; their codes are the canonical ones
// of deflate/canonical_code.h.
#pragma once

#include <cstdint>

#include "encode/symbol_lookup.h"

namespace encode {

// The largest alphabet any code of the coder has (the fixed literal/length alphabet).
inline constexpr unsigned LARGEST_ALPHABET = FIXED_LITLEN_SYMBOLS;

// Optimal code lengths of at most `limit` bits (1..15) for the n counts (n <= 288 and
// n <= 2^limit): a symbol of count 0 gets length 0. Two or more counted symbols get a
// complete code; a single counted symbol gets length 1, the rest 0.
void limited_code_lengths(const std::uint32_t* counts, unsigned n, unsigned limit,
                          std::uint8_t* lengths);

}  // namespace encode
