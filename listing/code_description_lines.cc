// A dynamic block's code description explained, field by field and code by code.
#include "listing/code_description_lines.h"

#include <algorithm>

#include "deflate/alphabet.h"
#include "deflate/canonical_code.h"
#include "deflate/listing_words.h"
#include "inflate/code_rules.h"
#include "listing/field_line.h"
#include "listing/listing_lines.h"

namespace listing {

namespace {

// The widths of the header's fields, RFC 1951 section 3.2.7.
constexpr unsigned HLIT_BITS = 5;
constexpr unsigned HDIST_BITS = 5;
constexpr unsigned HCLEN_BITS = 4;
constexpr unsigned CODE_LENGTH_LENGTH_BITS = 3;

// "  @P HLIT 11101 = 29 (286 codes)": a count as stored, as the number it is, and as meant.
void write_count_field(ListingText& listing, std::string_view word, std::string_view kind,
                       std::uint64_t bit, std::uint32_t codes, std::uint32_t fewest,
                       unsigned width) {
    FieldLine& line = listing.line;
    start_explained_line(line, kind, bit);
    add_label(line, word);
    add_binary(line, deflate::BITS_FIELD, codes - fewest, width, FieldText::BARE);
    add_label(line, "=");
    add_number(line, "value", codes - fewest, FieldText::BARE);
    Field& count = add_number(line, "codes", codes, FieldText::BARE);
    count.before = "(";
    count.after = " codes)";
    write_field_line(listing, line);
}

// Whether lengths, by symbol, make a code that the decoder takes: the codes of lengths that
// are not a code would mislead, and the fault line follows.
bool lengths_make_code(const std::uint16_t* lengths, unsigned count, bool code_length_code) {
    const inflate::CodeFill fill = inflate::code_fill(lengths, count);
    return code_length_code
               ? inflate::code_length_code_acceptable(fill.filled_space, fill.codes_used)
               : inflate::lengths_acceptable(fill.filled_space, fill.codes_used);
}

// "  code TABLE S length=L code=BITS" for each symbol with a code, by symbol.
void write_code_lines(ListingText& listing, std::string_view table, const std::uint16_t* lengths,
                      unsigned count, bool code_length_code) {
    if (!lengths_make_code(lengths, count, code_length_code)) return;
    std::uint16_t codes[deflate::LITLEN_SYMBOLS];
    deflate::canonical_codes(lengths, count, codes);
    for (unsigned s = 0; s < count; ++s) {
        if (lengths[s] == 0) continue;
        FieldLine& line = listing.line;
        start_line(line, deflate::CODE_LINE, true);
        add_label(line, deflate::CODE_LINE);
        add_string(line, "table", table, FieldText::BARE);
        add_number(line, deflate::SYMBOL_FIELD, s, FieldText::BARE);
        add_number(line, "length", lengths[s], FieldText::NAMED);
        add_binary(line, "code", codes[s], lengths[s], FieldText::NAMED);
        write_field_line(listing, line);
    }
}

// Each stored length of the code-length code, "  @P code-length S BBB = L", then its codes.
void explain_code_length_lengths(ListingText& listing, const inflate::LengthsRecord& lengths,
                                 std::uint64_t bit) {
    for (std::uint32_t i = 0; i < lengths.count; ++i) {
        const unsigned symbol = deflate::CODE_LENGTH_ORDER[i];
        const std::uint32_t length = lengths.lengths[symbol];
        FieldLine& line = listing.line;
        start_explained_line(line, deflate::CODE_LENGTH_TABLE, bit + CODE_LENGTH_LENGTH_BITS * i);
        add_label(line, deflate::CODE_LENGTH_TABLE);
        add_number(line, deflate::SYMBOL_FIELD, symbol, FieldText::BARE);
        add_binary(line, deflate::BITS_FIELD, length, CODE_LENGTH_LENGTH_BITS, FieldText::BARE);
        add_label(line, "=");
        add_number(line, "length", length, FieldText::BARE);
        write_field_line(listing, line);
    }
    write_code_lines(listing, deflate::CODE_LENGTH_TABLE, lengths.lengths,
                     deflate::CODE_LENGTH_SYMBOLS, true);
}

// The lengths a code-length symbol gives, first to last, in the tables they land in:
// "(litlen 33-36)", "(litlen 270-285, distance 0-121)".
void add_landing(FieldLine& line, std::uint32_t litlen_count, std::uint32_t first,
                 std::uint32_t last) {
    const bool in_litlen = first < litlen_count;
    const bool in_distance = last >= litlen_count;
    if (in_litlen) {
        Field& range = add_field(line, deflate::LITLEN_TABLE, FieldValue::RANGE, FieldText::SPOKEN,
                                 first, std::min(last, litlen_count - 1));
        range.before = "(";
        range.after = in_distance ? "," : ")";
    }
    if (in_distance) {
        Field& range =
            add_field(line, deflate::DISTANCE_TABLE, FieldValue::RANGE, FieldText::SPOKEN,
                      std::max(first, litlen_count) - litlen_count, last - litlen_count);
        range.before = in_litlen ? "" : "(";
        range.after = ")";
    }
}

}  // namespace

void explain_header(ListingText& listing, const inflate::HeaderRecord& header, std::uint64_t bit) {
    listing.explained.litlen_count = header.litlen_count;
    write_count_field(listing, deflate::HLIT_WORD, deflate::HLIT_FIELD, bit, header.litlen_count,
                      deflate::FEWEST_LITLEN_CODES, HLIT_BITS);
    write_count_field(listing, deflate::HDIST_WORD, deflate::HDIST_FIELD, bit + HLIT_BITS,
                      header.distance_count, deflate::FEWEST_DISTANCE_CODES, HDIST_BITS);
    write_count_field(listing, deflate::HCLEN_WORD, deflate::HCLEN_FIELD,
                      bit + HLIT_BITS + HDIST_BITS, header.code_length_count,
                      deflate::FEWEST_CODE_LENGTH_CODES, HCLEN_BITS);
}

void explain_lengths(ListingText& listing, const inflate::LengthsRecord& lengths,
                     std::uint64_t bit) {
    switch (lengths.kind) {
    case inflate::RecordKind::CODE_LENGTHS:
        explain_code_length_lengths(listing, lengths, bit);
        break;
    case inflate::RecordKind::LITLEN_LENGTHS:
        write_code_lines(listing, deflate::LITLEN_TABLE, lengths.lengths, lengths.count, false);
        break;
    default:
        write_code_lines(listing, deflate::DISTANCE_TABLE, lengths.lengths, lengths.count, false);
    }
}

void explain_code_length_symbol(ListingText& listing, const inflate::CodeLengthSymbolRecord& symbol,
                                std::uint64_t bit) {
    const bool repeat = symbol.symbol >= deflate::REPEAT_PREVIOUS;
    FieldLine& line = listing.line;
    start_explained_line(line, "code-length-symbol", bit);
    add_number(line, deflate::SYMBOL_FIELD, symbol.symbol, FieldText::BARE);
    add_code(line, deflate::BITS_FIELD, symbol.code, FieldText::NAMED);
    if (symbol.extra.length != 0)
        add_code(line, "extra", symbol.extra, FieldText::BARE).before = "+";
    add_label(line, "=");
    // "= length 5", "= 4 times length 5", "= 4 zeros".
    add_number(line, "count", symbol.count, repeat ? FieldText::BARE : FieldText::HIDDEN);
    add_label(line, !repeat                                     ? "length"
                    : symbol.symbol == deflate::REPEAT_PREVIOUS ? "times length"
                                                                : "zeros");
    add_number(line, "length", symbol.length,
               symbol.symbol <= deflate::REPEAT_PREVIOUS ? FieldText::BARE : FieldText::HIDDEN);
    add_landing(line, listing.explained.litlen_count, symbol.first,
                symbol.first + symbol.count - 1);
    write_field_line(listing, line);
}

}  // namespace listing
