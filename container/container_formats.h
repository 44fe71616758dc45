// The containers that carry DEFLATE streams, read from bytes in memory: gzip members
// (RFC 1952), RFC 1950 streams, zip local file headers and data descriptors, PNG
// chunks. Nothing here reads a file; the scanner and the tests hand over the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace container {

std::uint16_t little_endian_16(const std::uint8_t* bytes);
std::uint32_t little_endian_32(const std::uint8_t* bytes);
std::uint32_t big_endian_32(const std::uint8_t* bytes);

// gzip: a 10-byte fixed header, the optional fields that FLG announces, and after the
// stream an 8-byte trailer.
inline constexpr std::uint8_t GZIP_ID1 = 0x1F;
inline constexpr std::uint8_t GZIP_ID2 = 0x8B;
inline constexpr std::size_t GZIP_TRAILER_SIZE = 8;
// FLG's bits that change where the header's fields lie, and those RFC 1952 reserves.
inline constexpr std::uint8_t GZIP_FHCRC = 0x02;
inline constexpr std::uint8_t GZIP_FEXTRA = 0x04;
inline constexpr std::uint8_t GZIP_FNAME = 0x08;
inline constexpr std::uint8_t GZIP_FCOMMENT = 0x10;
inline constexpr std::uint8_t GZIP_RESERVED_FLAGS = 0xE0;

struct GzipHeader {
    std::size_t size;         // every header byte, so the stream starts here
    std::size_t name_offset;  // FNAME without its zero byte; name_length 0 when absent
    std::size_t name_length;
    bool crc_matches;  // FHCRC absent, or the CRC of the bytes before it
    // XFL and OS values that RFC 1952 defines, and an extra field made of whole subfields:
    // with the magic and the reserved flags, noise passes this once in some 190 GB.
    bool sound;
    bool xfl_listed;
    bool os_listed;
    bool extra_whole;  // FEXTRA absent, or its field made of whole subfields
};

// The header at the start of bytes: magic, method 8, reserved flags zero and every optional
// field complete within bytes. Nothing otherwise.
std::optional<GzipHeader> parse_gzip_header(std::span<const std::uint8_t> bytes);

// The header at the start of bytes read as if its FLG were flags, whatever bytes[3] holds
// (a header CRC still covers the bytes as they are): magic, method 8 and every optional
// field that flags announce complete within bytes. Reserved bits of flags are not read.
std::optional<GzipHeader> parse_gzip_header(std::span<const std::uint8_t> bytes,
                                            std::uint8_t flags);

struct GzipTrailer {
    std::uint32_t crc32;
    std::uint32_t isize;  // size modulo 2^32
};

GzipTrailer gzip_trailer(const std::uint8_t* bytes);

// What a writer puts around a stream: a gzip header with no optional field, no time, XFL 0
// and OS unknown; the trailer of data with this CRC-32 and size; an RFC 1950 header for a
// window of 32 KiB at the default level; the trailer of data with this Adler-32.
inline constexpr std::size_t GZIP_PLAIN_HEADER_SIZE = 10;
std::array<std::uint8_t, GZIP_PLAIN_HEADER_SIZE> plain_gzip_header();
std::array<std::uint8_t, GZIP_TRAILER_SIZE> gzip_trailer_bytes(std::uint32_t crc32,
                                                               std::uint64_t size);

// RFC 1950: CMF and FLG, then the stream, then the Adler-32 of the data, most significant first.
inline constexpr std::size_t RFC1950_HEADER_SIZE = 2;
inline constexpr std::size_t RFC1950_TRAILER_SIZE = 4;

// Method 8, a window of at most 32 KiB (CINFO 7), a matching check value, and no preset
// dictionary (FDICT, bit 5 of FLG).
constexpr bool is_rfc1950_header(std::uint8_t cmf, std::uint8_t flg) {
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (flg & 0x20) == 0 &&
           (cmf * 256u + flg) % 31 == 0;
}

std::array<std::uint8_t, 2> plain_rfc1950_header();
std::array<std::uint8_t, 4> rfc1950_trailer_bytes(std::uint32_t adler32);

// zip: a local file header, the entry's data, and, with flag bit 3, a data descriptor.
inline constexpr std::uint8_t ZIP_SIGNATURE[4] = {0x50, 0x4B, 0x03, 0x04};
inline constexpr std::size_t ZIP_LOCAL_FIXED_SIZE = 30;  // then the name and the extra field

struct ZipLocalHeader {
    std::size_t size;   // 30 + name + extra field: the data start here
    bool sizes_follow;  // flag bit 3: the checksum and sizes are in a data descriptor
    bool zip64;         // sizes in a zip64 extra field, and 8-byte sizes in the descriptor
    std::uint32_t crc32;
    std::uint64_t compressed_size;
    std::uint64_t uncompressed_size;
    std::size_t name_offset;
    std::size_t name_length;
};

