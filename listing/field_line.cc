// The two writers of a line of fields, text and JSON, one walk over the fields each.
#include "listing/field_line.h"

#include <cstring>

#include "deflate/alphabet.h"
#include "deflate/bit_position.h"
#include "listing/decimal_text.h"
#include "listing/json_lines.h"
#include "listing/line_text.h"

namespace listing {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// In 32 bits where the number fits: a listing writes a few numbers on every line.
char* put_number(char* at, std::uint64_t value) {
    if (value <= UINT32_MAX) return put_decimal(at, static_cast<std::uint32_t>(value));
    return put_decimal(at, value);
}

std::string_view string_of(const Field& field) {
    return {static_cast<const char*>(field.data), field.last};
}

const std::uint16_t* lengths_of(const Field& field) {
    return static_cast<const std::uint16_t*>(field.data);
}

// "'A'" for a byte from ' ' to '~', else its escape: "'\0'", "'\t'", "'\n'", "'\r'", "'\x7f'".
char* put_quoted_byte(char* at, std::uint8_t byte) {
    *at++ = '\'';
    if (byte >= ' ' && byte <= '~') {
        *at++ = static_cast<char>(byte);
    } else {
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
    }
    *at++ = '\'';
    return at;
}

char* put_hex(char* at, const Field& field) {
    const auto* const bytes = static_cast<const std::uint8_t*>(field.data);
    for (std::uint32_t k = 0; k < field.last; ++k) {
        *at++ = HEX_DIGITS[bytes[k] >> 4];
        *at++ = HEX_DIGITS[bytes[k] & 0xF];
    }
    return at;
}

// "s:l" per symbol, or "s-t:l" for a run of equal lengths over symbols s to t, a space between.
char* put_length_runs(char* at, const std::uint16_t* lengths, std::uint32_t count) {
    for (std::uint32_t first = 0; first < count;) {
        std::uint32_t last = first;
        while (last + 1 < count && lengths[last + 1] == lengths[first])
            ++last;
        if (first != 0) *at++ = ' ';
        at = put_decimal(at, first);
        if (last != first) {
            *at++ = '-';
            at = put_decimal(at, last);
        }
        *at++ = ':';
        at = put_decimal(at, lengths[first]);
        first = last + 1;
    }
    return at;
}

// The code-length code's lengths in the order they are stored, each as "symbol:length".
char* put_stored_order_lengths(char* at, const std::uint16_t* lengths, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned symbol = deflate::CODE_LENGTH_ORDER[i];
        if (i != 0) *at++ = ' ';
        at = put_decimal(at, symbol);
        *at++ = ':';
        at = put_decimal(at, lengths[symbol]);
    }
    return at;
}

// The digits of a BINARY, HEX or MATCH_BITS field, alike in both forms.
char* put_digits(char* at, const FieldLine& line, const Field& field) {
    switch (field.value) {
    case FieldValue::BINARY:
        return put_binary(at, static_cast<std::uint32_t>(field.number), field.last);
    case FieldValue::HEX:
        return put_hex(at, field);
    default:
        return put_match_bits(at, line.match);
    }
}

// One field's value in the text.
char* put_text_value(char* at, const FieldLine& line, const Field& field) {
    switch (field.value) {
    case FieldValue::LABEL:
        return put_text(at, field.name);
    case FieldValue::POSITION:
        return deflate::put_position(at, field.number);
    case FieldValue::NUMBER:
        return put_number(at, field.number);
    case FieldValue::NONE:
        *at++ = '-';
        return at;
    case FieldValue::STRING:
        return put_text(at, string_of(field));
    case FieldValue::BYTE:
        return put_quoted_byte(at, static_cast<std::uint8_t>(field.number));
    case FieldValue::RANGE:
        at = put_number(at, field.number);
        if (field.last == field.number) return at;
        *at++ = '-';
        return put_decimal(at, field.last);
    case FieldValue::LENGTH_RUNS:
        return put_length_runs(at, lengths_of(field), field.last);
    case FieldValue::STORED_ORDER_SYMBOLS:
        return at;
    case FieldValue::STORED_ORDER_LENGTHS:
        return put_stored_order_lengths(at, lengths_of(field), field.last);
    case FieldValue::BINARY:
    case FieldValue::HEX:
    case FieldValue::MATCH_BITS:
        return put_digits(at, line, field);
    }
    return at;
}

