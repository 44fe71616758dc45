// The container lines: their records read from a container's head, and their text.
#include "listing/container_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "container/checksums.h"
#include "container/container_formats.h"
#include "deflate/bit_position.h"
#include "files/escaped_text.h"
#include "listing/decimal_text.h"
#include "listing/json_lines.h"

namespace listing {

namespace {

using container::ContainerKind;

// A name or comment is shown up to this many bytes, so that its escaped text fits a line.
constexpr std::size_t SHOWN_TEXT = 512;
// The escaped text of SHOWN_TEXT bytes, with 64 characters for the word, part, position and "...",
// must fit one line; raising SHOWN_TEXT has to keep this true.
static_assert(files::escaped_room(SHOWN_TEXT) + 64 < LONGEST_LINE);

// FLG's bits by name, lowest first (RFC 1952 section 2.3.1).
constexpr const char* GZIP_FLAG_NAMES[5] = {"FTEXT", "FHCRC", "FEXTRA", "FNAME", "FCOMMENT"};

// Every other member is zeroed, and the line is placed at the first bit of its byte: byte 10 gives
// position 80.
ContainerLine line_of(ContainerLineKind kind, ContainerKind container, std::uint64_t byte) {
    ContainerLine line{};
    line.kind = kind;
    line.container = container;
    line.placed = true;
    line.position = 8 * byte;
    return line;
}

// The text of a zero-ended field from at, without its zero byte (bytes hold it whole).
std::span<const std::uint8_t> string_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Without a zero byte after at, zero is bytes.end() and the span runs to the end of bytes.
    const auto zero = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), 0);
    return bytes.subspan(at, static_cast<std::size_t>(zero - bytes.begin()) - at);
}

// Lines follow the header's order: the fixed ten bytes, then the extra field, name, comment and
// header CRC, each only when FLG has its bit. Nothing is listed when parse_gzip_header rejects
// bytes.
std::size_t gzip_lines(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                       std::span<ContainerLine, MAX_HEAD_LINES> lines) {
    const std::optional<container::GzipHeader> header = container::parse_gzip_header(bytes);
    if (!header) return 0;
    const std::uint8_t flags = bytes[3];
    std::size_t count = 0;
    ContainerLine& fixed = lines[count++] =
        line_of(ContainerLineKind::GZIP_HEADER, ContainerKind::gzip, offset);
    // Kept in the order put_body reads f[0] to f[4]: CM at byte 2, FLG, MTIME little-endian at
    // bytes 4 to 7, XFL at 8 and OS at 9.
    const std::uint32_t fields[] = {bytes[2], flags, container::little_endian_32(&bytes[4]),
                                    bytes[8], bytes[9]};
    std::copy(std::begin(fields), std::end(fields), fixed.fields);
    // The optional fields start after the ten fixed bytes.
    std::size_t at = 10;
    if ((flags & container::GZIP_FEXTRA) != 0) {
        ContainerLine& extra = lines[count++] =
            line_of(ContainerLineKind::GZIP_EXTRA, ContainerKind::gzip, offset + at);
        extra.fields[0] = container::little_endian_16(&bytes[at]);
        // Skips the two XLEN bytes and XLEN bytes of data: XLEN 6 moves at from 10 to 18.
        at += 2 + extra.fields[0];
    }
    // The name comes before the comment, so the name's end gives the comment's start.
    for (const auto& [flag, kind] :
         {std::pair{container::GZIP_FNAME, ContainerLineKind::GZIP_NAME},
          std::pair{container::GZIP_FCOMMENT, ContainerLineKind::GZIP_COMMENT}}) {
        if ((flags & flag) == 0) continue;
        ContainerLine& text = lines[count++] = line_of(kind, ContainerKind::gzip, offset + at);
        text.text = string_at(bytes, at);
        // The extra 1 steps over the zero byte that ends the field.
        at += text.text.size() + 1;
    }
    if ((flags & container::GZIP_FHCRC) != 0) {
        ContainerLine& crc = lines[count++] =
            line_of(ContainerLineKind::GZIP_HEADER_CRC, ContainerKind::gzip, offset + at);
        crc.fields[0] = container::little_endian_16(&bytes[at]);
        // The verdict comes from parse_gzip_header; put_body shows it as check=ok or
        // check=differs.
        crc.fields[1] = header->crc_matches;
    }
    return count;
}

