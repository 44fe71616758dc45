// Header and trailer fields of gzip (RFC 1952 section 2.3), RFC 1950 streams (section 2.2), zip
// (its application note's local file header, data descriptor and zip64 extra field) and PNG;
// the two header bytes of RFC 1950 are checked in the header.
#include "container/container_formats.h"

#include <cstring>

#include "container/checksums.h"

namespace container {

namespace {

constexpr std::uint8_t CM_DEFLATE = 8;
constexpr std::uint8_t FHCRC = 0x02;
constexpr std::uint8_t FEXTRA = 0x04;
constexpr std::uint8_t FNAME = 0x08;
constexpr std::uint8_t FCOMMENT = 0x10;
constexpr std::uint8_t GZIP_RESERVED_FLAGS = 0xE0;
constexpr std::size_t GZIP_FIXED_SIZE = 10;
// XFL: 2 for the slowest compression, 4 for the fastest, 0 for neither. OS: 0 to 13 are
// the systems RFC 1952 lists, 255 unknown.
constexpr std::uint8_t GZIP_OS_LAST_LISTED = 13;
constexpr std::uint8_t GZIP_OS_UNKNOWN = 255;
constexpr std::size_t GZIP_SUBFIELD_HEADER_SIZE = 4;

constexpr std::size_t ZIP_FIXED_SIZE = 30;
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

std::uint16_t little_endian_16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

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

}  // namespace

std::uint32_t little_endian_32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

std::uint32_t big_endian_32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

std::optional<GzipHeader> parse_gzip_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < GZIP_FIXED_SIZE) return std::nullopt;
    if (bytes[0] != GZIP_ID1 || bytes[1] != GZIP_ID2 || bytes[2] != CM_DEFLATE) return std::nullopt;
    const std::uint8_t flags = bytes[3];
    if ((flags & GZIP_RESERVED_FLAGS) != 0) return std::nullopt;

    const std::uint8_t extra_flags = bytes[8];
    const std::uint8_t system = bytes[9];
    GzipHeader header{GZIP_FIXED_SIZE, 0, 0, true, false};
    header.sound = (extra_flags == 0 || extra_flags == 2 || extra_flags == 4) &&
                   (system <= GZIP_OS_LAST_LISTED || system == GZIP_OS_UNKNOWN);
    std::size_t& offset = header.size;
    if ((flags & FEXTRA) != 0) {
        if (offset + 2 > bytes.size()) return std::nullopt;
        const std::size_t extra_length = little_endian_16(&bytes[offset]);
        offset += 2;
        if (offset + extra_length > bytes.size()) return std::nullopt;
        header.sound = header.sound && whole_subfields(bytes.subspan(offset, extra_length));
        offset += extra_length;
    }
    if ((flags & FNAME) != 0) {
        const std::optional<std::size_t> end = past_string(bytes, offset);
        if (!end) return std::nullopt;
        header.name_offset = offset;
        header.name_length = *end - 1 - offset;
        offset = *end;
    }
    if ((flags & FCOMMENT) != 0) {
        const std::optional<std::size_t> end = past_string(bytes, offset);
        if (!end) return std::nullopt;
        offset = *end;
    }
    if ((flags & FHCRC) != 0) {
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

std::optional<ZipLocalHeader> parse_zip_local_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < ZIP_FIXED_SIZE) return std::nullopt;
    if (std::memcmp(bytes.data(), ZIP_SIGNATURE, sizeof ZIP_SIGNATURE) != 0) return std::nullopt;
    const std::uint16_t flags = little_endian_16(&bytes[6]);
    if (little_endian_16(&bytes[8]) != ZIP_DEFLATE || (flags & ZIP_ENCRYPTED) != 0)
        return std::nullopt;
    const std::size_t name_length = little_endian_16(&bytes[26]);
    const std::size_t extra_length = little_endian_16(&bytes[28]);
    ZipLocalHeader header{};
    header.size = ZIP_FIXED_SIZE + name_length + extra_length;
    if (header.size > bytes.size()) return std::nullopt;
    header.sizes_follow = (flags & ZIP_SIZES_FOLLOW) != 0;
    header.crc32 = little_endian_32(&bytes[14]);
    header.compressed_size = little_endian_32(&bytes[18]);
    header.uncompressed_size = little_endian_32(&bytes[22]);
    header.name_offset = ZIP_FIXED_SIZE;
    header.name_length = name_length;
    header.zip64 =
        read_zip64_sizes(bytes.subspan(ZIP_FIXED_SIZE + name_length, extra_length), header);
    return header;
}

bool is_sound_zip_header(std::span<const std::uint8_t> bytes, const ZipLocalHeader& header) {
    const std::uint16_t flags = little_endian_16(&bytes[6]);
    return bytes[4] <= ZIP_LATEST_VERSION && (flags & ZIP_UNUSED_FLAGS) == 0 &&
           header.name_length > 0;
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

}  // namespace container
