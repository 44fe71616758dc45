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

// What a line gives, by kind; a field that a kind does not give keeps what it held.
struct ListingLine {
    LineKind kind;
    std::uint32_t number;  // block: its number
    std::uint32_t final;   // block: final=
    std::uint32_t type;    // block: type=
    std::uint32_t len;     // stored: len=
    std::uint32_t nlen;    // stored: nlen=
    std::uint32_t hlit;    // header: the three counts, as hlit= hdist= hclen= give them
    std::uint32_t hdist;
    std::uint32_t hclen;
    std::uint32_t byte;       // literal
    std::uint32_t length;     // match, length_symbol
    std::uint32_t distance;   // match
    std::uint32_t symbol;     // code_length_symbol, length_symbol
    std::uint32_t run;        // code_length_symbol: how many lengths it gives (1 for 0..15)
    std::uint32_t bit_count;  // padding, trailing: how many bits, and their value
    std::uint32_t bits;
    std::uint32_t count;  // the lengths lines: how many lengths; data: how many bytes
    std::uint8_t lengths[MOST_LENGTHS];  // by symbol; the code-length code's by symbol too
    std::uint8_t bytes[MOST_DATA_BYTES];
    std::string_view text;  // a fault line's text
};

// Reads text (one line, without its newline) into line. Returns null, or why the line is
// not one the assembler knows or takes: a static text.
const char* read_listing_line(std::string_view text, ListingLine& line);

}  // namespace assemble
