// The text line and the JSON line of a found stream, side by side; the name is the only
// field the file decides, and each form escapes it in its own way.
#include "scan/stream_lines.h"

#include "files/escaped_text.h"

namespace scan {

namespace {

void print_name(std::FILE* lines, const std::uint8_t* name, std::size_t length) {
    char escaped[files::escaped_room(NAME_LIMIT)];
    files::escaped_text({name, length}, files::EscapeForm::field, escaped);
    std::fprintf(lines, " name=%s", escaped);
}

// The length of the UTF-8 sequence that starts at bytes[0], with length bytes from there,
// or 0 where none does. The second byte's range carries the rules on the first:
//   E0: A0..BF (shorter forms are overlong)   ED: 80..9F (the rest are surrogates)
//   F0: 90..BF (shorter forms are overlong)   F4: 80..8F (the rest lie past U+10FFFF)
std::size_t utf8_sequence(const std::uint8_t* bytes, std::size_t length) {
    const std::uint8_t lead = bytes[0];
    if (lead < 0x80) return 1;
    std::size_t size = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        size = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        size = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        size = 4;
    else
        return 0;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (size > length || bytes[1] < low || bytes[1] > high) return 0;
    for (std::size_t i = 2; i < size; ++i)
        if ((bytes[i] & 0xC0) != 0x80) return 0;
    return size;
}

// The name as a JSON string: '"' and '\' escaped, and the control characters below U+0020,
// which JSON forbids inside a string; every other character as its UTF-8 bytes.
void print_json_string(std::FILE* lines, const std::uint8_t* text, std::size_t length) {
    std::fputc('"', lines);
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = text[i];
        if (c == '"' || c == '\\')
            std::fprintf(lines, "\\%c", c);
        else if (c < 0x20)
            std::fprintf(lines, "\\u%04X", c);
        else
            std::fputc(c, lines);
    }
    std::fputc('"', lines);
}

}  // namespace

bool is_utf8(const std::uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length;) {
        const std::size_t size = utf8_sequence(bytes + i, length - i);
        if (size == 0) return false;
        i += size;
    }
    return true;
}

void print_line(std::FILE* lines, LineFormat format, const FoundStream& found) {
    if (format == LineFormat::json)
        print_stream_json(lines, found);
    else
        print_stream_line(lines, found);
}

void print_stream_line(std::FILE* lines, const FoundStream& found) {
    const StreamLine& line = found.line;
    std::fprintf(lines, "kind=%s offset=%08llX length=%08llX d.size=%llu check=%s",
                 kind_name(line.kind), static_cast<unsigned long long>(line.offset),
                 static_cast<unsigned long long>(line.length),
                 static_cast<unsigned long long>(line.decoded_size), check_name(line.check));
    if (line.name_length > 0) print_name(lines, found.name.data(), line.name_length);
    if (line.parts > 0) std::fprintf(lines, " parts=%u", static_cast<unsigned>(line.parts));
    if (line.kind != StreamKind::raw)
        std::fprintf(lines, " at=%08llX", static_cast<unsigned long long>(line.container));
    std::fputc('\n', lines);
}

void print_stream_json(std::FILE* lines, const FoundStream& found) {
    const StreamLine& line = found.line;
    std::fprintf(
        lines,
        "{\"kind\":\"%s\",\"offset\":%llu,\"length\":%llu,\"decoded_size\":%llu,\"check\":\"%s\"",
        kind_name(line.kind), static_cast<unsigned long long>(line.offset),
        static_cast<unsigned long long>(line.length),
        static_cast<unsigned long long>(line.decoded_size), check_name(line.check));
    const std::uint8_t* const name = found.name.data();
    if (line.name_length > 0 && is_utf8(name, line.name_length)) {
        std::fputs(",\"name\":", lines);
        print_json_string(lines, name, line.name_length);
    } else if (line.name_length > 0) {
        std::fputs(",\"name_hex\":\"", lines);
        for (std::size_t i = 0; i < line.name_length; ++i)
            std::fprintf(lines, "%02x", name[i]);
        std::fputc('"', lines);
    }
    if (line.parts > 0) std::fprintf(lines, ",\"parts\":%u", static_cast<unsigned>(line.parts));
    if (line.kind != StreamKind::raw)
        std::fprintf(lines, ",\"at\":%llu", static_cast<unsigned long long>(line.container));
    std::fputs("}\n", lines);
}

}  // namespace scan