// An accepted header always gives two lines, the fixed fields and the name.
std::size_t zip_lines(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                      std::span<ContainerLine, MAX_HEAD_LINES> lines) {
    const std::optional<container::ZipLocalHeader> header =
        container::parse_zip_local_header(bytes);
    if (!header) return 0;
    ContainerLine& fixed = lines[0] =
        line_of(ContainerLineKind::ZIP_HEADER, ContainerKind::zip, offset);
    // Version needed at 4, flags at 6, method at 8, time at 10, date at 12; the extra field's
    // length at 28.
    for (std::size_t i = 0; i < 5; ++i)
        fixed.fields[i] = container::little_endian_16(&bytes[4 + 2 * i]);
    // The extra field's length sits at byte 28, after the CRC, the sizes and the name's length,
    // which the loop above does not reach.
    fixed.fields[5] = container::little_endian_16(&bytes[28]);
    // These are the values the local header records; the trailer line later holds what decoding
    // found against them.
    fixed.record.checksum = header->crc32;
    fixed.record.coded_size = header->compressed_size;
    fixed.record.size = header->uncompressed_size;
    ContainerLine& name = lines[1] =
        line_of(ContainerLineKind::ZIP_NAME, ContainerKind::zip, offset + header->name_offset);
    // The name is not zero-ended: its length comes from the header, so any byte values are kept.
    name.text = bytes.subspan(header->name_offset, header->name_length);
    return 2;
}

// The signature and the chunks before the first image data chunk, as far as bytes hold their
// heads; a chunk's CRC is checked where bytes hold it whole.
std::size_t png_lines(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                      std::span<ContainerLine, MAX_HEAD_LINES> lines) {
    std::size_t count = 0;
    // The signature line is always written, so at least one line is returned.
    lines[count++] = line_of(ContainerLineKind::PNG_SIGNATURE, ContainerKind::png, offset);
    // Stops once the lines are full or bytes no longer hold a whole chunk head at at.
    for (std::size_t at = sizeof container::PNG_SIGNATURE;
         count < MAX_HEAD_LINES && at + container::PNG_CHUNK_HEADER_SIZE <= bytes.size();) {
        const std::optional<container::PngChunk> chunk = container::png_chunk_header(&bytes[at]);
        // Listing ends at the first image data chunk, or at a head that png_chunk_header rejects.
        if (!chunk || chunk->type == container::PNG_IDAT) break;
        ContainerLine& line = lines[count++] =
            line_of(ContainerLineKind::PNG_CHUNK, ContainerKind::png, offset + at);
        // The length is widened before the sum, so a length near 2^32 cannot wrap in 32 bits.
        const std::size_t whole = container::PNG_CHUNK_HEADER_SIZE + std::size_t{chunk->length} +
                                  container::PNG_CHUNK_CRC_SIZE;
        line.chunk = {chunk->type, chunk->length, ChunkCrc::unread};
        // The CRC is only checked when bytes hold the chunk through its CRC; otherwise it stays
        // unread.
        if (bytes.size() - at >= whole) {
            // The CRC covers the four type bytes after the length, and the data; the length itself
            // is left out.
            const std::span<const std::uint8_t> covered = bytes.subspan(at + 4, 4 + chunk->length);
            const bool matches =
                container::crc32(covered) == container::big_endian_32(&bytes[at + whole - 4]);
            line.chunk.crc = matches ? ChunkCrc::ok : ChunkCrc::fails;
        }
        // IHDR's fields are read only when the whole chunk is in bytes and has IHDR's size. They
        // are width at 0, height at 4, depth at 8, colour at 9 and interlace at 12, passing over
        // the bytes at 10 and 11.
        if (chunk->type == container::PNG_IHDR && chunk->length == container::PNG_IHDR_SIZE &&
            line.chunk.crc != ChunkCrc::unread) {
            const std::uint8_t* const data = &bytes[at + container::PNG_CHUNK_HEADER_SIZE];
            const std::uint32_t fields[] = {container::big_endian_32(data),
                                            container::big_endian_32(data + 4), data[8], data[9],
                                            data[12]};
            std::copy(std::begin(fields), std::end(fields), line.fields);
        }
        // Jumps over the whole chunk; the loop condition then decides whether the next head is in
        // bytes.
        at += whole;
    }
    return count;
}

