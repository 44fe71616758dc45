// A JSON string of any bytes, in ASCII.
#include "listing/json_lines.h"

namespace listing {

char* put_json_string(char* at, const std::uint8_t* bytes, std::size_t count) {
    constexpr char HEX_DIGITS[] = "0123456789abcdef";
    *at++ = '"';
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        // Printable ASCII is copied, with a backslash put before '"' and '\'; every other byte
        // takes an escape below.
        if (byte >= 0x20 && byte < 0x7F) {
            if (byte == '"' || byte == '\\') *at++ = '\\';
            *at++ = static_cast<char>(byte);
            continue;
        }
        *at++ = '\\';
        switch (byte) {
        case '\b':
            *at++ = 'b';
            break;
        case '\f':
            *at++ = 'f';
            break;
        case '\n':
            *at++ = 'n';
            break;
        case '\r':
            *at++ = 'r';
            break;
        case '\t':
            *at++ = 't';
            break;
        default:
            at = put_text(at, "u00");
            *at++ = HEX_DIGITS[byte >> 4];
            *at++ = HEX_DIGITS[byte & 0xF];
        }
    }
    *at++ = '"';
    return at;
}

}  // namespace listing
