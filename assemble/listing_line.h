// One line of a listing as the assembler reads it: what kind of line it is and the values it
// gives. Positions, bits= fields and the other derived parts are read over, never taken.
#pragma once

#include <cstdint>
#include <string_view>

#include "deflate/alphabet.h"

namespace assemble {

enum class LineKind : std::uint8_t {
    skipped,  // blank, a container's line, or a line the listing derives from the values
    block,
    stored,
    header,
    code_length_lengths,
    litlen_lengths,
    distance_lengths,
    literal,
    match,
    end,
    fault,
    // Lines of the explained form that the assembler takes.
    code_length_symbol,  // "@P 16 bits=1110 +01 = 4 times length 5 (...)"
    length_symbol,       // "length 258 = symbol 284 (base 227 + extra 31)"
    padding,
    data,
    trailing,
};

// The most lengths a lengths line gives: the literal/length alphabet.
inline constexpr unsigned MOST_LENGTHS = deflate::LITLEN_SYMBOLS;
// The most bytes one data line may give; the listing writes at most 32.
inline constexpr unsigned MOST_DATA_BYTES = 4096;

// What a line gives. value[] by kind:
//   block: number, final, type       stored: LEN, NLEN     header: HLIT, HDIST, HCLEN counts
//   literal: byte                    match: length, distance
//   code_length_symbol: symbol, run (1 for 0..15)          length_symbol: length, symbol
//   padding, trailing: bit count, the bits as a number     lengths: how many; data: bytes
struct ListingLine {
    LineKind kind;
    std::uint32_t value[3];
    std::uint8_t lengths[MOST_LENGTHS];  // by symbol; the code-length code's by symbol too
    std::uint8_t bytes[MOST_DATA_BYTES];
    std::string_view text;  // a fault line's text
};

// Reads text (one line, without its newline) into line. Returns null, or why the line is
// not one the assembler knows or takes: a static text.
const char* read_listing_line(std::string_view text, ListingLine& line);

}  // namespace assemble
