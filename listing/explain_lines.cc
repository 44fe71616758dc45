// The explained listing's lines, each in its text and its JSON form side by side, so that the
// two say the same.
#include "listing/explain_lines.h"

#include <algorithm>

#include "deflate/alphabet.h"
#include "deflate/bit_position.h"
#include "deflate/canonical_code.h"
#include "deflate/code_rules.h"
#include "listing/decimal_text.h"
#include "listing/json_lines.h"
#include "listing/line_text.h"
#include "listing/listing_lines.h"

namespace listing {

namespace {

using deflate::put_position;
using inflate::CodeBits;
using inflate::ListRecord;
using inflate::RecordKind;

// The widths of the header's fields, RFC 1951 sections 3.2.3, 3.2.4 and 3.2.7.
constexpr unsigned BFINAL_BITS = 1;
constexpr unsigned BTYPE_BITS = 2;
constexpr unsigned HLIT_BITS = 5;
constexpr unsigned HDIST_BITS = 5;
constexpr unsigned HCLEN_BITS = 4;
constexpr unsigned CODE_LENGTH_LENGTH_BITS = 3;
constexpr unsigned LEN_BITS = deflate::STORED_LENGTH_BITS;

constexpr const char* BLOCK_TYPE_NAMES[] = {"stored", "fixed", "dynamic", "reserved"};

bool in_json(const ListingText& listing) { return listing.form == LineForm::JSON; }

// The start of a line about the field at bit: "  @P " or '{"kind":"<kind>","position":P'.
char* open_field_line(char* at, const ListingText& listing, const char* kind, std::uint64_t bit) {
    if (in_json(listing)) return put_json_number(open_json_object(at, kind), "position", bit);
    *at++ = ' ';
    *at++ = ' ';
    at = put_position(at, bit);
    *at++ = ' ';
    return at;
}

// A field read as a number: "  @P NAME BITS = VALUE" or its object with "bits" and "value";
// the caller ends the line.
char* put_number_field(char* at, const ListingText& listing, const char* name, const char* kind,
                       std::uint64_t bit, std::uint32_t value, unsigned width) {
    at = open_field_line(at, listing, kind, bit);
    if (in_json(listing)) {
        at = put_json_binary(at, "bits", value, width);
        return put_json_number(at, "value", value);
    }
    at = put_text(at, name);
    *at++ = ' ';
    at = put_binary(at, value, width);
    at = put_text(at, " = ");
    return put_decimal(at, value);
}

char* end_line(char* at, const ListingText& listing) {
    if (in_json(listing)) return close_json_object(at);
    *at++ = '\n';
    return at;
}

// A field line that ends with " (<count> codes)" or ',"codes":<count>'.
void write_count_field(ListingText& listing, const char* name, const char* kind, std::uint64_t bit,
                       std::uint32_t value, unsigned width, std::uint32_t codes) {
    char* at = put_number_field(open_line(listing), listing, name, kind, bit, value, width);
    if (in_json(listing)) {
        at = put_json_number(at, "codes", codes);
    } else {
        at = put_text(at, " (");
        at = put_decimal(at, codes);
        at = put_text(at, " codes)");
    }
    close_line(listing, end_line(at, listing));
}

// Whether lengths, by symbol, make a code that the decoder takes: the codes of lengths that
// are not a code would mislead, and the fault line follows.
bool lengths_make_code(const std::uint16_t* lengths, unsigned count, bool code_length_code) {
    const deflate::CodeFill fill = deflate::code_fill(lengths, count);
    return code_length_code
               ? deflate::code_length_code_acceptable(fill.filled_space, fill.codes_used)
               : deflate::lengths_acceptable(fill.filled_space, fill.codes_used);
}

// "  code TABLE S length=L code=BITS" for each symbol with a code, by symbol.
void write_code_lines(ListingText& listing, const char* table, const std::uint16_t* lengths,
                      unsigned count, bool code_length_code) {
    if (!lengths_make_code(lengths, count, code_length_code)) return;
    std::uint16_t codes[deflate::LITLEN_SYMBOLS];
    deflate::canonical_codes(lengths, count, codes);
    for (unsigned s = 0; s < count; ++s) {
        if (lengths[s] == 0) continue;
        char* at = open_line(listing);
        if (in_json(listing)) {
            at = open_json_object(at, "code");
            at = put_text(at, ",\"table\":\"");
            at = put_text(at, table);
            *at++ = '"';
            at = put_json_number(at, "symbol", s);
            at = put_json_number(at, "length", lengths[s]);
            at = put_json_binary(at, "code", codes[s], lengths[s]);
        } else {
            at = put_text(at, "  code ");
            at = put_text(at, table);
            *at++ = ' ';
            at = put_decimal(at, s);
            at = put_text(at, " length=");
            at = put_decimal(at, lengths[s]);
            at = put_text(at, " code=");
            at = put_binary(at, codes[s], lengths[s]);
        }
        close_line(listing, end_line(at, listing));
    }
}

void explain_block(ListingText& listing, const ListRecord& record, std::uint64_t bit) {
    ExplainState& explained = listing.explained;
    explained.block_start = record.position;
    explained.fixed_bits = deflate::BLOCK_HEADER_BITS;
    const std::uint32_t final = record.value[1];
    const std::uint32_t type = record.value[2];
    char* at = open_field_line(open_line(listing), listing, "bfinal", bit);
    if (in_json(listing)) {
        at = put_json_binary(at, "bits", final, BFINAL_BITS);
        at = put_json_number(at, "value", final);
    } else {
        at = put_text(at, "BFINAL ");
        at = put_binary(at, final, BFINAL_BITS);
        at = put_text(at, final != 0 ? " (last block)" : " (more blocks follow)");
    }
    close_line(listing, end_line(at, listing));
    at = open_field_line(open_line(listing), listing, "btype", bit + BFINAL_BITS);
    if (in_json(listing)) {
        at = put_json_binary(at, "bits", type, BTYPE_BITS);
        at = put_json_number(at, "value", type);
        at = put_text(at, ",\"name\":\"");
        at = put_text(at, BLOCK_TYPE_NAMES[type]);
        *at++ = '"';
    } else {
        at = put_text(at, "BTYPE ");
        at = put_binary(at, type, BTYPE_BITS);
        at = put_text(at, " (");
        at = put_text(at, BLOCK_TYPE_NAMES[type]);
        *at++ = ')';
    }
    close_line(listing, end_line(at, listing));
}

// The input's bit of a stored block's byte at the records' bit: through a PNG's chunks, whose
// boundaries move the records' origin for the lines of the records after them only.
std::uint64_t data_input_bit(const ListingText& listing, std::uint64_t bit) {
    if (listing.png_source == nullptr) return listing.first_bit + bit;
    return 8 * container::file_offset_of(*listing.png_source, listing.coded_skip + bit / 8);
}

// Writes the data line being filled: "  @P data 48656c..." or its object with "hex".
void write_data_line(ListingText& listing) {
    constexpr char HEX_DIGITS[] = "0123456789abcdef";
    ExplainState& explained = listing.explained;
    char* at = open_field_line(open_line(listing), listing, "data",
                               data_input_bit(listing, explained.line_bit));
    at = put_text(at, in_json(listing) ? ",\"hex\":\"" : "data ");
    for (std::uint32_t k = 0; k < explained.line_used; ++k) {
        *at++ = HEX_DIGITS[explained.line[k] >> 4];
        *at++ = HEX_DIGITS[explained.line[k] & 0xF];
    }
    if (in_json(listing)) *at++ = '"';
    close_line(listing, end_line(at, listing));
    explained.line_used = 0;
}

// Takes the bytes of a stored block's data that the decoded bytes handed over last hold: weighed as fixed-code
// literals, and shown in lines of DATA_LINE_BYTES from the block's first byte on.
void take_stored_data(ListingText& listing) {
    ExplainState& explained = listing.explained;
    const std::uint64_t offset = explained.output_position - explained.decoded_first;
    if (explained.stored_left == 0 || offset >= explained.decoded_size) return;
    const auto count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(explained.stored_left, explained.decoded_size - offset));
    const std::uint8_t* const bytes = explained.decoded + offset;
    for (std::uint32_t k = 0; k < count; ++k)
        explained.fixed_bits += deflate::FIXED_LITLEN_LENGTHS[bytes[k]];
    explained.output_position += count;
    explained.stored_left -= count;
    for (std::uint32_t k = 0; k < count && !listing.blocks_only;) {
        if (explained.line_used == 0) explained.line_bit = explained.data_bit + 8 * k;
        std::uint32_t taken = std::min(count - k, DATA_LINE_BYTES - explained.line_used);
        if (listing.png_source != nullptr) {
            // A line's bytes lie together in the input: it ends at a chunk boundary.
            const std::uint64_t line_start = data_input_bit(listing, explained.line_bit);
            std::uint32_t together = 0;
            while (together < taken &&
                   data_input_bit(listing, explained.data_bit + 8 * (k + together)) ==
                       line_start + 8 * (explained.line_used + together))
                ++together;
            if (together == 0) {
                write_data_line(listing);
                continue;
            }
            taken = together;
        }
        std::copy_n(bytes + k, taken, explained.line + explained.line_used);
        explained.line_used += taken;
        k += taken;
        if (explained.line_used == DATA_LINE_BYTES || explained.stored_left == 0)
            write_data_line(listing);
    }
    explained.data_bit += 8 * std::uint64_t{count};
}

void explain_stored(ListingText& listing, const ListRecord& record, std::uint64_t bit) {
    const std::uint32_t padding = record.value[2];
    if (padding != 0) {
        char* at = open_field_line(open_line(listing), listing, "padding", bit - padding);
        if (in_json(listing)) {
            at = put_json_number(at, "count", padding);
            at = put_json_binary(at, "bits", record.value[3], padding);
        } else {
            at = put_text(at, "padding ");
            at = put_decimal(at, padding);
            at = put_text(at, " bits=");
            at = put_binary(at, record.value[3], padding);
        }
        close_line(listing, end_line(at, listing));
    }
    close_line(listing, end_line(put_number_field(open_line(listing), listing, "LEN", "len", bit,
                                                  record.value[0], LEN_BITS),
                                 listing));
    close_line(listing, end_line(put_number_field(open_line(listing), listing, "NLEN", "nlen",
                                                  bit + LEN_BITS, record.value[1], LEN_BITS),
                                 listing));
    ExplainState& explained = listing.explained;
    explained.fixed_bits += deflate::FIXED_LITLEN_LENGTHS[deflate::END_OF_BLOCK];
    explained.stored_left = record.value[0];
    explained.data_bit = record.position + 2 * LEN_BITS;
    explained.line_used = 0;
    take_stored_data(listing);
}

void explain_header(ListingText& listing, const ListRecord& record, std::uint64_t bit) {
    const std::uint32_t* const value = record.value;
    listing.explained.litlen_count = value[0];
    write_count_field(listing, "HLIT", "hlit", bit, value[0] - deflate::FEWEST_LITLEN_CODES,
                      HLIT_BITS, value[0]);
    write_count_field(listing, "HDIST", "hdist", bit + HLIT_BITS,
                      value[1] - deflate::FEWEST_DISTANCE_CODES, HDIST_BITS, value[1]);
    write_count_field(listing, "HCLEN", "hclen", bit + HLIT_BITS + HDIST_BITS,
                      value[2] - deflate::FEWEST_CODE_LENGTH_CODES, HCLEN_BITS, value[2]);
}

// Each stored length of the code-length code, "  @P code-length S BBB = L", then its codes.
void explain_code_lengths(ListingText& listing, const ListRecord& record, std::uint64_t bit) {
    for (std::uint32_t i = 0; i < record.value[0]; ++i) {
        const unsigned symbol = deflate::CODE_LENGTH_ORDER[i];
        const std::uint32_t length = record.lengths[symbol];
        const std::uint64_t at_bit = bit + CODE_LENGTH_LENGTH_BITS * i;
        char* at = open_field_line(open_line(listing), listing, "code-length", at_bit);
        if (in_json(listing)) {
            at = put_json_number(at, "symbol", symbol);
            at = put_json_binary(at, "bits", length, CODE_LENGTH_LENGTH_BITS);
            at = put_json_number(at, "length", length);
        } else {
            at = put_text(at, "code-length ");
            at = put_decimal(at, symbol);
            *at++ = ' ';
            at = put_binary(at, length, CODE_LENGTH_LENGTH_BITS);
            at = put_text(at, " = ");
            at = put_decimal(at, length);
        }
        close_line(listing, end_line(at, listing));
    }
    write_code_lines(listing, "code-length", record.lengths, deflate::CODE_LENGTH_SYMBOLS, true);
}

// The lengths a code-length symbol gives, in the tables they land in: "litlen 33-36",
// "litlen 270-285, distance 0-121", or as JSON '"litlen":[33,36]' and the like.
char* put_landing(char* at, const ListingText& listing, std::uint32_t first, std::uint32_t last) {
    const std::uint32_t litlen_count = listing.explained.litlen_count;
    const bool json = in_json(listing);
    const auto put_range = [&at, json](const char* table, std::uint32_t from, std::uint32_t to) {
        if (json) {
            *at++ = ',';
            *at++ = '"';
            at = put_text(at, table);
            at = put_text(at, "\":[");
            at = put_decimal(at, from);
            *at++ = ',';
            at = put_decimal(at, to);
            *at++ = ']';
            return;
        }
        at = put_text(at, table);
        *at++ = ' ';
        at = put_decimal(at, from);
        if (to == from) return;
        *at++ = '-';
        at = put_decimal(at, to);
    };
    if (!json) at = put_text(at, " (");
    if (first < litlen_count) put_range("litlen", first, std::min(last, litlen_count - 1));
    if (first < litlen_count && last >= litlen_count && !json) at = put_text(at, ", ");
    if (last >= litlen_count)
        put_range("distance", std::max(first, litlen_count) - litlen_count, last - litlen_count);
    if (!json) *at++ = ')';
    return at;
}

// "  @P 16 bits=1110 +01 = 4 times length 5 (litlen 33-36)" and the like.
void explain_code_length_symbol(ListingText& listing, const ListRecord& record, std::uint64_t bit) {
    const std::uint32_t symbol = record.value[0];
    const std::uint32_t first = record.value[1];
    const std::uint32_t count = record.value[2];
    const std::uint32_t length = record.value[3];
    const CodeBits extra = record.code[1];
    char* at = open_field_line(open_line(listing), listing, "code-length-symbol", bit);
    if (in_json(listing)) {
        at = put_json_number(at, "symbol", symbol);
        at = put_json_binary(at, "bits", record.code[0].bits, record.code[0].length);
        if (extra.length != 0) at = put_json_binary(at, "extra", extra.bits, extra.length);
        at = put_json_number(at, "count", count);
        at = put_json_number(at, "length", length);
    } else {
        at = put_decimal(at, symbol);
        at = put_text(at, " bits=");
        at = put_code(at, record.code[0]);
        if (extra.length != 0) {
            at = put_text(at, " +");
            at = put_code(at, extra);
        }
        at = put_text(at, " = ");
        if (symbol < deflate::REPEAT_PREVIOUS) {
            at = put_text(at, "length ");
        } else {
            at = put_decimal(at, count);
            at = put_text(at, symbol == deflate::REPEAT_PREVIOUS ? " times length " : " zeros");
        }
        if (symbol <= deflate::REPEAT_PREVIOUS) at = put_decimal(at, length);
    }
    at = put_landing(at, listing, first, first + count - 1);
    close_line(listing, end_line(at, listing));
}

// "  char '\n'": the escape of a literal outside ' ' to '~'.
char* put_char_escape(char* at, std::uint8_t byte) {
    constexpr char HEX_DIGITS[] = "0123456789abcdef";
    *at++ = '\'';
    *at++ = '\\';
    switch (byte) {
    case '\0':
        *at++ = '0';
        break;
    case '\t':
        *at++ = 't';
        break;
    case '\n':
        *at++ = 'n';
        break;
    case '\r':
        *at++ = 'r';
        break;
    default:
        *at++ = 'x';
        *at++ = HEX_DIGITS[byte >> 4];
        *at++ = HEX_DIGITS[byte & 0xF];
    }
    *at++ = '\'';
    return at;
}

void explain_literal(ListingText& listing, std::uint32_t value) {
    ExplainState& explained = listing.explained;
    explained.fixed_bits += deflate::FIXED_LITLEN_LENGTHS[value];
    explained.output_position += 1;
    if (listing.blocks_only || (value >= ' ' && value <= '~')) return;
    const auto byte = static_cast<std::uint8_t>(value);
    char* at = open_line(listing);
    if (in_json(listing)) {
        at = open_json_object(at, "char");
        at = put_json_number(at, "value", value);
        at = put_text(at, ",\"char\":");
        at = put_json_string(at, &byte, 1);
    } else {
        at = put_text(at, "  char ");
        at = put_char_escape(at, byte);
    }
    close_line(listing, end_line(at, listing));
}

// "  length 16 = symbol 266 (base 15 + extra 1)", "(base 3)" for a symbol without extra bits.
void write_arithmetic(ListingText& listing, const char* kind, std::uint32_t value,
                      std::uint32_t symbol, std::uint32_t base, unsigned extra_bits) {
    char* at = open_line(listing);
    if (in_json(listing)) {
        at = open_json_object(at, kind);
        at = put_json_number(at, "value", value);
        at = put_json_number(at, "symbol", symbol);
        at = put_json_number(at, "base", base);
        at = put_json_number(at, "extra", value - base);
    } else {
        *at++ = ' ';
        *at++ = ' ';
        at = put_text(at, kind);
        *at++ = ' ';
        at = put_decimal(at, value);
        at = put_text(at, " = symbol ");
        at = put_decimal(at, symbol);
        at = put_text(at, " (base ");
        at = put_decimal(at, base);
        if (extra_bits != 0) {
            at = put_text(at, " + extra ");
            at = put_decimal(at, value - base);
        }
        *at++ = ')';
    }
    close_line(listing, end_line(at, listing));
}

void explain_match(ListingText& listing, const ListRecord& record) {
    const std::uint32_t length_symbol = record.value[2];
    const std::uint32_t length_index = length_symbol - deflate::FIRST_LENGTH_SYMBOL;
    const std::uint32_t distance_symbol = record.value[3];
    const unsigned length_extra = deflate::LENGTH_EXTRA[length_index];
    const unsigned distance_extra = deflate::DISTANCE_EXTRA[distance_symbol];
    ExplainState& explained = listing.explained;
    explained.fixed_bits += deflate::FIXED_LITLEN_LENGTHS[length_symbol] + length_extra +
                            deflate::FIXED_DISTANCE_LENGTH + distance_extra;
    explained.output_position += record.value[0];
    if (listing.blocks_only) return;
    write_arithmetic(listing, "length", record.value[0], length_symbol,
                     deflate::LENGTH_BASE[length_index], length_extra);
    write_arithmetic(listing, "distance", record.value[1], distance_symbol,
                     deflate::DISTANCE_BASE[distance_symbol], distance_extra);
}

// "  cost fixed=F dynamic=D stored=S chosen=T", dynamic "-" for a block that is not.
void explain_statistics(ListingText& listing, const ListRecord& record) {
    const ExplainState& explained = listing.explained;
    const std::uint32_t type = record.value[0];
    const bool dynamic = type == deflate::DYNAMIC_BLOCK;
    const std::uint64_t dynamic_bits = record.position - explained.block_start;
    const std::uint64_t stored = deflate::stored_block_bits(explained.block_start, record.value[3]);
    char* at = open_line(listing);
    if (in_json(listing)) {
        at = open_json_object(at, "cost");
        at = put_json_number(at, "fixed", explained.fixed_bits);
        if (dynamic)
            at = put_json_number(at, "dynamic", dynamic_bits);
        else
            at = put_text(at, ",\"dynamic\":null");
        at = put_json_number(at, "stored", stored);
        at = put_text(at, ",\"chosen\":\"");
    } else {
        at = put_text(at, "  cost fixed=");
        at = put_decimal(at, explained.fixed_bits);
        at = put_text(at, " dynamic=");
        if (dynamic)
            at = put_decimal(at, dynamic_bits);
        else
            *at++ = '-';
        at = put_text(at, " stored=");
        at = put_decimal(at, stored);
        at = put_text(at, " chosen=");
    }
    at = put_text(at, BLOCK_TYPE_NAMES[type]);
    if (in_json(listing)) *at++ = '"';
    close_line(listing, end_line(at, listing));
}

void explain_stream_end(ListingText& listing, const ListRecord& record, std::uint64_t bit) {
    const std::uint32_t count = record.value[0];
    if (count == 0) return;
    char* at = open_field_line(open_line(listing), listing, "trailing", bit);
    if (in_json(listing)) {
        at = put_json_number(at, "count", count);
        at = put_json_binary(at, "bits", record.value[1], count);
    } else {
        at = put_text(at, "trailing ");
        at = put_decimal(at, count);
        at = put_text(at, " bits=");
        at = put_binary(at, record.value[1], count);
    }
    close_line(listing, end_line(at, listing));
}

}  // namespace

