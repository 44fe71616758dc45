// A bit's place in a stream as the programs print it, so that every position a listing, a
// recovery or a scan gives matches a hex dump of the whole input.
#pragma once

#include <cstdint>

namespace deflate {

// Writes "@" + the byte's offset (bit / 8) in upper-case hexadecimal, at least 8 digits,
// + "." + the bit, 0 to 7, bit 0 the least significant. Returns the end of what it wrote,
// at most 19 characters after at.
char* put_position(char* at, std::uint64_t bit);

}  // namespace deflate