// The local header at the start of bytes, of an entry with method 8 that is not encrypted,
// complete within bytes. Nothing otherwise.
std::optional<ZipLocalHeader> parse_zip_local_header(std::span<const std::uint8_t> bytes);

// Whether the header's own fields are those of a real entry: a version needed that the zip
// format has defined, no flag that it reserves, and a name. With the signature and the
// method, noise passes this once in far more than 10^14 bytes.
bool is_sound_zip_header(std::span<const std::uint8_t> bytes, const ZipLocalHeader& header);

// The central directory near a zip's end: one record for each entry, then the record that
// ends the directory, which says where the directory starts counted from the archive's start.
inline constexpr std::uint8_t ZIP_CENTRAL_SIGNATURE[4] = {0x50, 0x4B, 0x01, 0x02};
inline constexpr std::uint8_t ZIP_END_SIGNATURE[4] = {0x50, 0x4B, 0x05, 0x06};
inline constexpr std::size_t ZIP_CENTRAL_FIXED_SIZE = 46;
inline constexpr std::size_t ZIP_END_FIXED_SIZE = 22;

struct ZipCentralRecord {
    std::size_t size;  // 46 + name + extra field + comment: the next record starts there
    bool deflated;     // method 8 and not encrypted
    bool zip64;        // a size or the offset is left to a zip64 extra field
    std::uint32_t crc32;
    std::uint64_t compressed_size;
    std::uint64_t uncompressed_size;
    std::uint64_t local_offset;  // of the entry's local header, from the archive's start
    std::size_t name_length;     // the name follows the fixed fields
    std::size_t extra_length;
};

// The directory's record at the start of bytes, from its fixed fields alone.
std::optional<ZipCentralRecord> parse_zip_central_record(std::span<const std::uint8_t> bytes);

struct ZipDirectoryEnd {
    std::uint64_t directory_size;
    std::uint64_t directory_offset;  // from the archive's start
};

// The record that ends the directory at the start of bytes; nothing where it leaves its
// fields to zip64 records.
std::optional<ZipDirectoryEnd> parse_zip_directory_end(std::span<const std::uint8_t> bytes);

struct ZipDescriptor {
    std::uint32_t crc32;
    std::uint64_t compressed_size;
    std::uint64_t uncompressed_size;
    std::size_t size;  // bytes it takes, its optional signature included
};

inline constexpr std::size_t ZIP_DESCRIPTOR_MAX_SIZE = 24;

// The descriptor at the start of bytes, read with its signature when the first four bytes
// are one (with_signature) or without. A CRC-32 can equal the signature, so a reader tries
// both readings. Nothing when bytes are too short for the reading.
std::optional<ZipDescriptor> zip_descriptor(std::span<const std::uint8_t> bytes, bool zip64,
                                            bool with_signature);

// PNG: an 8-byte signature, then chunks of a 4-byte length, a 4-byte type, the data and a
// 4-byte CRC.
inline constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::size_t PNG_CHUNK_HEADER_SIZE = 8;
inline constexpr std::size_t PNG_CHUNK_CRC_SIZE = 4;
inline constexpr std::uint32_t PNG_IDAT = 0x49444154;  // "IDAT"
inline constexpr std::uint32_t PNG_IEND = 0x49454E44;  // "IEND"

struct PngChunk {
    std::uint32_t length;
    std::uint32_t type;
};

// The chunk header in the 8 bytes given: a length below 2^31 and a type of four letters.
std::optional<PngChunk> png_chunk_header(const std::uint8_t* bytes);

inline constexpr std::uint32_t PNG_IHDR = 0x49484452;  // "IHDR"
inline constexpr std::size_t PNG_IHDR_SIZE = 13;
// The signature, then IHDR's header, data and CRC.
inline constexpr std::size_t PNG_HEAD_SIZE =
    sizeof PNG_SIGNATURE + PNG_CHUNK_HEADER_SIZE + PNG_IHDR_SIZE + PNG_CHUNK_CRC_SIZE;

// Whether bytes, PNG_HEAD_SIZE of them, are a PNG signature and an IHDR chunk whose CRC
// matches: a PNG file begins there, whatever its image data hold.
bool is_png_head(const std::uint8_t* bytes);

// The bytes that the image data decode to: the filtered scanlines, each a filter byte and its
// pixels' bytes, of the whole image or, interlaced (Adam7), of each of the seven passes' sub-
// images that hold pixels. From the IHDR chunk's data; nothing for values that PNG does not
// allow (a width or height of 0 or above 2^31 - 1, a bit depth that the color type does not
// take, a compression or filter method other than 0, an interlace method above 1) or a size
// that does not fit 64 bits.
std::optional<std::uint64_t> png_decoded_size(
    std::span<const std::uint8_t, PNG_IHDR_SIZE> ihdr_data);

}  // namespace container
