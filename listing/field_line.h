// The two writers of a field line, text and JSON: a line is described once, as a function
// template that names its fields to a writer, and each writer puts them straight into the
// listing's buffer in its form, so that the two forms say the same at the speed of hand-made
// lines (each description is compiled once per writer, its fields' looks folded away).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "deflate/bit_position.h"
#include "deflate/listing_words.h"
#include "listing/decimal_text.h"
#include "listing/json_lines.h"
#include "listing/line_text.h"

namespace listing {

// How the text shows a field; JSON always shows it as "name":value.
enum class FieldText : std::uint8_t {
    BARE,    // the value alone
    NAMED,   // name=value
    SPOKEN,  // name value
    HIDDEN,  // in JSON only
};

// A field's look in the text: its style, and what stands around it ("(" and ")", "! " before
// a fault's text).
struct Shown {
    FieldText text = FieldText::BARE;
    std::string_view before{};
    std::string_view after{};
};
inline constexpr Shown BARE{};
inline constexpr Shown NAMED{FieldText::NAMED};
inline constexpr Shown HIDDEN{FieldText::HIDDEN};

// A number in decimal, in 32 bits where it fits: a listing writes a few numbers on every line,
// where a 64-bit division costs more.
template <typename Unsigned>
inline char* put_unsigned(char* at, Unsigned value) {
    if constexpr (sizeof(Unsigned) > sizeof(std::uint32_t)) {
        if (value <= UINT32_MAX) return put_decimal(at, static_cast<std::uint32_t>(value));
    }
    return put_decimal(at, value);
}

// "'A'" for a byte from ' ' to '~', else its escape: "'\0'", "'\t'", "'\n'", "'\r'", "'\x7f'".
char* put_quoted_escape(char* at, std::uint8_t byte);
inline char* put_quoted_byte(char* at, std::uint8_t byte) {
    if (byte < ' ' || byte > '~') return put_quoted_escape(at, byte);
    *at++ = '\'';
    *at++ = static_cast<char>(byte);
    *at++ = '\'';
    return at;
}

// count bytes in lower-case hexadecimal.
char* put_hex_bytes(char* at, const std::uint8_t* bytes, std::uint32_t count);

// "s:l" per symbol, or "s-t:l" for a run of equal lengths over symbols s to t, a space between.
char* put_length_runs(char* at, const std::uint16_t* lengths, std::uint32_t count);

// The code-length code's first count lengths in the order they are stored, "symbol:length"
// each, a space between.
char* put_stored_order_lengths(char* at, const std::uint16_t* lengths, std::uint32_t count);

// JSON arrays: count lengths by symbol; the first count code-length symbols in their stored
// order; their lengths.
char* put_json_lengths(char* at, const std::uint16_t* lengths, std::uint32_t count);
char* put_json_stored_order_symbols(char* at, std::uint32_t count);
char* put_json_stored_order_lengths(char* at, const std::uint16_t* lengths, std::uint32_t count);

// A line as text: its fields' pieces one after the other, a space after each; end() turns the
// last space into the newline. A label is a word of the text alone: "BFINAL", "=".
struct TextOut {
    char* at;

    // A field's piece: its look around the value that put(at) writes.
    template <typename Put>
    void piece(std::string_view name, const Shown& shown, Put put) {
        if (shown.text == FieldText::HIDDEN) return;
        if (!shown.before.empty()) at = put_text(at, shown.before);
        if (shown.text != FieldText::BARE) {
            at = put_text(at, name);
            *at++ = shown.text == FieldText::NAMED ? '=' : ' ';
        }
        at = put(at);
        if (!shown.after.empty()) at = put_text(at, shown.after);
        *at++ = ' ';
    }

