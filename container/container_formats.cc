// Header and trailer fields of gzip (RFC 1952 section 2.3), RFC 1950 streams (section 2.2), zip
// (its application note's local file header, data descriptor and zip64 extra field) and PNG;
// the two header bytes of RFC 1950 are checked in the header.
#include "container/container_formats.h"

#include <cstring>

#include "container/checksums.h"

namespace container {

namespace {

constexpr std::uint8_t CM_DEFLATE = 8;
constexpr std::size_t GZIP_FIXED_SIZE = 10;
// XFL: 2 for the slowest compression, 4 for the fastest, 0 for neither. OS: 0 to 13 are
// the systems RFC 1952 lists, 255 unknown.
constexpr std::uint8_t GZIP_OS_LAST_LISTED = 13;
constexpr std::uint8_t GZIP_OS_UNKNOWN = 255;
constexpr std::size_t GZIP_SUBFIELD_HEADER_SIZE = 4;

constexpr std::uint16_t ZIP_ENCRYPTED = 0x0001;
constexpr std::uint16_t ZIP_SIZES_FOLLOW = 0x0008;
// Flags that the zip format leaves unused or reserves, and strong encryption, which no
// DEFLATE data can be read through: bits 6 to 10, 12, 14 and 15.
constexpr std::uint16_t ZIP_UNUSED_FLAGS = 0xD7C0;
// 6.3 is the latest version the format has defined that a reader may need.
constexpr std::uint8_t ZIP_LATEST_VERSION = 63;
constexpr std::uint16_t ZIP_DEFLATE = 8;
constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;
constexpr std::uint32_t ZIP64_MARKER = 0xFFFFFFFF;
constexpr std::uint8_t ZIP_DESCRIPTOR_SIGNATURE[4] = {0x50, 0x4B, 0x07, 0x08};

constexpr std::uint32_t PNG_LARGEST_DIMENSION = 0x7FFFFFFF;
// The passes over an image: the first column and row of each, and the steps between its
// pixels. Without interlacing one pass takes every pixel; Adam7 takes seven.
struct ImagePass {
    std::uint32_t x, y, dx, dy;
};
constexpr ImagePass NO_INTERLACE[1] = {{0, 0, 1, 1}};
constexpr ImagePass ADAM7_PASSES[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

std::uint64_t little_endian_64(const std::uint8_t* bytes) {
    return std::uint64_t{little_endian_32(bytes)} | std::uint64_t{little_endian_32(bytes + 4)}
                                                        << 32;
}

bool is_letter(std::uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// Past the zero byte that ends the string at offset, or nothing when bytes end first.
std::optional<std::size_t> past_string(std::span<const std::uint8_t> bytes, std::size_t offset) {
    const void* const zero = std::memchr(bytes.data() + offset, 0, bytes.size() - offset);
    if (zero == nullptr) return std::nullopt;
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes.data()) + 1;
}

// Whether the extra field is a run of whole subfields, each SI1, SI2, a length and data.
bool whole_subfields(std::span<const std::uint8_t> extra) {
    std::size_t at = 0;
    while (at + GZIP_SUBFIELD_HEADER_SIZE <= extra.size())
        at += GZIP_SUBFIELD_HEADER_SIZE + little_endian_16(&extra[at + 2]);
    return at == extra.size();
}

// The sizes of a zip64 extra field, which replace those of the fixed header marked 0xFFFFFFFF,
// uncompressed first. False when the extra field holds none or is cut short.
bool read_zip64_sizes(std::span<const std::uint8_t> extra, ZipLocalHeader& header) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t id = little_endian_16(&extra[at]);
        const std::size_t size = little_endian_16(&extra[at + 2]);
        if (at + 4 + size > extra.size()) return false;
        if (id == ZIP64_EXTRA_ID) {
            std::size_t field = at + 4;
            for (std::uint64_t* value : {&header.uncompressed_size, &header.compressed_size}) {
                if (*value != ZIP64_MARKER) continue;
                if (field + 8 > at + 4 + size) return false;
                *value = little_endian_64(&extra[field]);
                field += 8;
            }
            return true;
        }
        at += 4 + size;
    }
    return false;
}

// The bits of one pixel for a color type and bit depth that PNG allows, 0 otherwise: gray 0,
// color 2, palette 3, gray and alpha 4, color and alpha 6.
std::uint32_t png_pixel_bits(std::uint8_t color_type, std::uint8_t depth) {
    const bool deep = depth == 8 || depth == 16;
    const bool shallow = depth == 1 || depth == 2 || depth == 4;
    switch (color_type) {
    case 0:
        return deep || shallow ? depth : 0;
    case 2:
        return deep ? 3u * depth : 0;
    case 3:
        return shallow || depth == 8 ? depth : 0;
    case 4:
        return deep ? 2u * depth : 0;
    case 6:
        return deep ? 4u * depth : 0;
    default:
        return 0;
    }
}

// The filtered scanlines of a width x height image, added to total; false when the sum
// passes 2^64 - 1. An empty pass of Adam7 adds nothing, not even filter bytes.
bool add_scanlines(std::uint64_t width, std::uint64_t height, std::uint32_t pixel_bits,
                   std::uint64_t& total) {
    if (width == 0 || height == 0) return true;
    const std::uint64_t row = 1 + (width * pixel_bits + 7) / 8;  // below 2^38
    if (height > (UINT64_MAX - total) / row) return false;
    total += height * row;
    return true;
}

}  // namespace

