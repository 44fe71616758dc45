// The container's own lines in a listing: what a gzip member, an RFC 1950 stream, a zip entry
// or a PNG file records around its stream, and what the decoded data make of its checks. Each
// is a plain record first, from which the text line (and any other rendering) is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "container/container_head.h"
#include "listing/listing_lines.h"

namespace listing {

enum class ContainerLineKind : std::uint8_t {
    GZIP_HEADER,      // fields: method, FLG, MTIME, XFL, OS
    GZIP_EXTRA,       // fields: XLEN
    GZIP_NAME,        // text: the name without its zero byte
    GZIP_COMMENT,     // text: the comment without its zero byte
    GZIP_HEADER_CRC,  // fields: the CRC16 recorded, 1 when it matches the header's bytes
    RFC1950_HEADER,   // fields: CMF, FLG
    ZIP_HEADER,       // fields: version needed, flags, method, time, date, extra field length;
                      // record: the CRC-32 and sizes as the header holds them
    ZIP_NAME,         // text: the name
    PNG_SIGNATURE,    // nothing more
    PNG_CHUNK,        // chunk: a chunk's head; fields, of IHDR: width, height, bit depth,
                      // colour type, interlace method
    PNG_CHUNK_CRC,    // chunk: an image data chunk's CRC, judged once its data were read
    TRAILER,          // record, facts, verdict; fields[0] 1 for a zip descriptor's signature
    TRAILER_MISSING,  // the input ends before the trailer
    PNG_IMAGE_DATA,   // fields: image data chunks, of them failing their CRC; record.size
                      // and verdict.size: IHDR's size against the decoded one
};

enum class ChunkCrc : std::uint8_t { ok, fails, unread };

struct PngChunkFacts {
    std::uint32_t type;
    std::uint32_t length;
    ChunkCrc crc;
};

// One container line. position: the bit in the input where the line's field starts (a zip
// header's record, read back after the stream, has none: placed false). container names the
// word the line starts with; an RFC 1950 stream inside a PNG has its own (rfc1950).
struct ContainerLine {
    ContainerLineKind kind;
    container::ContainerKind container;
    bool placed;
    std::uint64_t position;
    std::uint32_t fields[6];
    std::span<const std::uint8_t> text;
    PngChunkFacts chunk;
    container::ContainerRecord record;
    container::StreamFacts facts;  // what decoding found
    container::RecordVerdict verdict;
};

// The word a container's lines start with: gzip, rfc1950, zip, png (as streamscan names them).
const char* container_word(container::ContainerKind kind);

// Appends the line of line to listing. Returns 0, or the error number of a failed write.
int write_container_line(ListingText& listing, const ContainerLine& line);

// The most head lines kept: a PNG's chunks before its image data beyond them are not listed.
inline constexpr std::size_t MAX_HEAD_LINES = 256;

// The lines of the head that head describes, read from bytes, its first byte at input offset
// offset, into lines: a gzip header's fields, an RFC 1950 header, a zip local header, a PNG's
// signature and its chunks before the image data, as far as bytes hold them. Returns how many.
std::size_t container_head_lines(const container::ContainerHead& head, std::uint64_t offset,
                                 std::span<const std::uint8_t> bytes,
                                 std::span<ContainerLine, MAX_HEAD_LINES> lines);

}  // namespace listing
