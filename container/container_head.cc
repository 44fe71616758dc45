// Recognising a container at a byte the caller names, and judging what it records, on top of
// the header and trailer fields that container_formats reads.
#include "container/container_head.h"

#include "container/container_formats.h"

namespace container {

namespace {

constexpr std::uint64_t ISIZE_MODULUS = std::uint64_t{1} << 32;

Verdict judge(bool recorded, std::uint64_t recorded_value, std::uint64_t value) {
    if (!recorded) return Verdict::not_recorded;
    return recorded_value == value ? Verdict::matches : Verdict::differs;
}

int agreements(const RecordVerdict& verdict) {
    return (verdict.checksum == Verdict::matches) + (verdict.size == Verdict::matches) +
           (verdict.coded_size == Verdict::matches);
}

// The gzip member's header. A header CRC that fails means the header's bytes are damaged, so
// the stream start read from them cannot be trusted. GzipHeader::sound is not asked for: the
// caller names the byte, so the magic, the method and the reserved flags are odds enough,
// and a member whose XFL or OS value RFC 1952 does not list still holds its data; refusing
// it for them would lose that.
std::optional<ContainerHead> gzip_head(std::span<const std::uint8_t> bytes) {
    const std::optional<GzipHeader> header = parse_gzip_header(bytes);
    if (!header || !header->crc_matches) return std::nullopt;
    ContainerHead head{};
    head.kind = ContainerKind::gzip;
    head.stream_start = header->size;
    return head;
}

std::optional<ContainerHead> zip_head(std::span<const std::uint8_t> bytes) {
    const std::optional<ZipLocalHeader> header = parse_zip_local_header(bytes);
    if (!header || !is_sound_zip_header(bytes, *header)) return std::nullopt;
    // With flag bit 3 the header's CRC and sizes are zeros; the descriptor holds them.
    const bool in_header = !header->sizes_follow;
    ContainerHead head{};
    head.kind = ContainerKind::zip;
    head.stream_start = header->size;
    head.crc32_recorded = in_header;
    head.crc32 = in_header ? header->crc32 : 0;
    head.size_recorded = in_header;
    head.size = in_header ? header->uncompressed_size : 0;
    head.coded_size_recorded = in_header;
    head.coded_size = in_header ? header->compressed_size : 0;
    head.sizes_follow = header->sizes_follow;
    head.zip64 = header->zip64;
    return head;
}

std::optional<ContainerHead> png_head(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < PNG_HEAD_SIZE || !is_png_head(bytes.data())) return std::nullopt;
    // An IHDR whose values PNG does not allow still heads a file whose data can be read; only
    // the size check is lost.
    const std::optional<std::uint64_t> size = png_decoded_size(
        bytes.subspan(sizeof PNG_SIGNATURE + PNG_CHUNK_HEADER_SIZE).first<PNG_IHDR_SIZE>());
    ContainerHead head{};
    head.kind = ContainerKind::png;
    head.stream_start = PNG_HEAD_SIZE;
    head.size_recorded = size.has_value();
    head.size = size.value_or(0);
    return head;
}

std::optional<ContainerHead> rfc1950_head(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < RFC1950_HEADER_SIZE || !is_rfc1950_header(bytes[0], bytes[1]))
        return std::nullopt;
    ContainerHead head{};
    head.kind = ContainerKind::rfc1950;
    head.stream_start = RFC1950_HEADER_SIZE;
    return head;
}

}  // namespace

const char* container_kind_name(ContainerKind kind) {
    switch (kind) {
    case ContainerKind::gzip:
        return "gzip";
    case ContainerKind::rfc1950:
        return "rfc1950";
    case ContainerKind::zip:
        return "zip";
    case ContainerKind::png:
        return "png";
    }
    return "?";
}

std::optional<ContainerHead> read_container_head(std::span<const std::uint8_t> bytes) {
    // No two magics can both match (an RFC 1950 CMF of 1F, 89 or 50 names no method 8), so
    // the order only puts the longest magic first and RFC 1950's 2-byte check, the weakest,
    // last.
    if (std::optional<ContainerHead> head = png_head(bytes)) return head;
    if (std::optional<ContainerHead> head = zip_head(bytes)) return head;
    if (std::optional<ContainerHead> head = gzip_head(bytes)) return head;
    return rfc1950_head(bytes);
}

std::optional<ContainerRecord> read_container_record(const ContainerHead& head,
                                                     std::span<const std::uint8_t> after_stream,
                                                     RecordReading reading) {
    const bool descriptor = head.kind == ContainerKind::zip && head.sizes_follow;
    if (reading == RecordReading::with_signature && !descriptor) return std::nullopt;
    ContainerRecord record{};
    switch (head.kind) {
    case ContainerKind::gzip: {
        if (after_stream.size() < GZIP_TRAILER_SIZE) return std::nullopt;
        const GzipTrailer trailer = gzip_trailer(after_stream.data());
        record = {true, trailer.crc32, true, trailer.isize, true, false, 0, GZIP_TRAILER_SIZE};
        break;
    }
    case ContainerKind::rfc1950:
        if (after_stream.size() < RFC1950_TRAILER_SIZE) return std::nullopt;
        record.checksum_recorded = true;
        record.checksum = big_endian_32(after_stream.data());
        record.trailer_size = RFC1950_TRAILER_SIZE;
        break;
    case ContainerKind::zip: {
        if (!descriptor) {
            record = {true, head.crc32, true, head.size, false, true, head.coded_size, 0};
            break;
        }
        const std::optional<ZipDescriptor> read =
            zip_descriptor(after_stream, head.zip64, reading == RecordReading::with_signature);
        if (!read) return std::nullopt;
        record = {true, read->crc32,           true,      read->uncompressed_size, false,
                  true, read->compressed_size, read->size};
        break;
    }
    case ContainerKind::png:
        record.size_recorded = head.size_recorded;
        record.size = head.size;
        break;
    }
    return record;
}

RecordVerdict judge_record(const ContainerRecord& record, const StreamFacts& facts) {
    const std::uint64_t size = record.size_modulo_2_32 ? facts.size % ISIZE_MODULUS : facts.size;
    return RecordVerdict{judge(record.checksum_recorded, record.checksum, facts.checksum),
                         judge(record.size_recorded, record.size, size),
                         judge(record.coded_size_recorded, record.coded_size, facts.coded_size)};
}

std::optional<RecordCheck> check_container_record(const ContainerHead& head,
                                                  std::span<const std::uint8_t> after_stream,
                                                  const StreamFacts& facts) {
    std::optional<RecordCheck> best;
    for (const RecordReading reading : {RecordReading::with_signature, RecordReading::plain}) {
        const std::optional<ContainerRecord> record =
            read_container_record(head, after_stream, reading);
        if (!record) continue;
        const RecordCheck check{*record, judge_record(*record, facts)};
        if (!best || agreements(check.verdict) > agreements(best->verdict)) best = check;
    }
    return best;
}

ChecksumKind checksum_kind(ContainerKind kind) {
    return kind == ContainerKind::rfc1950 || kind == ContainerKind::png ? ChecksumKind::adler32
                                                                        : ChecksumKind::crc32;
}

}  // namespace container
