// The explained listing's own lines: after each line of the listing, what a reader who
// follows every bit needs to read it (the header's fields as stored and as meant, the codes
// of each table, each code-length symbol's run, a match's arithmetic, a stored block's bytes,
// what each block type would cost), as text or JSON. Made from the records of
// Listing::EXPLAIN and the decoded bytes handed over with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "inflate/list_record.h"

namespace listing {

struct ListingText;

// The most bytes of a stored block a data line shows.
inline constexpr std::uint32_t DATA_LINE_BYTES = 32;

// What the explanation carries from one record, and one take of records, to the next.
struct ExplainState {
    // The decoded bytes handed over last, and the output position of their first.
    const std::uint8_t* decoded;
    std::size_t decoded_size;
    std::uint64_t decoded_first;
    // The decoded bytes that the records written so far account for.
    std::uint64_t output_position;
    // The block being written: its first bit, and the bits its items take in fixed codes,
    // header and end-of-block code included (a stored block's bytes as literals).
    std::uint64_t block_start;
    std::uint64_t fixed_bits;
    // The literal/length code count of the last dynamic header: where its sequence of
    // lengths passes into the distance lengths.
    std::uint32_t litlen_count;
    // The bytes of a stored block's data still to come, and the bit of the next.
    std::uint32_t stored_left;
    std::uint64_t data_bit;
    // The data line being filled: its first byte's bit and its bytes.
    std::uint64_t line_bit;
    std::uint32_t line_used;
    std::uint8_t line[DATA_LINE_BYTES];
};

// Takes the bytes decoded since the last, before the records handed over with them: the data
// of a stored block whose record came earlier is shown at once, the rest as its record comes.
void explain_decoded(ListingText& listing, std::span<const std::uint8_t> decoded);

// The lines that explain record's line, after it: of an item only its counts when items are
// left out.
void explain_record(ListingText& listing, const inflate::ListRecord& record);

// Writes the data line being filled, which the input's end left short.
void close_data_line(ListingText& listing);

}  // namespace listing
