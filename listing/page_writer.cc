// The page's writer: the template's two halves around chunks of base64, each written through
// one static buffer, so that a page of millions of items costs no more memory than a short one.
#include "listing/page_writer.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string_view>

#include "deflate/alphabet.h"
#include "deflate/canonical_code.h"
#include "inflate/decode_outcome.h"
#include "listing/decimal_text.h"

namespace listing {

// The template, embedded by the build from page.html (listing/embed_file.cmake).
extern const char PAGE_TEMPLATE[];
extern const std::size_t PAGE_TEMPLATE_SIZE;

namespace {

using inflate::ListRecord;
using inflate::RecordKind;

// Where the data go in the template: its head ends before this line, its tail starts after it.
constexpr std::string_view DATA_MARK = "<!-- deflatelist: data -->\n";
constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr char BASE64_DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string_view page_template() { return {PAGE_TEMPLATE, PAGE_TEMPLATE_SIZE}; }

void write_out(PageText& page) {
    if (page.error == 0 && page.used != 0) {
        errno = 0;
        if (std::fwrite(page.text, 1, page.used, page.file) != page.used)
            page.error = errno != 0 ? errno : EIO;
    }
    page.used = 0;
}

// Text of at most PAGE_PIECE_ROOM characters goes through the buffer; longer text straight out.
void put_text(PageText& page, std::string_view text) {
    if (text.size() > PAGE_PIECE_ROOM) {
        write_out(page);
        errno = 0;
        if (page.error == 0 && std::fwrite(text.data(), 1, text.size(), page.file) != text.size())
            page.error = errno != 0 ? errno : EIO;
        return;
    }
    std::memcpy(page.text + page.used, text.data(), text.size());
    page.used += text.size();
    if (page.used >= PAGE_BUFFER_SIZE) write_out(page);
}

void put_decimal(PageText& page, std::uint64_t value) {
    char digits[LONGEST_DECIMAL];
    const char* const end = listing::put_decimal(digits, value);
    put_text(page, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// Three bytes make four base64 digits; the last group of a chunk is padded with '='.
void put_group(PageText& page) {
    const std::uint8_t* const g = page.group;
    const std::uint32_t bits = std::uint32_t{g[0]} << 16 | std::uint32_t{g[1]} << 8 | g[2];
    char digits[4];
    for (int k = 0; k < 4; ++k)
        digits[k] = k <= static_cast<int>(page.group_size)
                        ? BASE64_DIGITS[(bits >> (18 - 6 * k)) & 63]
                        : '=';
    page.group[0] = page.group[1] = page.group[2] = 0;
    page.group_size = 0;
    put_text(page, std::string_view(digits, 4));
}

void put_byte(PageText& page, std::uint8_t byte) {
    page.group[page.group_size++] = byte;
    if (page.group_size == 3) put_group(page);
}

void begin_chunk(PageText& page, const char* kind) {
    put_text(page, "<script type=\"application/octet-stream\" data-kind=\"");
    put_text(page, kind);
    put_text(page, "\">");
}

void end_chunk(PageText& page) {
    if (page.group_size != 0) put_group(page);
    put_text(page, "</script>\n");
}

// text as a JSON string. The texts are the kit's own, yet '<' is escaped all the same, so
// that no text can close the script that holds it.
void put_json_string(PageText& page, const char* text) {
    put_text(page, "\"");
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == '"' || byte == '\\' || byte == '<') {
            const char escape[] = {
                '\\', 'u', '0', '0', HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 15]};
            put_text(page, std::string_view(escape, sizeof escape));
        } else {
            put_text(page, std::string_view(c, 1));
        }
    }
    put_text(page, "\"");
}

// ,"name":[v, v, ...]
template <typename Value, std::size_t N>
void put_json_numbers(PageText& page, const char* name, const std::array<Value, N>& values) {
    put_text(page, ",\"");
    put_text(page, name);
    put_text(page, "\":[");
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) put_text(page, ",");
        put_decimal(page, values[i]);
    }
    put_text(page, "]");
}

// ,"name":v
void put_json_number(PageText& page, const char* name, std::uint64_t value) {
    put_text(page, ",\"");
    put_text(page, name);
    put_text(page, "\":");
    put_decimal(page, value);
}

