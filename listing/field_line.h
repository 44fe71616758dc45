// A line of the listing as its named fields: the one description of a line from which both
// its text and its JSON object are written, so that the two say the same.
#pragma once

#include <cstddef>
#include <cstdint>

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
    const char* name;
    FieldValue value;
    FieldText text;
    // The text's only: written before the position, where the JSON object has it after.
    bool leads;
    // Around the field in the text: "(" and ")", "! " before a fault's text.
    const char* before;
    const char* after;
    std::uint64_t number;
    std::uint32_t last;  // RANGE: the last; BINARY: the width; HEX and the lengths: the count
    const void* data;    // STRING, HEX and the lengths: what they write
};

// The most fields a line has: a code-length symbol's explanation.
inline constexpr std::size_t MOST_FIELDS = 12;

// A line: in the text its fields' pieces one after the other, a space between two; in JSON
// '{"kind":"<kind>"' and each field but the labels, in order.
struct FieldLine {
    const char* kind;
    bool indented;  // an explanation's line: two spaces before it in the text
    std::size_t count;
    Field fields[MOST_FIELDS];
    inflate::MatchRecord match;  // the match whose bits a MATCH_BITS field writes
};

// Starts line anew as one of kind.
inline void start_line(FieldLine& line, const char* kind, bool indented) {
    line.kind = kind;
    line.indented = indented;
    line.count = 0;
}

// Appends a field and returns it, for a caller that sets its text's decoration.
Field& add_field(FieldLine& line, const char* name, FieldValue value, FieldText text,
                 std::uint64_t number = 0, std::uint32_t last = 0, const void* data = nullptr);

// The common fields.
inline void add_label(FieldLine& line, const char* word) {
    add_field(line, word, FieldValue::LABEL, FieldText::BARE);
}
inline void add_position(FieldLine& line, std::uint64_t bit) {
    add_field(line, "position", FieldValue::POSITION, FieldText::BARE, bit);
}
// Starts line as an explanation's line about the bits from bit on: "  @P ...".
inline void start_explained_line(FieldLine& line, const char* kind, std::uint64_t bit) {
    start_line(line, kind, true);
    add_position(line, bit);
}
inline Field& add_number(FieldLine& line, const char* name, std::uint64_t value, FieldText text) {
    return add_field(line, name, FieldValue::NUMBER, text, value);
}
inline Field& add_binary(FieldLine& line, const char* name, std::uint32_t bits, unsigned width,
                         FieldText text) {
    return add_field(line, name, FieldValue::BINARY, text, bits, width);
}
inline Field& add_code(FieldLine& line, const char* name, inflate::CodeBits code, FieldText text) {
    return add_binary(line, name, code.bits, code.length, text);
}
inline Field& add_string(FieldLine& line, const char* name, const char* text, FieldText shown) {
    return add_field(line, name, FieldValue::STRING, shown, 0, 0, text);
}

// The line as text, its newline included, at at; returns the end of what it wrote.
char* put_text_line(char* at, const FieldLine& line);

// The line as one JSON object, its newline included, at at; returns the end of what it wrote.
char* put_json_line(char* at, const FieldLine& line);

}  // namespace listing
