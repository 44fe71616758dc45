// Bytes that a file or a user chose (a stream's name, a file's path), written so that the
// line they go into stays one line and splits where its reader expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace files {

// What passes as it stands; every other byte becomes %XX, '%' always, so that the bytes can
// be told back. field: printable ASCII but the space, for a field of a line split on spaces
// (name=). message: all but the control characters, for the subject of a failure line, which
// names as people type them (spaces, UTF-8) keep.
enum class EscapeForm { field, message };

// The room escaped_text needs for size bytes at most.
constexpr std::size_t escaped_room(std::size_t size) { return 3 * size + 1; }

// Writes text escaped into out, as much as fits whole with the closing zero; returns the
// characters written before it.
std::size_t escaped_text(std::span<const std::uint8_t> text, EscapeForm form, std::span<char> out);

}  // namespace files