// " name=0x" and value in digits hexadecimal digits, lower case.
char* put_hex(char* at, const char* name, std::uint32_t value, int digits) {
    // Pads to digits with zeros: value 0x1f with digits 8 gives " crc32=0x0000001f". Returns at
    // moved past what sprintf wrote.
    return at + std::sprintf(at, " %s=0x%0*x", name, digits, static_cast<unsigned>(value));
}

// " name=" and value in decimal, with no padding.
char* put_number(char* at, const char* name, std::uint64_t value) {
    *at++ = ' ';
    at = put_text(at, name);
    *at++ = '=';
    return put_decimal(at, value);
}

// Any verdict other than differs is shown as "ok".
const char* verdict_word(container::Verdict verdict) {
    return verdict == container::Verdict::differs ? "differs" : "ok";
}

// A chunk type's four letters.
char* put_chunk_type(char* at, std::uint32_t type) {
    // Bytes are taken from the top one down, so the letters come out in the order they stand in
    // the input.
    for (int shift = 24; shift >= 0; shift -= 8)
        *at++ = static_cast<char>(type >> shift);
    return at;
}

// unread, and any value outside the enum, falls out of the switch to "unread".
const char* chunk_crc_word(ChunkCrc crc) {
    switch (crc) {
    case ChunkCrc::ok:
        return "ok";
    case ChunkCrc::fails:
        return "fails";
    case ChunkCrc::unread:
        break;
    }
    return "unread";
}

// The checks of a trailer or record: the recorded values, what decoding found, and each
// field's verdict, for the fields the container records.
char* put_checks(char* at, const ContainerLine& line) {
    // An RFC 1950 stream checks with Adler-32; every other container checks with CRC-32.
    const bool adler = line.container == ContainerKind::rfc1950;
    const char* const sum = adler ? "adler32" : "crc32";
    const container::ContainerRecord& record = line.record;
    // Holds names built from the sum's word, such as "decoded-adler32".
    char name[32];
    // The recorded values come first, then what decoding found, then the verdicts. The sizes
    // appear only where the container records them, so a gzip trailer with a size shows size but
    // never csize.
    at = put_hex(at, sum, record.checksum, 8);
    if (record.coded_size_recorded) at = put_number(at, "csize", record.coded_size);
    if (record.size_recorded) at = put_number(at, "size", record.size);
    std::snprintf(name, sizeof name, "decoded-%s", sum);
    at = put_hex(at, name, line.facts.checksum, 8);
    if (record.coded_size_recorded) at = put_number(at, "decoded-csize", line.facts.coded_size);
    if (record.size_recorded) at = put_number(at, "decoded-size", line.facts.size);
    // This name carries its own leading space and trailing '=', unlike the names passed to
    // put_hex.
    std::snprintf(name, sizeof name, " %s-check=", sum);
    at = put_text(put_text(at, name), verdict_word(line.verdict.checksum));
    if (record.coded_size_recorded)
        at = put_text(put_text(at, " csize-check="), verdict_word(line.verdict.coded_size));
    if (record.size_recorded)
        at = put_text(put_text(at, " size-check="), verdict_word(line.verdict.size));
    return at;
}