// The record kinds by the names the page's script (page_data.js) gives them.
struct KindName {
    RecordKind kind;
    const char* name;
};
constexpr KindName KIND_NAMES[] = {
    {RecordKind::BLOCK, "BLOCK"},
    {RecordKind::STORED, "STORED"},
    {RecordKind::HEADER, "HEADER"},
    {RecordKind::CODE_LENGTHS, "CODE_LENGTHS"},
    {RecordKind::LITLEN_LENGTHS, "LITLEN_LENGTHS"},
    {RecordKind::DISTANCE_LENGTHS, "DISTANCE_LENGTHS"},
    {RecordKind::LITERAL, "LITERAL"},
    {RecordKind::MATCH, "MATCH"},
    {RecordKind::END_OF_BLOCK, "END"},
    {RecordKind::STATISTICS, "STATISTICS"},
    {RecordKind::CODE_LENGTH_SYMBOL, "CODE_LENGTH_SYMBOL"},
    {RecordKind::STREAM_END, "STREAM_END"},
};
static_assert(std::size(KIND_NAMES) == static_cast<std::size_t>(RecordKind::STREAM_END) + 1,
              "every record kind has its name on the page");

// The fixed distance code's lengths as the page shows them: symbols 0..29, those that occur.
constexpr std::array<std::uint8_t, deflate::DISTANCE_SYMBOLS> FIXED_DISTANCE_LENGTHS = [] {
    std::array<std::uint8_t, deflate::DISTANCE_SYMBOLS> lengths{};
    lengths.fill(deflate::FIXED_DISTANCE_LENGTH);
    return lengths;
}();

// The fixed codes, RFC 1951 section 3.2.6, first bit highest.
template <std::size_t N>
constexpr std::array<std::uint16_t, N> codes_of(const std::array<std::uint8_t, N>& lengths) {
    std::array<std::uint16_t, N> codes{};
    deflate::canonical_codes(lengths.data(), N, codes.data());
    return codes;
}
constexpr auto FIXED_LITLEN_CODES = codes_of(deflate::FIXED_LITLEN_LENGTHS);
constexpr auto FIXED_DISTANCE_CODES = codes_of(FIXED_DISTANCE_LENGTHS);

// A record's first number is its position's step times KIND_SPAN plus its kind.
constexpr unsigned KIND_SPAN = 16;
static_assert(static_cast<unsigned>(RecordKind::STREAM_END) < KIND_SPAN);

// What the page's script takes from the program rather than keeping copies of its own: the
// record kinds, the texts of the faults read through, RFC 1951's tables, the block types and
// the fixed codes.
void put_constants(PageText& page) {
    put_text(page, "<script type=\"application/json\" data-kind=\"constants\">{\"kinds\":{");
    for (const KindName& named : KIND_NAMES) {
        if (&named != KIND_NAMES) put_text(page, ",");
        put_json_string(page, named.name);
        put_text(page, ":");
        put_decimal(page, static_cast<unsigned>(named.kind));
    }
    put_text(page, "},\"faults\":{\"storedLength\":");
    put_json_string(page, inflate::fault_text(inflate::ERR_STORED_LENGTH, {}));
    put_text(page, ",\"distanceTooFar\":");
    put_json_string(page, inflate::fault_text(inflate::ERR_DISTANCE_TOO_FAR, {}));
    put_text(page, "}");
    put_json_number(page, "kindSpan", KIND_SPAN);
    put_json_number(page, "storedBlock", deflate::STORED_BLOCK);
    put_json_number(page, "fixedBlock", deflate::FIXED_BLOCK);
    put_json_number(page, "endOfBlock", deflate::END_OF_BLOCK);
    put_json_number(page, "firstLengthSymbol", deflate::FIRST_LENGTH_SYMBOL);
    put_json_number(page, "lengthSymbols", deflate::LENGTH_SYMBOLS);
    put_json_numbers(page, "lengthBase", deflate::LENGTH_BASE);
    put_json_numbers(page, "lengthExtra", deflate::LENGTH_EXTRA);
    put_json_numbers(page, "distanceBase", deflate::DISTANCE_BASE);
    put_json_numbers(page, "distanceExtra", deflate::DISTANCE_EXTRA);
    put_json_numbers(page, "codeLengthOrder", deflate::CODE_LENGTH_ORDER);
    // The code-length code's three repeat symbols (16, 17, 18): extra bits and shortest run.
    constexpr std::array<unsigned, 3> REPEATS = {deflate::REPEAT_PREVIOUS, deflate::SHORT_ZERO_RUN,
                                                 deflate::LONG_ZERO_RUN};
    std::array<unsigned, 3> repeat_extra{}, repeat_shortest{};
    for (std::size_t i = 0; i < REPEATS.size(); ++i) {
        repeat_extra[i] = deflate::repeat_extra_bits(REPEATS[i]);
        repeat_shortest[i] = deflate::repeat_shortest_run(REPEATS[i]);
    }
    put_json_number(page, "repeatPrevious", deflate::REPEAT_PREVIOUS);
    put_json_numbers(page, "repeatExtra", repeat_extra);
    put_json_numbers(page, "repeatShortest", repeat_shortest);
    put_json_numbers(page, "fixedLitlenLengths", deflate::FIXED_LITLEN_LENGTHS);
    put_json_numbers(page, "fixedDistanceLengths", FIXED_DISTANCE_LENGTHS);
    put_json_numbers(page, "fixedLitlenCodes", FIXED_LITLEN_CODES);
    put_json_numbers(page, "fixedDistanceCodes", FIXED_DISTANCE_CODES);
    put_text(page, "}</script>\n");
}