std::uint16_t little_endian_16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t little_endian_32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

std::uint32_t big_endian_32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

std::optional<GzipHeader> parse_gzip_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < GZIP_FIXED_SIZE || (bytes[3] & GZIP_RESERVED_FLAGS) != 0)
        return std::nullopt;
    return parse_gzip_header(bytes, bytes[3]);
}

std::optional<GzipHeader> parse_gzip_header(std::span<const std::uint8_t> bytes,
                                            std::uint8_t flags) {
    if (bytes.size() < GZIP_FIXED_SIZE) return std::nullopt;
    if (bytes[0] != GZIP_ID1 || bytes[1] != GZIP_ID2 || bytes[2] != CM_DEFLATE) return std::nullopt;

    const std::uint8_t extra_flags = bytes[8];
    const std::uint8_t system = bytes[9];
    GzipHeader header{GZIP_FIXED_SIZE, 0, 0, true, false, false, false, true};
    header.xfl_listed = extra_flags == 0 || extra_flags == 2 || extra_flags == 4;
    header.os_listed = system <= GZIP_OS_LAST_LISTED || system == GZIP_OS_UNKNOWN;
    std::size_t& offset = header.size;
    if ((flags & GZIP_FEXTRA) != 0) {
        if (offset + 2 > bytes.size()) return std::nullopt;
        const std::size_t extra_length = little_endian_16(&bytes[offset]);
        offset += 2;
        if (offset + extra_length > bytes.size()) return std::nullopt;
        header.extra_whole = whole_subfields(bytes.subspan(offset, extra_length));
        offset += extra_length;
    }
    header.sound = header.xfl_listed && header.os_listed && header.extra_whole;
    if ((flags & GZIP_FNAME) != 0) {
        const std::optional<std::size_t> end = past_string(bytes, offset);
        if (!end) return std::nullopt;
        header.name_offset = offset;
        header.name_length = *end - 1 - offset;
        offset = *end;
    }
    if ((flags & GZIP_FCOMMENT) != 0) {
        const std::optional<std::size_t> end = past_string(bytes, offset);
        if (!end) return std::nullopt;
        offset = *end;
    }
    if ((flags & GZIP_FHCRC) != 0) {
        if (offset + 2 > bytes.size()) return std::nullopt;
        // The low 16 bits of the CRC-32 of every header byte before it.
        header.crc_matches =
            little_endian_16(&bytes[offset]) == (crc32(bytes.first(offset)) & 0xFFFF);
        offset += 2;
    }
    return header;
}

GzipTrailer gzip_trailer(const std::uint8_t* bytes) {
    return GzipTrailer{little_endian_32(bytes), little_endian_32(bytes + 4)};
}

std::array<std::uint8_t, GZIP_PLAIN_HEADER_SIZE> plain_gzip_header() {
    static_assert(GZIP_PLAIN_HEADER_SIZE == GZIP_FIXED_SIZE);
    return {GZIP_ID1, GZIP_ID2, CM_DEFLATE, 0, 0, 0, 0, 0, 0, GZIP_OS_UNKNOWN};
}