// The line's text after its word and position.
char* put_body(char* at, const ContainerLine& line) {
    const std::uint32_t* const f = line.fields;
    switch (line.kind) {
    case ContainerLineKind::GZIP_HEADER: {
        at = put_number(at, "method", f[0]);
        at = put_text(at, " flags=");
        // Only FLG's five named bits are shown; higher bits are left out both of "none" and of the
        // list.
        if ((f[1] & 0x1F) == 0) at = put_text(at, "none");
        // named counts the flags written so far, so that a comma separates them: FLG 0x0A gives
        // "flags=FHCRC,FNAME".
        for (unsigned bit = 0, named = 0; bit < 5; ++bit) {
            if ((f[1] & (1u << bit)) == 0) continue;
            if (named++ != 0) *at++ = ',';
            at = put_text(at, GZIP_FLAG_NAMES[bit]);
        }
        at = put_number(at, "mtime", f[2]);
        at = put_number(at, "xfl", f[3]);
        return put_number(at, "os", f[4]);
    }
    case ContainerLineKind::GZIP_EXTRA:
        return put_number(at, "length", f[0]);
    case ContainerLineKind::GZIP_NAME:
    case ContainerLineKind::GZIP_COMMENT:
    case ContainerLineKind::ZIP_NAME: {
        *at++ = ' ';
        // At most SHOWN_TEXT bytes are escaped into room sized for them; "..." marks a text that
        // was cut.
        const std::span<const std::uint8_t> shown =
            line.text.first(std::min(line.text.size(), SHOWN_TEXT));
        at += files::escaped_text(shown, files::EscapeForm::field,
                                  std::span(at, files::escaped_room(SHOWN_TEXT)));
        return shown.size() < line.text.size() ? put_text(at, "...") : at;
    }
    case ContainerLineKind::GZIP_HEADER_CRC:
        at = put_hex(at, "crc16", f[0], 4);
        return put_text(at, f[1] != 0 ? " check=ok" : " check=differs");
    // CMF 0x78 gives method 8 and window 1 << (7 + 8) = 32768.
    case ContainerLineKind::RFC1950_HEADER:
        // CMF: method in bits 0-3, log2 of the window less 8 in 4-7; FLG: the level in 6-7.
        at = put_hex(at, "cmf", f[0], 2);
        at = put_hex(at, "flg", f[1], 2);
        at = put_number(at, "method", f[0] & 0x0F);
        at = put_number(at, "window", std::uint32_t{1} << ((f[0] >> 4) + 8));
        return put_number(at, "level", f[1] >> 6);
    case ContainerLineKind::ZIP_HEADER:
        at = put_number(at, "version", f[0]);
        at = put_hex(at, "flags", f[1], 4);
        at = put_number(at, "method", f[2]);
        at = put_hex(at, "time", f[3], 4);
        at = put_hex(at, "date", f[4], 4);
        // The CRC-32 and sizes come from the record, which zip_lines filled from the local header.
        at = put_hex(at, "crc32", line.record.checksum, 8);
        at = put_number(at, "csize", line.record.coded_size);
        at = put_number(at, "size", line.record.size);
        return put_number(at, "extra", f[5]);
    case ContainerLineKind::PNG_SIGNATURE:
        return at;
    case ContainerLineKind::PNG_CHUNK:
        *at++ = ' ';
        at = put_chunk_type(at, line.chunk.type);
        at = put_number(at, "length", line.chunk.length);
        // An image data chunk's CRC is judged later, on its own PNG_CHUNK_CRC line, so it is not
        // shown here.
        if (line.chunk.type != container::PNG_IDAT)
            at = put_text(put_text(at, " crc="), chunk_crc_word(line.chunk.crc));
        // This matches png_lines, which reads IHDR's fields only when its CRC was read.
        if (line.chunk.type == container::PNG_IHDR && line.chunk.crc != ChunkCrc::unread) {
            at = put_number(at, "width", f[0]);
            at = put_number(at, "height", f[1]);
            at = put_number(at, "depth", f[2]);
            at = put_number(at, "color", f[3]);
            at = put_number(at, "interlace", f[4]);
        }
        return at;
    case ContainerLineKind::PNG_CHUNK_CRC:
        *at++ = ' ';
        at = put_chunk_type(at, line.chunk.type);
        return put_text(put_text(at, " crc="), chunk_crc_word(line.chunk.crc));
    case ContainerLineKind::TRAILER:
        // Only a placed zip trailer, a data descriptor, carries the signature field; a record read
        // back after the stream has none.
        if (line.container == ContainerKind::zip && line.placed)
            at = put_number(at, "signature", f[0]);
        return put_checks(at, line);
    case ContainerLineKind::TRAILER_MISSING:
        return put_text(at, " missing");
    case ContainerLineKind::PNG_IMAGE_DATA:
        at = put_number(at, "chunks", f[0]);
        at = put_number(at, "crc-fails", f[1]);
        // Without a size from IHDR, only the chunk counts are shown.
        if (!line.record.size_recorded) return at;
        at = put_number(at, "size", line.record.size);
        at = put_number(at, "decoded-size", line.facts.size);
        return put_text(put_text(at, " size-check="), verdict_word(line.verdict.size));
    }
    // Reached only by a kind outside the enum, which gets no body.
    return at;
}

