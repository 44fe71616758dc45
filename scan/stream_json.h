// A stream's line as one JSON object, for tools that read the scan's lines (JSON Lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "scan/stream_finder.h"

namespace scan {

// {"kind":"gzip","offset":10,"length":3230,"decoded_size":8067,"check":"ok","name":"ls.1"}:
// the text line's fields as decimal numbers and strings, "name" and "parts" where it has
// them. A name that is not UTF-8 is "name_hex", its bytes in hexadecimal.
void print_stream_json(std::FILE* lines, const FoundStream& found);

// Whether the bytes are UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing
// past U+10FFFF.
bool is_utf8(const std::uint8_t* bytes, std::size_t length);

}  // namespace scan