std::array<std::uint8_t, GZIP_TRAILER_SIZE> gzip_trailer_bytes(std::uint32_t crc32,
                                                               std::uint64_t size) {
    const auto isize = static_cast<std::uint32_t>(size);
    std::array<std::uint8_t, GZIP_TRAILER_SIZE> bytes{};
    for (unsigned k = 0; k < 4; ++k) {
        bytes[k] = static_cast<std::uint8_t>(crc32 >> 8 * k);
        bytes[4 + k] = static_cast<std::uint8_t>(isize >> 8 * k);
    }
    return bytes;
}

std::array<std::uint8_t, 2> plain_rfc1950_header() {
    // CINFO 7 and method 8; FLEVEL 2, the default, and FCHECK so that the pair is a multiple
    // of 31.
    constexpr std::uint8_t cmf = 0x78;
    constexpr std::uint8_t flevel = 2 << 6;
    constexpr auto flg = static_cast<std::uint8_t>(flevel + 31 - (cmf * 256u + flevel) % 31);
    static_assert(is_rfc1950_header(cmf, flg));
    return {cmf, flg};
}

std::array<std::uint8_t, 4> rfc1950_trailer_bytes(std::uint32_t adler32) {
    return {static_cast<std::uint8_t>(adler32 >> 24), static_cast<std::uint8_t>(adler32 >> 16),
            static_cast<std::uint8_t>(adler32 >> 8), static_cast<std::uint8_t>(adler32)};
}

std::optional<ZipLocalHeader> parse_zip_local_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < ZIP_LOCAL_FIXED_SIZE) return std::nullopt;
    if (std::memcmp(bytes.data(), ZIP_SIGNATURE, sizeof ZIP_SIGNATURE) != 0) return std::nullopt;
    const std::uint16_t flags = little_endian_16(&bytes[6]);
    if (little_endian_16(&bytes[8]) != ZIP_DEFLATE || (flags & ZIP_ENCRYPTED) != 0)
        return std::nullopt;
    const std::size_t name_length = little_endian_16(&bytes[26]);
    const std::size_t extra_length = little_endian_16(&bytes[28]);
    ZipLocalHeader header{};
    header.size = ZIP_LOCAL_FIXED_SIZE + name_length + extra_length;
    if (header.size > bytes.size()) return std::nullopt;
    header.sizes_follow = (flags & ZIP_SIZES_FOLLOW) != 0;
    header.crc32 = little_endian_32(&bytes[14]);
    header.compressed_size = little_endian_32(&bytes[18]);
    header.uncompressed_size = little_endian_32(&bytes[22]);
    header.name_offset = ZIP_LOCAL_FIXED_SIZE;
    header.name_length = name_length;
    header.zip64 =
        read_zip64_sizes(bytes.subspan(ZIP_LOCAL_FIXED_SIZE + name_length, extra_length), header);
    return header;
}

bool is_sound_zip_header(std::span<const std::uint8_t> bytes, const ZipLocalHeader& header) {
    const std::uint16_t flags = little_endian_16(&bytes[6]);
    return bytes[4] <= ZIP_LATEST_VERSION && (flags & ZIP_UNUSED_FLAGS) == 0 &&
           header.name_length > 0;
}

std::optional<ZipCentralRecord> parse_zip_central_record(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < ZIP_CENTRAL_FIXED_SIZE ||
        std::memcmp(bytes.data(), ZIP_CENTRAL_SIGNATURE, sizeof ZIP_CENTRAL_SIGNATURE) != 0)
        return std::nullopt;
    ZipCentralRecord record{};
    record.name_length = little_endian_16(&bytes[28]);
    record.extra_length = little_endian_16(&bytes[30]);
    record.size = ZIP_CENTRAL_FIXED_SIZE + record.name_length + record.extra_length +
                  little_endian_16(&bytes[32]);
    record.deflated = little_endian_16(&bytes[10]) == ZIP_DEFLATE &&
                      (little_endian_16(&bytes[8]) & ZIP_ENCRYPTED) == 0;
    record.crc32 = little_endian_32(&bytes[16]);
    record.compressed_size = little_endian_32(&bytes[20]);
    record.uncompressed_size = little_endian_32(&bytes[24]);
    record.local_offset = little_endian_32(&bytes[42]);
    constexpr std::uint32_t IN_ZIP64 = 0xFFFFFFFF;
    record.zip64 = record.compressed_size == IN_ZIP64 || record.uncompressed_size == IN_ZIP64 ||
                   record.local_offset == IN_ZIP64;
    return record;
}

