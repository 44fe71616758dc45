// A line of the listing as its named fields: the one description of a line from which both
// its text and its JSON object are written, so that the two say the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "inflate/list_record.h"

namespace listing {

// What a field holds, and so how each form writes it.
enum class FieldValue : std::uint8_t {
    LABEL,        // a word of the text alone, name the word: "BFINAL", "=", "(last block)"
    POSITION,     // a bit: "@0000000A.3" in the text, a number in JSON
    NUMBER,       // decimal
    NONE,         // a number the line does not have: "-" in the text, null in JSON
    BINARY,       // the low width bits of number as binary digits, a string in JSON
    STRING,       // text, as it is in the text, a string in JSON
    BYTE,         // a byte: quoted ('A', or an escape like '\n'), a one-byte string in JSON
    RANGE,        // number to last: "33" or "33-36" in the text, [33,36] in JSON
    HEX,          // count bytes in hexadecimal, a string in JSON
    LENGTH_RUNS,  // count lengths by symbol, "0-143:8 144:9" in the text, an array in JSON
    STORED_ORDER_SYMBOLS,  // the first count code-length symbols in their stored order, an array
    STORED_ORDER_LENGTHS,  // their lengths: "16:3 17:3" in the text, an array in JSON
    MATCH_BITS,            // the line's match's codes and extra bits, as put_match_bits writes them
};

// How the text shows a field (JSON always shows it as "name":value, save a LABEL).
enum class FieldText : std::uint8_t {
    BARE,    // the value alone
    NAMED,   // name=value
    SPOKEN,  // name value
    HIDDEN,  // in JSON only
};

struct Field {
    // Names and words are views, inline, so that their lengths are known where they are made.
    std::string_view name;
    FieldValue value;
    FieldText text;
    // A field right after the position that the text writes before it: "block 1 @P".
    bool leads;
    // Around the field in the text: "(" and ")", "! " before a fault's text.
    std::string_view before;
    std::string_view after;
    std::uint64_t number;
    // RANGE: the last; BINARY: the width; STRING, HEX and the lengths: the count
    std::uint32_t last;
    const void* data;  // STRING, HEX and the lengths: what they write
};

// The most fields a line has: a code-length symbol's explanation.
inline constexpr std::size_t MOST_FIELDS = 12;

// A line: in the text its fields' pieces one after the other, a space between two; in JSON
// '{"kind":"<kind>"' and each field but the labels, in order. It holds views of its words and
// of the bytes and lengths it shows, so it is written at once, before they change.
struct FieldLine {
    std::string_view kind;
    bool indented;  // an explanation's line: two spaces before it in the text
    std::size_t count;
    Field fields[MOST_FIELDS];
    inflate::MatchRecord match;  // the match whose bits a MATCH_BITS field writes
};

// Starts line anew as one of kind.
inline void start_line(FieldLine& line, std::string_view kind, bool indented) {
    line.kind = kind;
    line.indented = indented;
    line.count = 0;
}

// Appends a field and returns it, for a caller that sets its text's decoration.
inline Field& add_field(FieldLine& line, std::string_view name, FieldValue value, FieldText text,
                        std::uint64_t number = 0, std::uint32_t last = 0,
                        const void* data = nullptr) {
    Field& field = line.fields[line.count++];
    field = {name, value, text, false, {}, {}, number, last, data};
    return field;
}

// The common fields.
inline void add_label(FieldLine& line, std::string_view word) {
    add_field(line, word, FieldValue::LABEL, FieldText::BARE);
}
inline void add_position(FieldLine& line, std::uint64_t bit) {
    add_field(line, "position", FieldValue::POSITION, FieldText::BARE, bit);
}
// Starts line as an explanation's line about the bits from bit on: "  @P ...".
inline void start_explained_line(FieldLine& line, std::string_view kind, std::uint64_t bit) {
    start_line(line, kind, true);
    add_position(line, bit);
}
inline Field& add_number(FieldLine& line, std::string_view name, std::uint64_t value,
                         FieldText text) {
    return add_field(line, name, FieldValue::NUMBER, text, value);
}
inline Field& add_binary(FieldLine& line, std::string_view name, std::uint32_t bits, unsigned width,
                         FieldText text) {
    return add_field(line, name, FieldValue::BINARY, text, bits, width);
}
inline Field& add_code(FieldLine& line, std::string_view name, inflate::CodeBits code,
                       FieldText text) {
    return add_binary(line, name, code.bits, code.length, text);
}
inline Field& add_string(FieldLine& line, std::string_view name, std::string_view text,
                         FieldText shown) {
    return add_field(line, name, FieldValue::STRING, shown, 0,
                     static_cast<std::uint32_t>(text.size()), text.data());
}

// The line as text, its newline included, at at; returns the end of what it wrote.
char* put_text_line(char* at, const FieldLine& line);

// The line as one JSON object, its newline included, at at; returns the end of what it wrote.
char* put_json_line(char* at, const FieldLine& line);

}  // namespace listing