void explain_decoded(ListingText& listing, std::span<const std::uint8_t> decoded) {
    ExplainState& explained = listing.explained;
    explained.decoded_first += explained.decoded_size;
    explained.decoded = decoded.data();
    explained.decoded_size = decoded.size();
    take_stored_data(listing);
}

void explain_record(ListingText& listing, const ListRecord& record) {
    const std::uint64_t bit = listing.first_bit + record.position;
    switch (record.kind) {
    case RecordKind::BLOCK:
        explain_block(listing, record, bit);
        break;
    case RecordKind::STORED:
        explain_stored(listing, record, bit);
        break;
    case RecordKind::HEADER:
        explain_header(listing, record, bit);
        break;
    case RecordKind::CODE_LENGTHS:
        explain_code_lengths(listing, record, bit);
        break;
    case RecordKind::CODE_LENGTH_SYMBOL:
        explain_code_length_symbol(listing, record, bit);
        break;
    case RecordKind::LITLEN_LENGTHS:
        write_code_lines(listing, "litlen", record.lengths, record.value[0], false);
        break;
    case RecordKind::DISTANCE_LENGTHS:
        write_code_lines(listing, "distance", record.lengths, record.value[0], false);
        break;
    case RecordKind::LITERAL:
        explain_literal(listing, record.value[0]);
        break;
    case RecordKind::MATCH:
        explain_match(listing, record);
        break;
    case RecordKind::END_OF_BLOCK:
        listing.explained.fixed_bits += deflate::FIXED_LITLEN_LENGTHS[deflate::END_OF_BLOCK];
        break;
    case RecordKind::STATISTICS:
        explain_statistics(listing, record);
        break;
    case RecordKind::STREAM_END:
        explain_stream_end(listing, record, bit);
        break;
    }
}

void close_data_line(ListingText& listing) {
    if (listing.explained.line_used != 0) write_data_line(listing);
}

}  // namespace listing
