// The container that starts at a given byte, what its head says of the DEFLATE stream inside,
// and what it records after the stream: the facts a reader checks the decoded data against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace container {

enum class ContainerKind : std::uint8_t { gzip, rfc1950, zip, png };

// "gzip", "rfc1950" (an RFC 1950 stream, as streamscan calls it), "zip", "png".
const char* container_kind_name(ContainerKind kind);

struct ContainerHead {
    ContainerKind kind;
    // From the head's first byte: where the raw DEFLATE stream starts; for PNG, where the
    // first chunk after IHDR starts (the image data's RFC 1950 stream spans IDAT chunks).
    std::uint64_t stream_start;
    // A zip header's CRC-32, unless a data descriptor follows; gzip's is in the trailer.
    bool crc32_recorded;
    std::uint32_t crc32;
    // The decoded size: a zip header's uncompressed size, or a PNG's from its IHDR chunk.
    bool size_recorded;
    std::uint64_t size;
    bool coded_size_recorded;  // a zip header's compressed size
    std::uint64_t coded_size;
    bool sizes_follow;  // zip flag bit 3: CRC and sizes in a data descriptor after the data
    bool zip64;

    friend bool operator==(const ContainerHead&, const ContainerHead&) = default;
};

// The container whose head starts at bytes[0], complete within bytes: a gzip member header
// whose header CRC, if it has one, matches; an RFC 1950 header; a zip local header of a
// DEFLATE entry that is_sound_zip_header accepts; a PNG signature and an IHDR chunk whose
// CRC matches. Nothing otherwise.
std::optional<ContainerHead> read_container_head(std::span<const std::uint8_t> bytes);

// The checksum a container records of the decoded data: CRC-32 for gzip and zip, Adler-32 for
// an RFC 1950 stream and a PNG's image data (the RFC 1950 stream they are).
enum class ChecksumKind : std::uint8_t { crc32, adler32 };
ChecksumKind checksum_kind(ContainerKind kind);

// What a container records of the decoded data, from its head and the bytes after the
// stream's last byte.
struct ContainerRecord {
    // CRC-32 for gzip and zip, Adler-32 for an RFC 1950 stream. A PNG records its image
    // data's Adler-32 inside them: read that as the RFC 1950 stream it is.
    bool checksum_recorded;
    std::uint32_t checksum;
    bool size_recorded;
    std::uint64_t size;
    bool size_modulo_2_32;  // gzip's ISIZE
    bool coded_size_recorded;
    std::uint64_t coded_size;
    std::size_t trailer_size;  // bytes the record takes after the stream
};

// A zip data descriptor may start with a signature, and a CRC-32 may equal the signature, so
// it has two readings; every other record has one, read as `plain`.
enum class RecordReading : std::uint8_t { plain, with_signature };

// The record of the container that head describes, read from after_stream (the bytes from
// the stream's last byte on). Nothing when after_stream ends before the record or does not
// start with a descriptor's signature where the reading wants one.
std::optional<ContainerRecord> read_container_record(const ContainerHead& head,
                                                     std::span<const std::uint8_t> after_stream,
                                                     RecordReading reading);

// What a reader found: the checksum of the decoded data (CRC-32 or Adler-32, as the container
// records), its size and the raw stream's size in bytes.
struct StreamFacts {
    std::uint32_t checksum;
    std::uint64_t size;
    std::uint64_t coded_size;
};

enum class Verdict : std::uint8_t { not_recorded, matches, differs };

struct RecordVerdict {
    Verdict checksum;
    Verdict size;
    Verdict coded_size;

    friend bool operator==(const RecordVerdict&, const RecordVerdict&) = default;
};

RecordVerdict judge_record(const ContainerRecord& record, const StreamFacts& facts);

struct RecordCheck {
    ContainerRecord record;
    RecordVerdict verdict;
};

// The record read and judged in one step. Of a data descriptor's two readings the one that
// agrees on more fields wins, the signed one on a tie; nothing when after_stream holds neither.
std::optional<RecordCheck> check_container_record(const ContainerHead& head,
                                                  std::span<const std::uint8_t> after_stream,
                                                  const StreamFacts& facts);

}  // namespace container