// One field's piece of the text and the space after it; an empty list of lengths leaves no
// space behind.
char* put_text_piece(char* at, const FieldLine& line, const Field& field) {
    if (!field.before.empty()) at = put_text(at, field.before);
    if (field.text != FieldText::BARE) {
        at = put_text(at, field.name);
        *at++ = field.text == FieldText::NAMED ? '=' : ' ';
    }
    char* const value_start = at;
    at = put_text_value(at, line, field);
    if (!field.after.empty()) at = put_text(at, field.after);
    const bool lengths =
        field.value == FieldValue::LENGTH_RUNS || field.value == FieldValue::STORED_ORDER_LENGTHS;
    if (!lengths || at != value_start) *at++ = ' ';
    return at;
}

// ,"name":[v,v,...] of count values, v(i) the i-th.
template <typename Value>
char* put_json_array(char* at, std::uint32_t count, Value v) {
    *at++ = '[';
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i != 0) *at++ = ',';
        at = put_decimal(at, v(i));
    }
    *at++ = ']';
    return at;
}

char* put_json_value(char* at, const FieldLine& line, const Field& field) {
    const std::uint16_t* const lengths = lengths_of(field);
    switch (field.value) {
    case FieldValue::LABEL:
        return at;
    case FieldValue::POSITION:
    case FieldValue::NUMBER:
        return put_number(at, field.number);
    case FieldValue::NONE:
        return put_text(at, "null");
    case FieldValue::STRING:
        return put_json_string(at, static_cast<const std::uint8_t*>(field.data), field.last);
    case FieldValue::BYTE: {
        const auto byte = static_cast<std::uint8_t>(field.number);
        return put_json_string(at, &byte, 1);
    }
    case FieldValue::RANGE:
        *at++ = '[';
        at = put_number(at, field.number);
        *at++ = ',';
        at = put_decimal(at, field.last);
        *at++ = ']';
        return at;
    case FieldValue::LENGTH_RUNS:
        return put_json_array(at, field.last, [lengths](std::uint32_t s) { return lengths[s]; });
    case FieldValue::STORED_ORDER_SYMBOLS:
        return put_json_array(at, field.last,
                              [](std::uint32_t i) { return deflate::CODE_LENGTH_ORDER[i]; });
    case FieldValue::STORED_ORDER_LENGTHS:
        return put_json_array(at, field.last, [lengths](std::uint32_t i) {
            return lengths[deflate::CODE_LENGTH_ORDER[i]];
        });
    case FieldValue::BINARY:
    case FieldValue::HEX:
    case FieldValue::MATCH_BITS:
        *at++ = '"';
        at = put_digits(at, line, field);
        *at++ = '"';
        return at;
    }
    return at;
}

}  // namespace

char* put_text_line(char* at, const FieldLine& line) {
    if (line.indented) at = put_text(at, "  ");
    for (std::size_t i = 0; i < line.count; ++i) {
        const Field& field = line.fields[i];
        if (field.text == FieldText::HIDDEN) continue;
        const bool lead_follows = i + 1 < line.count && line.fields[i + 1].leads;
        if (field.value == FieldValue::POSITION && lead_follows) {
            at = put_text_piece(at, line, line.fields[i + 1]);
            at = put_text_piece(at, line, field);
            ++i;
            continue;
        }
        at = put_text_piece(at, line, field);
    }
    // The last piece's space ends the line.
    at[-1] = '\n';
    return at;
}

char* put_json_line(char* at, const FieldLine& line) {
    at = open_json_object(at, line.kind);
    for (std::size_t i = 0; i < line.count; ++i) {
        const Field& field = line.fields[i];
        if (field.value == FieldValue::LABEL) continue;
        *at++ = ',';
        *at++ = '"';
        at = put_text(at, field.name);
        *at++ = '"';
        *at++ = ':';
        at = put_json_value(at, line, field);
    }
    return close_json_object(at);
}

}  // namespace listing
