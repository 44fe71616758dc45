// A stream's line, as text or as one JSON object for tools that read the scan's lines (JSON
// Lines): the same fields, in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "scan/stream_finder.h"

namespace scan {

enum class LineFormat : std::uint8_t { text, json };

// The line of found in format.
void print_line(std::FILE* lines, LineFormat format, const FoundStream& found);

// "kind=gzip offset=0000000A length=00000C9E d.size=8067 check=ok name=ls.1 at=00000000": the
// name's bytes outside printable ASCII, and '%', as %XX, so that the line splits on its
// spaces. at=, the container's first byte, comes last (raw lines have none), so that fields
// read by their place keep their places.
void print_stream_line(std::FILE* lines, const FoundStream& found);

// {"kind":"gzip","offset":10,"length":3230,"decoded_size":8067,"check":"ok","name":"ls.1","at":0}:
// the text line's fields as decimal numbers and strings, "name", "parts" and "at" where it has
// them. A name that is not UTF-8 is "name_hex", its bytes in hexadecimal.
void print_stream_json(std::FILE* lines, const FoundStream& found);

// Whether the bytes are UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing
// past U+10FFFF.
bool is_utf8(const std::uint8_t* bytes, std::size_t length);

}  // namespace scan