// Unsigned LEB128: seven bits a byte, low bits first, the top bit set on all but the last.
void put_number(PageText& page, std::uint64_t value) {
    while (value >= 0x80) {
        put_byte(page, static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    put_byte(page, static_cast<std::uint8_t>(value));
}

// A code as the page's script reads it: the count of lengths, the lengths, then the code of each
// symbol with a length, its first bit the highest. Lengths that over-subscribe the code space
// are listed before the decoder refuses them: their codes go whole, wider than their lengths.
void put_code(PageText& page, const std::uint16_t* lengths, std::uint32_t count) {
    put_number(page, count);
    for (std::uint32_t i = 0; i < count; ++i)
        put_number(page, lengths[i]);
    std::uint32_t codes[deflate::FIXED_LITLEN_SYMBOLS];
    deflate::canonical_codes(lengths, count, codes);
    for (std::uint32_t i = 0; i < count; ++i)
        if (lengths[i] != 0) put_number(page, codes[i]);
}

// The bits of an item: its codes and their extra bits. Another record takes none of its own
// as far as the next one is concerned, which counts from its start.
std::uint64_t item_bits(const ListRecord& record) {
    return inflate::visit_record(
        record,
        inflate::Overloaded{
            [](const inflate::LiteralRecord& literal) -> std::uint64_t {
                return literal.code.length;
            },
            [](const inflate::EndOfBlockRecord& end) -> std::uint64_t { return end.code.length; },
            [](const inflate::MatchRecord& match) -> std::uint64_t {
                return match.length_code.length +
                       deflate::LENGTH_EXTRA[match.length_symbol - deflate::FIRST_LENGTH_SYMBOL] +
                       match.distance_code.length + deflate::DISTANCE_EXTRA[match.distance_symbol];
            },
            [](const inflate::CodeLengthSymbolRecord& symbol) -> std::uint64_t {
                return symbol.code.length + symbol.extra.length;
            },
        },
        std::uint64_t{0});
}

// A step from one record's end to the next record's start, folded so that small steps of
// either sign stay small: 0, -1, 1, -2 become 0, 1, 2, 3. Steps go back only to the literal/
// length lengths, which follow the code-length symbols that gave them yet start where the
// first of them does.
std::uint64_t folded_step(std::uint64_t from, std::uint64_t to) {
    return to >= from ? 2 * (to - from) : 2 * (from - to) - 1;
}

// One record as the page's script reads it: its step from where the record before ended
// (folded), times KIND_SPAN, plus its kind, then its fields. An item follows the one before
// without a gap, so the first number of an item is its kind alone: one byte.
void put_record(PageText& page, const ListRecord& record) {
    put_number(page, folded_step(page.previous_end, record.position) * KIND_SPAN +
                         static_cast<unsigned>(record.kind));
    page.previous_end = record.position + item_bits(record);
    switch (record.kind) {
    case RecordKind::BLOCK: {
        const inflate::BlockRecord block = inflate::as_block(record);
        put_number(page, block.number);
        put_number(page, block.final ? 1 : 0);
        put_number(page, block.type);
        break;
    }
    case RecordKind::HEADER: {
        const inflate::HeaderRecord header = inflate::as_header(record);
        put_number(page, header.litlen_count);
        put_number(page, header.distance_count);
        put_number(page, header.code_length_count);
        break;
    }
    case RecordKind::STORED: {
        const inflate::StoredRecord stored = inflate::as_stored(record);
        put_number(page, stored.len);
        put_number(page, stored.nlen);
        put_number(page, stored.nlen_read_through ? 1 : 0);
        break;
    }
    case RecordKind::CODE_LENGTHS: {
        // All the code-length code's lengths by symbol, then how many the stream held.
        const inflate::LengthsRecord lengths = inflate::as_lengths(record);
        put_code(page, lengths.lengths, deflate::CODE_LENGTH_SYMBOLS);
        put_number(page, lengths.count);
        break;
    }
    case RecordKind::LITLEN_LENGTHS:
    case RecordKind::DISTANCE_LENGTHS: {
        const inflate::LengthsRecord lengths = inflate::as_lengths(record);
        put_code(page, lengths.lengths, lengths.count);
        break;
    }
    case RecordKind::LITERAL:
    case RecordKind::END_OF_BLOCK:
        // A literal's byte is the decoded byte where it stands, and its code the one its block's
        // code gave the symbol: the kind is all.
        break;
    case RecordKind::MATCH: {
        const inflate::MatchRecord match = inflate::as_match(record);
        put_number(page, match.length);
        put_number(page, match.distance);
        // The fault, then the two symbols: 29 length symbols, 30 distance symbols.
        put_number(page, (match.distance_read_through ? 1 : 0) +
                             2 * (match.length_symbol - deflate::FIRST_LENGTH_SYMBOL +
                                  deflate::LENGTH_SYMBOLS * match.distance_symbol));
        break;
    }
    case RecordKind::STATISTICS: {
        const inflate::StatisticsRecord statistics = inflate::as_statistics(record);
        put_number(page, statistics.type);
        put_number(page, statistics.header_bytes);
        put_number(page, statistics.data_bytes);
        put_number(page, statistics.decoded_bytes);
        break;
    }
    case RecordKind::CODE_LENGTH_SYMBOL: {
        // The symbol and how many lengths it gives: its code and extra bits follow from them.
        const inflate::CodeLengthSymbolRecord symbol = inflate::as_code_length_symbol(record);
        put_number(page, symbol.symbol);
        put_number(page, symbol.count);
        break;
    }
    case RecordKind::STREAM_END: {
        const inflate::StreamEndRecord end = inflate::as_stream_end(record);
        put_number(page, end.bit_count);
        put_number(page, end.bits);
        break;
    }
    }
}

}  // namespace

int begin_page(PageText& page, std::FILE* file) {
    page.file = file;
    page.previous_end = 0;
    page.used = 0;
    page.group_size = 0;
    page.error = 0;
    const std::string_view whole = page_template();
    put_text(page, whole.substr(0, whole.find(DATA_MARK)));
    put_constants(page);
    return page.error;
}

int write_page_records(PageText& page, std::span<const ListRecord> records) {
    if (records.empty()) return page.error;
    begin_chunk(page, PAGE_RECORDS);
    for (const ListRecord& record : records)
        put_record(page, record);
    end_chunk(page);
    return page.error;
}

int write_page_bytes(PageText& page, const char* kind, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return page.error;
    begin_chunk(page, kind);
    for (const std::uint8_t byte : bytes)
        put_byte(page, byte);
    end_chunk(page);
    return page.error;
}

int end_page(PageText& page, const PageEnd& end) {
    // Numbers only, so they go in attributes.
    put_text(page,
             "<script type=\"application/octet-stream\" data-kind=\"summary\" data-first-bit=\"");
    put_decimal(page, end.first_bit);
    if (end.fault) {
        put_text(page, "\" data-fault-bit=\"");
        put_decimal(page, end.fault_position);
    }
    put_text(page, "\"></script>\n");
    const std::string_view whole = page_template();
    const std::size_t mark = whole.find(DATA_MARK);
    if (mark != std::string_view::npos) put_text(page, whole.substr(mark + DATA_MARK.size()));
    write_out(page);
    return page.error;
}

}  // namespace listing
