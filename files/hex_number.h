// How byteslice reads its offset and length arguments, and how any other program of the kit
// reads an offset: strictly, so that a mistyped number is refused instead of cutting a range
// nobody asked for.
#pragma once

#include <cstdint>
#include <optional>

namespace files {

// The most hexadecimal digits an argument may have: every 64-bit value fits, so every
// offset that streamscan prints, also past 4 GiB, can be given back.
inline constexpr int MAX_HEX_DIGITS = 16;

// The value of text when it is one to sixteen hexadecimal digits, in either case, after an
// optional 0x or 0X; nothing else (no sign, no space, no seventeenth digit, not even a
// leading zero) is read as a number.
std::optional<std::uint64_t> hex_number(const char* text);

}  // namespace files
