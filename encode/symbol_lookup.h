// RFC 1951's alphabet and its symbol lookup as the coder names them.
#pragma once

#include "deflate/alphabet.h"
#include "deflate/symbol_lookup.h"

namespace encode {

using deflate::CODE_LENGTH_ORDER;
using deflate::CODE_LENGTH_SYMBOLS;
using deflate::DISTANCE_BASE;
using deflate::DISTANCE_EXTRA;
using deflate::distance_symbol;
using deflate::DISTANCE_SYMBOLS;
using deflate::END_OF_BLOCK;
using deflate::FIRST_LENGTH_SYMBOL;
using deflate::FIXED_DISTANCE_LENGTH;
using deflate::FIXED_LITLEN_LENGTHS;
using deflate::FIXED_LITLEN_SYMBOLS;
using deflate::LARGEST_DISTANCE;
using deflate::LENGTH_BASE;
using deflate::LENGTH_EXTRA;
using deflate::LENGTH_INDEX;
using deflate::LITLEN_SYMBOLS;
using deflate::MATCH_LENGTH_MAX;
using deflate::MATCH_LENGTH_MIN;
using deflate::MAX_CODE_LENGTH;
using deflate::MAX_CODE_LENGTH_CODE_LENGTH;

// A literal token's value is a byte.
inline constexpr unsigned LARGEST_LITERAL = 255;

}  // namespace encode