// The name after the word: what part of the container the line is about.
const char* part_name(const ContainerLine& line) {
    switch (line.kind) {
    case ContainerLineKind::GZIP_HEADER:
    case ContainerLineKind::RFC1950_HEADER:
    case ContainerLineKind::ZIP_HEADER:
        return "header";
    case ContainerLineKind::GZIP_EXTRA:
        return "extra";
    case ContainerLineKind::GZIP_NAME:
    case ContainerLineKind::ZIP_NAME:
        return "name";
    case ContainerLineKind::GZIP_COMMENT:
        return "comment";
    case ContainerLineKind::GZIP_HEADER_CRC:
        return "header-crc";
    case ContainerLineKind::PNG_SIGNATURE:
        return "signature";
    case ContainerLineKind::PNG_CHUNK:
        return "chunk";
    case ContainerLineKind::PNG_CHUNK_CRC:
        return "chunk-end";
    case ContainerLineKind::TRAILER:
        if (line.container != ContainerKind::zip) return "trailer";
        // A zip trailer with a position is the data descriptor in the input. One without a
        // position is the local header's record, read back after the stream.
        return line.placed ? "descriptor" : "record";
    case ContainerLineKind::TRAILER_MISSING:
        return line.container == ContainerKind::zip ? "descriptor" : "trailer";
    case ContainerLineKind::PNG_IMAGE_DATA:
        return "image-data";
    }
    // Reached only by a kind outside the enum.
    return "?";
}

// A JSON name, value or text shows this many bytes at most, so that its escapes fit a line.
constexpr std::size_t SHOWN_JSON_TEXT = 320;
// The worst-case escape of SHOWN_JSON_TEXT bytes, with 128 bytes for the keys around it, must fit
// one line.
static_assert(LONGEST_JSON_BYTE * SHOWN_JSON_TEXT + 128 < LONGEST_LINE);

// The text line's "name=value" pairs from body as JSON fields of those names, values of
// decimal digits as numbers and the rest as strings; a word without "=" (missing) as true.
char* put_json_pairs(char* at, const char* body, const char* end) {
    // Words are split at spaces, so a value cannot hold a space. This is why names and comments
    // are written on their own in write_container_json.
    for (const char* word = body; word < end;) {
        while (word < end && *word == ' ')
            ++word;
        const char* const word_end = std::find(word, end, ' ');
        // Only trailing spaces leave an empty word, and they end the list.
        if (word == word_end) break;
        const char* const equals = std::find(word, word_end, '=');
        at = put_text(at, ",\"");
        at = std::copy(word, equals, at);
        at = put_text(at, "\":");
        // A word without '=' becomes true: " missing" gives "missing":true.
        if (equals == word_end) {
            at = put_text(at, "true");
        } else {
            const auto* const value = reinterpret_cast<const std::uint8_t*>(equals + 1);
            const auto length = static_cast<std::size_t>(word_end - equals - 1);
            // Only a non-empty run of decimal digits is a number. So "29" stays a number, while
            // "0x0000001f" or "ok" becomes a string, cut to SHOWN_JSON_TEXT bytes.
            const bool number =
                length > 0 && std::all_of(value, value + length,
                                          [](std::uint8_t c) { return c >= '0' && c <= '9'; });
            at = number ? std::copy(value, value + length, at)
                        : put_json_string(at, value, std::min(length, SHOWN_JSON_TEXT));
        }
        word = word_end;
    }
    return at;
}

