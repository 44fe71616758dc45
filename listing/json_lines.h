// The pieces of the listing as JSON Lines: each line of the listing one object on a line of its
// own, its "kind" first, its fields under the names docs/deflatelist.md gives, positions in bits
// from the input's start. Put together by hand, as the text lines are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "listing/decimal_text.h"
#include "listing/line_text.h"

namespace listing {

// '{"kind":"<kind>"': the start of every object.
inline char* open_json_object(char* at, std::string_view kind) {
    at = put_text(at, "{\"kind\":\"");
    at = put_text(at, kind);
    *at++ = '"';
    return at;
}

// ',"<name>":' and value in decimal. name is a literal, so that its length is known; value
// keeps its width, as for put_decimal.
template <typename Unsigned>
inline char* put_json_number(char* at, const char* name, Unsigned value) {
    *at++ = ',';
    *at++ = '"';
    at = put_text(at, name);
    *at++ = '"';
    *at++ = ':';
    return put_decimal(at, value);
}

// "}" and the newline.
inline char* close_json_object(char* at) {
    *at++ = '}';
    *at++ = '\n';
    return at;
}

// The longest a byte's JSON text gets: "\u00XX".
inline constexpr std::size_t LONGEST_JSON_BYTE = 6;

// count bytes as a JSON string, quotes included: '"' and '\' escaped, control bytes as \b \f
// \n \r \t or \u00XX, and bytes 0x7F to 0xFF as \u007F to \u00FF, the byte read as a Latin-1
// character (gzip's names are Latin-1), so that the text is ASCII whatever the input.
char* put_json_string(char* at, const std::uint8_t* bytes, std::size_t count);

}  // namespace listing
