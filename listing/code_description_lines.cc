// A dynamic block's code description explained, field by field and code by code.
#include "listing/code_description_lines.h"

#include <algorithm>

#include "deflate/alphabet.h"
#include "deflate/canonical_code.h"
#include "deflate/code_rules.h"
#include "deflate/listing_words.h"
#include "listing/field_line.h"
#include "listing/listing_lines.h"

namespace listing {

namespace {

// The widths of the header's fields, RFC 1951 section 3.2.7.
constexpr unsigned HLIT_BITS = 5;
constexpr unsigned HDIST_BITS = 5;
constexpr unsigned HCLEN_BITS = 4;
// The header's fields lie back to back: HLIT at the header's first bit, HDIST 5 bits later, HCLEN
// 10 bits later. Each stored code-length code length takes 3 bits, so the i-th one starts at bit +
// 3 * i.
constexpr unsigned CODE_LENGTH_LENGTH_BITS = 3;

// "  @P HLIT 11101 = 29 (286 codes)": a count as stored, as the number it is, and as meant.
void write_count_field(ListingText& listing, std::string_view word, std::string_view kind,
                       std::uint64_t bit, std::uint32_t codes, std::uint32_t fewest,
                       unsigned width) {
    // The field stores the count less the fewest allowed: 286 codes with a fewest of 257 store 29.
    const std::uint32_t value = codes - fewest;
    write_fields(listing, kind, true, [&](auto& out) {
        stored_number_fields(out, bit, word, value, width);
        out.number("codes", codes, {.before = "(", .after = " codes)"});
    });
}

// Whether lengths, by symbol, make a code that the decoder takes: the codes of lengths that
// are not a code would mislead, and the fault line follows.
bool lengths_make_code(const std::uint16_t* lengths, unsigned count, bool code_length_code) {
    // The code-length code and the two block codes are judged by different rules, both taken from
    // the filled code space and the number of codes used.
    const deflate::CodeFill fill = deflate::code_fill(lengths, count);
    return code_length_code
               ? deflate::code_length_code_acceptable(fill.filled_space, fill.codes_used)
               : deflate::lengths_acceptable(fill.filled_space, fill.codes_used);
}

// "  code TABLE S length=L code=BITS" for each symbol with a code, by symbol.
void write_code_lines(ListingText& listing, std::string_view table, const std::uint16_t* lengths,
                      unsigned count, bool code_length_code) {
    // Lengths the decoder refuses give no code lines, so no listed code contradicts the fault line
    // that follows.
    if (!lengths_make_code(lengths, count, code_length_code)) return;
    std::uint16_t codes[deflate::LITLEN_SYMBOLS];
    deflate::canonical_codes(lengths, count, codes);
    for (unsigned s = 0; s < count; ++s) {
        if (lengths[s] == 0) continue;
        write_fields(listing, deflate::CODE_LINE, true, [&](auto& out) {
            out.label(deflate::CODE_LINE);
            out.string("table", table);
            out.number(deflate::SYMBOL_FIELD, s);
            out.number("length", lengths[s], NAMED);
            binary_field(out, "code", codes[s], lengths[s], NAMED);
        });
    }
}

// Each stored length of the code-length code, "  @P code-length S BBB = L", then its codes.
void explain_code_length_lengths(ListingText& listing, const inflate::LengthsRecord& lengths,
                                 std::uint64_t bit) {
    // The lengths arrive in CODE_LENGTH_ORDER, not by symbol, and lengths.lengths is indexed by
    // symbol. So the i-th stored length belongs to symbol CODE_LENGTH_ORDER[i].
    for (std::uint32_t i = 0; i < lengths.count; ++i) {
        const unsigned symbol = deflate::CODE_LENGTH_ORDER[i];
        const std::uint32_t length = lengths.lengths[symbol];
        write_fields(listing, deflate::CODE_LENGTH_TABLE, true, [&](auto& out) {
            out.position(bit + CODE_LENGTH_LENGTH_BITS * i);
            out.label(deflate::CODE_LENGTH_TABLE);
            out.number(deflate::SYMBOL_FIELD, symbol);
            binary_field(out, deflate::BITS_FIELD, length, CODE_LENGTH_LENGTH_BITS);
            out.label("=");
            out.number("length", length);
        });
    }
    // Uses all code-length symbols rather than lengths.count, because the array is by symbol and
    // the symbols that were not stored are spread through it.
    write_code_lines(listing, deflate::CODE_LENGTH_TABLE, lengths.lengths,
                     deflate::CODE_LENGTH_SYMBOLS, true);
}

// The lengths a code-length symbol gives, first to last, in the tables they land in:
// "(litlen 33-36)", "(litlen 270-285, distance 0-121)".
template <typename Out>
void landing_fields(Out& out, std::uint32_t litlen_count, std::uint32_t first, std::uint32_t last) {
    // The literal/length and distance lengths form one sequence. Indexes below litlen_count are
    // literal/length symbols, and the rest are distance symbols offset by litlen_count. For
    // example, with 257 literal/length codes, a run from 250 to 260 lists as literal/length
    // 250-256 and distance 0-3. The opening parenthesis goes only on the first range, and the
    // comma only between two ranges.
    const bool in_litlen = first < litlen_count;
    const bool in_distance = last >= litlen_count;
    if (in_litlen)
        out.range(deflate::LITLEN_TABLE, first, std::min(last, litlen_count - 1),
                  {.text = FieldText::SPOKEN, .before = "(", .after = in_distance ? "," : ")"});
    if (in_distance)
        out.range(deflate::DISTANCE_TABLE, std::max(first, litlen_count) - litlen_count,
                  last - litlen_count,
                  {.text = FieldText::SPOKEN, .before = in_litlen ? "" : "(", .after = ")"});
}

}  // namespace

void explain_header(ListingText& listing, const inflate::HeaderRecord& header, std::uint64_t bit) {
    // Kept so that the code-length symbol lines read later can split their lengths between the two
    // tables. This depends on the HEADER record coming before them.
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
    // Any kind other than the first two is listed as the distance code.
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
    // Symbols from REPEAT_PREVIOUS upward are repeats. Those below it each give one length.
    const bool repeat = symbol.symbol >= deflate::REPEAT_PREVIOUS;
    const std::uint32_t litlen_count = listing.explained.litlen_count;
    write_fields(listing, "code-length-symbol", true, [&](auto& out) {
        out.position(bit);
        out.number(deflate::SYMBOL_FIELD, symbol.symbol);
        code_field(out, deflate::BITS_FIELD, symbol.code, NAMED);
        if (symbol.extra.length != 0) code_field(out, "extra", symbol.extra, {.before = "+"});
        out.label("=");
        // "= length 5", "= 4 times length 5", "= 4 zeros".
        out.number("count", symbol.count, repeat ? BARE : HIDDEN);
        out.label(!repeat                                     ? "length"
                  : symbol.symbol == deflate::REPEAT_PREVIOUS ? "times length"
                                                              : "zeros");
        out.number("length", symbol.length,
                   symbol.symbol <= deflate::REPEAT_PREVIOUS ? BARE : HIDDEN);
        // The range ends at the last index the symbol fills: first 40 with count 4 covers 40-43.
        landing_fields(out, litlen_count, symbol.first, symbol.first + symbol.count - 1);
    });
}

}  // namespace listing
