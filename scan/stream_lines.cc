// The text line and the JSON line of a found stream, side by side; the name is the only
// field the file decides, and each form escapes it in its own way.
#include "scan/stream_lines.h"

#include <array>
#include <bit>
#include <cstring>

#include "files/escaped_text.h"
#include "inflate/decode_outcome.h"

namespace scan {

using container::ContainerRecord;

namespace {

// The names of the reasons, in the order of Reason; the checksum's is the kind's own.
constexpr std::array<const char*, static_cast<std::size_t>(Reason::count)> REASON_NAMES = {
    "flg.reserved", "flg.fhcrc", "flg.fextra", "flg.fname",      "flg.fcomment", "fhcrc",
    "xfl",          "os",        "extra",      "rfc1950-header", "no-stream",    "crc",
    "size",         "csize",     "trailer",    "past-csize",     "local-header"};

static_assert(REASON_NAMES.back() != nullptr, "a name for every reason");

const char* checksum_name(StreamKind kind) { return kind == StreamKind::png ? "adler" : "crc"; }

const char* reason_name(StreamKind kind, Reason reason) {
    return reason == Reason::checksum ? checksum_name(kind)
                                      : REASON_NAMES[static_cast<std::size_t>(reason)];
}

// The decoder's fault text as one word: its spaces as '-'. The stream that went on past its
// recorded size ran into the end of the input that size makes; past-csize says that already.
// The reasons separated by commas, then the fault's word, each between quote.
void print_reason_words(std::FILE* lines, const StreamLine& line, const char* quote) {
    const LineReasons& why = line.why;
    const char* separator = "";
    for (std::size_t r = 0; r < REASON_NAMES.size(); ++r) {
        const auto reason = static_cast<Reason>(r);
        if (!has_reason(why, reason)) continue;
        std::fprintf(lines, "%s%s%s%s", separator, quote, reason_name(line.kind, reason), quote);
        separator = ",";
    }
    if (why.fault == 0 || has_reason(why, Reason::past_csize)) return;
    std::fprintf(lines, "%s%s", separator, quote);
    for (const char* c = inflate::fault_text(why.fault, why.invalid_symbol); *c != '\0'; ++c)
        std::fputc(*c == ' ' ? '-' : *c, lines);
    std::fputs(quote, lines);
}

bool has_why(const StreamLine& line) {
    return line.check == StreamCheck::bad || line.check == StreamCheck::fault;
}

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

// " why=crc,size r.crc=... r.size=... d.crc=...", or with a fault " why=<fault> fault.at=...
// fault.block=...": after every field of today's line, so that none moves.
void print_why(std::FILE* lines, const StreamLine& line) {
    const LineReasons& why = line.why;
    std::fputs(" why=", lines);
    print_reason_words(lines, line, "");
    if (why.fault != 0)
        std::fprintf(lines, " fault.at=%08llX fault.block=%u",
                     static_cast<unsigned long long>(why.fault_at),
                     static_cast<unsigned>(why.fault_block));
    if (why.flip_mask != 0)
        std::fprintf(lines, " flip=%08llX.%d", static_cast<unsigned long long>(why.flip_at),
                     std::countr_zero(why.flip_mask));
    if (!why.record_read) return;
    const ContainerRecord& record = why.record;
    const char* const checksum = checksum_name(line.kind);
    if (record.checksum_recorded)
        std::fprintf(lines, " r.%s=%08X", checksum, static_cast<unsigned>(record.checksum));
    if (record.size_recorded)
        std::fprintf(lines, " r.size=%llu", static_cast<unsigned long long>(record.size));
    if (record.coded_size_recorded)
        std::fprintf(lines, " r.csize=%llu", static_cast<unsigned long long>(record.coded_size));
    if (record.checksum_recorded && line.check == StreamCheck::bad)
        std::fprintf(lines, " d.%s=%08X", checksum, static_cast<unsigned>(why.decoded_checksum));
}

// The same as keys: "why" a list of the same words, "fault" the decoder's text, numbers in
// decimal.
void print_why_json(std::FILE* lines, const StreamLine& line) {
    const LineReasons& why = line.why;
    std::fputs(",\"why\":[", lines);
    print_reason_words(lines, line, "\"");
    std::fputc(']', lines);
    if (why.fault != 0) {
        std::fputs(",\"fault\":", lines);
        const char* const text = inflate::fault_text(why.fault, why.invalid_symbol);
        print_json_string(lines, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
        std::fprintf(lines, ",\"fault_at\":%llu,\"fault_block\":%u",
                     static_cast<unsigned long long>(why.fault_at),
                     static_cast<unsigned>(why.fault_block));
    }
    if (why.flip_mask != 0)
        std::fprintf(lines, ",\"flip_at\":%llu,\"flip_bit\":%d",
                     static_cast<unsigned long long>(why.flip_at), std::countr_zero(why.flip_mask));
    if (!why.record_read) return;
    const ContainerRecord& record = why.record;
    const char* const checksum = checksum_name(line.kind);
    if (record.checksum_recorded)
        std::fprintf(lines, ",\"recorded_%s\":%u", checksum,
                     static_cast<unsigned>(record.checksum));
    if (record.size_recorded)
        std::fprintf(lines, ",\"recorded_size\":%llu",
                     static_cast<unsigned long long>(record.size));
    if (record.coded_size_recorded)
        std::fprintf(lines, ",\"recorded_csize\":%llu",
                     static_cast<unsigned long long>(record.coded_size));
    if (record.checksum_recorded && line.check == StreamCheck::bad)
        std::fprintf(lines, ",\"decoded_%s\":%u", checksum,
                     static_cast<unsigned>(why.decoded_checksum));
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
    if (has_why(line)) print_why(lines, line);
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
    if (has_why(line)) print_why_json(lines, line);
    std::fputs("}\n", lines);
}

}  // namespace scan