    void label(std::string_view word) {
        at = put_text(at, word);
        *at++ = ' ';
    }
    void position(std::uint64_t bit) {
        at = deflate::put_position(at, bit);
        *at++ = ' ';
    }
    // "N @P": a block's number before its position.
    void numbered_position(std::string_view, std::uint32_t number, std::uint64_t bit) {
        at = put_decimal(at, number);
        *at++ = ' ';
        position(bit);
    }
    template <typename Unsigned>
    void number(std::string_view name, Unsigned value, const Shown& shown = BARE) {
        piece(name, shown, [value](char* p) { return put_unsigned(p, value); });
    }
    // A number the line does not have.
    void none(std::string_view name, const Shown& shown = BARE) {
        piece(name, shown, [](char* p) {
            *p++ = '-';
            return p;
        });
    }
    // Digits that JSON quotes: put(at) writes them.
    template <typename Put>
    void digits(std::string_view name, Put put, const Shown& shown = BARE) {
        piece(name, shown, put);
    }
    void string(std::string_view name, std::string_view text, const Shown& shown = BARE) {
        piece(name, shown, [text](char* p) { return put_text(p, text); });
    }
    void byte(std::string_view name, std::uint8_t value, const Shown& shown = BARE) {
        piece(name, shown, [value](char* p) { return put_quoted_byte(p, value); });
    }
    // "33" or "33-36".
    void range(std::string_view name, std::uint32_t first, std::uint32_t last,
               const Shown& shown = BARE) {
        piece(name, shown, [first, last](char* p) {
            p = put_decimal(p, first);
            if (last == first) return p;
            *p++ = '-';
            return put_decimal(p, last);
        });
    }
    // "0-143:8 144:9"; none leaves no space behind.
    void length_runs(std::string_view, const std::uint16_t* lengths, std::uint32_t count) {
        if (count == 0) return;
        at = put_length_runs(at, lengths, count);
        *at++ = ' ';
    }
    // "16:3 17:3 18:3 0:3": the symbols go with the lengths.
    void stored_order_lengths(std::string_view, std::string_view, const std::uint16_t* lengths,
                              std::uint32_t count) {
        if (count == 0) return;
        at = put_stored_order_lengths(at, lengths, count);
        *at++ = ' ';
    }
    char* end() {
        at[-1] = '\n';
        return at;
    }
};

// A line as a JSON object: '{"kind":"<kind>"' (which opens it) and ,"name":value for each
// field but the labels, in order: a position and a number in decimal, a number the line does
// not have as null, digits and text as strings, a byte as a string of one, a range as
// [first,last], lengths as arrays.
struct JsonOut {
    char* at;

    void name(std::string_view field) {
        *at++ = ',';
        *at++ = '"';
        at = put_text(at, field);
        *at++ = '"';
        *at++ = ':';
    }

    void label(std::string_view) {}
    void position(std::uint64_t bit) { number("position", bit); }
    void numbered_position(std::string_view field, std::uint32_t value, std::uint64_t bit) {
        position(bit);
        number(field, value);
    }
    template <typename Unsigned>
    void number(std::string_view field, Unsigned value, const Shown& = BARE) {
        name(field);
        at = put_unsigned(at, value);
    }
    void none(std::string_view field, const Shown& = BARE) {
        name(field);
        at = put_text(at, "null");
    }
    template <typename Put>
    void digits(std::string_view field, Put put, const Shown& = BARE) {
        name(field);
        *at++ = '"';
        at = put(at);
        *at++ = '"';
    }
    void string(std::string_view field, std::string_view text, const Shown& = BARE) {
        name(field);
        at = put_json_string(at, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    void byte(std::string_view field, std::uint8_t value, const Shown& = BARE) {
        name(field);
        at = put_json_string(at, &value, 1);
    }
    void range(std::string_view field, std::uint32_t first, std::uint32_t last,
               const Shown& = BARE) {
        name(field);
        *at++ = '[';
        at = put_decimal(at, first);
        *at++ = ',';
        at = put_decimal(at, last);
        *at++ = ']';
    }
    void length_runs(std::string_view field, const std::uint16_t* lengths, std::uint32_t count) {
        name(field);
        at = put_json_lengths(at, lengths, count);
    }
    void stored_order_lengths(std::string_view symbols_field, std::string_view lengths_field,
                              const std::uint16_t* lengths, std::uint32_t count) {
        name(symbols_field);
        at = put_json_stored_order_symbols(at, count);
        name(lengths_field);
        at = put_json_stored_order_lengths(at, lengths, count);
    }
    char* end() { return close_json_object(at); }
};

// The common fields, alike in both forms: a binary number of width digits, a Huffman code.
template <typename Out>
void binary_field(Out& out, std::string_view name, std::uint32_t bits, unsigned width,
                  const Shown& shown = BARE) {
    out.digits(
        name, [bits, width](char* p) { return put_binary(p, bits, width); }, shown);
}
template <typename Out>
void code_field(Out& out, std::string_view name, inflate::CodeBits code,
                const Shown& shown = BARE) {
    binary_field(out, name, code.bits, code.length, shown);
}

// An explained header field: "@P LEN 0000000000000101 = 5", its word, its width bits as
// stored and the number they are.
template <typename Out>
void stored_number_fields(Out& out, std::uint64_t bit, std::string_view word, std::uint32_t value,
                          unsigned width) {
    out.position(bit);
    out.label(word);
    binary_field(out, deflate::BITS_FIELD, value, width);
    out.label("=");
    out.number("value", value);
}

}  // namespace listing