std::optional<ZipDirectoryEnd> parse_zip_directory_end(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < ZIP_END_FIXED_SIZE ||
        std::memcmp(bytes.data(), ZIP_END_SIGNATURE, sizeof ZIP_END_SIGNATURE) != 0)
        return std::nullopt;
    const ZipDirectoryEnd end{little_endian_32(&bytes[12]), little_endian_32(&bytes[16])};
    if (end.directory_size == 0xFFFFFFFF || end.directory_offset == 0xFFFFFFFF) return std::nullopt;
    return end;
}

std::optional<ZipDescriptor> zip_descriptor(std::span<const std::uint8_t> bytes, bool zip64,
                                            bool with_signature) {
    const std::size_t start = with_signature ? sizeof ZIP_DESCRIPTOR_SIGNATURE : 0;
    const std::size_t size_width = zip64 ? 8 : 4;
    const std::size_t size = start + 4 + 2 * size_width;
    if (bytes.size() < size) return std::nullopt;
    if (with_signature &&
        std::memcmp(bytes.data(), ZIP_DESCRIPTOR_SIGNATURE, sizeof ZIP_DESCRIPTOR_SIGNATURE) != 0)
        return std::nullopt;
    const std::uint8_t* const fields = bytes.data() + start;
    ZipDescriptor descriptor{little_endian_32(fields), 0, 0, size};
    descriptor.compressed_size =
        zip64 ? little_endian_64(fields + 4) : little_endian_32(fields + 4);
    descriptor.uncompressed_size =
        zip64 ? little_endian_64(fields + 12) : little_endian_32(fields + 8);
    return descriptor;
}

std::optional<PngChunk> png_chunk_header(const std::uint8_t* bytes) {
    const std::uint32_t length = big_endian_32(bytes);
    if (length > 0x7FFFFFFF) return std::nullopt;
    for (int i = 4; i < 8; ++i)
        if (!is_letter(bytes[i])) return std::nullopt;
    return PngChunk{length, big_endian_32(bytes + 4)};
}

bool is_png_head(const std::uint8_t* bytes) {
    if (std::memcmp(bytes, PNG_SIGNATURE, sizeof PNG_SIGNATURE) != 0) return false;
    const std::uint8_t* const chunk = bytes + sizeof PNG_SIGNATURE;
    if (big_endian_32(chunk) != PNG_IHDR_SIZE || big_endian_32(chunk + 4) != PNG_IHDR) return false;
    // The CRC covers the type and the data.
    const std::span<const std::uint8_t> covered(chunk + 4, 4 + PNG_IHDR_SIZE);
    return big_endian_32(chunk + PNG_CHUNK_HEADER_SIZE + PNG_IHDR_SIZE) == crc32(covered);
}

std::optional<std::uint64_t> png_decoded_size(
    std::span<const std::uint8_t, PNG_IHDR_SIZE> ihdr_data) {
    const std::uint32_t width = big_endian_32(&ihdr_data[0]);
    const std::uint32_t height = big_endian_32(&ihdr_data[4]);
    const std::uint32_t pixel_bits = png_pixel_bits(ihdr_data[9], ihdr_data[8]);
    const std::uint8_t interlace = ihdr_data[12];
    if (width == 0 || width > PNG_LARGEST_DIMENSION || height == 0 ||
        height > PNG_LARGEST_DIMENSION || pixel_bits == 0 || ihdr_data[10] != 0 ||
        ihdr_data[11] != 0 || interlace > 1)
        return std::nullopt;
    std::uint64_t total = 0;
    const auto passes = interlace == 0 ? std::span<const ImagePass>(NO_INTERLACE)
                                       : std::span<const ImagePass>(ADAM7_PASSES);
    for (const ImagePass& pass : passes) {
        // The pixels at pass.x, pass.x + pass.dx, ... that lie inside the width.
        const std::uint64_t columns = width > pass.x ? (width - pass.x + pass.dx - 1) / pass.dx : 0;
        const std::uint64_t rows = height > pass.y ? (height - pass.y + pass.dy - 1) / pass.dy : 0;
        if (!add_scanlines(columns, rows, pixel_bits, total)) return std::nullopt;
    }
    return total;
}

}  // namespace container