// '{"kind":"container","container":"gzip","part":"header","position":P' and the line's
// fields: a name or comment as "text" (with "cut" when shown in part), a chunk's type as
// "type", the rest under their names in the text line.
int write_container_json(ListingText& listing, const ContainerLine& line) {
    char* at = open_json_object(open_line(listing), "container");
    at = put_text(at, ",\"container\":\"");
    at = put_text(at, container_word(line.container));
    at = put_text(at, "\",\"part\":\"");
    at = put_text(at, part_name(line));
    *at++ = '"';
    // A line with no position, such as a zip record read back, has no "position" key.
    if (line.placed) at = put_json_number(at, "position", line.position);
    char body[LONGEST_LINE];
    const char* from = body;
    switch (line.kind) {
    case ContainerLineKind::GZIP_NAME:
    case ContainerLineKind::GZIP_COMMENT:
    // A name or comment goes straight into "text" and skips put_body, since its bytes may hold
    // spaces or '=' that put_json_pairs would split.
    case ContainerLineKind::ZIP_NAME: {
        at = put_text(at, ",\"text\":");
        at = put_json_string(at, line.text.data(), std::min(line.text.size(), SHOWN_JSON_TEXT));
        if (line.text.size() > SHOWN_JSON_TEXT) at = put_text(at, ",\"cut\":true");
        close_line(listing, close_json_object(at));
        return listing.write_error;
    }
    case ContainerLineKind::PNG_CHUNK:
    case ContainerLineKind::PNG_CHUNK_CRC: {
        // The body starts " TYPE": four bytes of the input, whatever they are.
        std::uint8_t type[4];
        // Top byte first, as put_chunk_type writes it, so "type" holds the input's four bytes in
        // order.
        for (int k = 0; k < 4; ++k)
            type[k] = static_cast<std::uint8_t>(line.chunk.type >> (24 - 8 * k));
        at = put_text(at, ",\"type\":");
        at = put_json_string(at, type, sizeof type);
        // Skips the body's " TYPE" so that the type is not read again as a word without '='.
        from += 1 + sizeof type;
        break;
    }
    default:
        break;
    }
    // The body is the text line's own body, so the JSON keys are the text line's names.
    const char* const end = put_body(body, line);
    at = put_json_pairs(at, from, end);
    close_line(listing, close_json_object(at));
    return listing.write_error;
}

}  // namespace

const char* container_word(ContainerKind kind) { return container::container_kind_name(kind); }

int write_container_line(ListingText& listing, const ContainerLine& line) {
    // The JSON form is built whole by write_container_json; the rest of this builds the text line.
    if (listing.form == LineForm::JSON) return write_container_json(listing, line);
    char text[LONGEST_LINE];
    char* at = put_text(text, container_word(line.container));
    *at++ = ' ';
    at = put_text(at, part_name(line));
    // A line with no position goes straight from its part name to its body.
    if (line.placed) {
        *at++ = ' ';
        at = deflate::put_position(at, line.position);
    }
    at = put_body(at, line);
    return write_line(listing, text, static_cast<std::size_t>(at - text));
}

std::size_t container_head_lines(const container::ContainerHead& head, std::uint64_t offset,
                                 std::span<const std::uint8_t> bytes,
                                 std::span<ContainerLine, MAX_HEAD_LINES> lines) {
    switch (head.kind) {
    case ContainerKind::gzip:
        return gzip_lines(offset, bytes, lines);
    // An RFC 1950 header is its first two bytes, CMF and FLG, and always makes one line.
    case ContainerKind::rfc1950: {
        lines[0] = line_of(ContainerLineKind::RFC1950_HEADER, ContainerKind::rfc1950, offset);
        lines[0].fields[0] = bytes[0];
        lines[0].fields[1] = bytes[1];
        return 1;
    }
    case ContainerKind::zip:
        return zip_lines(offset, bytes, lines);
    case ContainerKind::png:
        return png_lines(offset, bytes, lines);
    }
    // Any kind outside these four gives no lines.
    return 0;
}

}  // namespace listing
