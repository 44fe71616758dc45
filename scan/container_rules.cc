// The rules of the container kinds, each tried where its marker lies: the container's
// header, a strict trial decode, then the container's record of the decoded bytes.
#include "scan/container_rules.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "blockstart/block_start_check.h"
#include "container/checksums.h"
#include "container/container_formats.h"
#include "scan/candidate.h"
#include "scan/decoded_files.h"
#include "scan/workspace.h"

namespace scan {

using namespace container;
using namespace blockstart;

namespace {

// A look at the first blocks before a trial: most candidates fail there, and the look costs
// far less than a trial.
bool may_start_at(Workspace& workspace, std::uint64_t offset, CheckedBlocks checked) {
    std::size_t available = 0;
    const std::uint8_t* const bytes = window_bytes(workspace.input, offset, &available);
    return bytes == nullptr || may_start_stream(workspace.look, {bytes, available}, checked);
}

// gzip and zip get a line once the first block has decoded, whatever follows.
bool first_block_decoded(const TrialDecode& trial) {
    return trial.outcome.result == 0 || trial.outcome.block >= 2;
}

// A sound zip or PNG header earns a line whatever its stream holds. A sound gzip header holds
// too few bits for that: the machine code of every program that writes gzip members holds
// one as constants. So its stream must have decoded some bytes before its first block
// failed, or have been cut off by the end of the input.
constexpr std::uint64_t GZIP_SOUND_SHORTEST = 32;

bool sound_gzip_earns_line(const TrialDecode& trial) {
    return trial.outcome.result == inflate::ERR_INPUT_ENDED ||
           trial.decoded_size >= GZIP_SOUND_SHORTEST;
}

void set_name(FoundStream& found, const std::uint8_t* header, std::size_t offset,
              std::size_t length) {
    found.line.name_length = std::min(length, NAME_LIMIT);
    std::memcpy(found.name.data(), header + offset, found.line.name_length);
}

// Whether the zip entry's record of its data matches what was decoded.
bool zip_record_matches(const TrialDecode& trial, std::uint32_t crc, std::uint64_t compressed,
                        std::uint64_t uncompressed, bool zip64) {
    const std::uint64_t decoded = zip64 ? trial.decoded_size : trial.decoded_size & 0xFFFFFFFF;
    return crc == trial.checksum && compressed == trial.stream_bytes && uncompressed == decoded;
}

// The first IDAT chunk after the signature at position, walking the chunks before it; where
// the walk stops, past the last sound chunk or at the end of the input, when it finds none.
std::optional<StreamSource> first_idat(ScanInput& input, std::uint64_t position,
                                       std::uint64_t& walked_to) {
    std::uint8_t signature[sizeof PNG_SIGNATURE];
    walked_to = position;
    if (read_at(input, position, signature, sizeof signature) != sizeof signature ||
        std::memcmp(signature, PNG_SIGNATURE, sizeof PNG_SIGNATURE) != 0)
        return std::nullopt;
    for (std::uint64_t chunk_start = position + sizeof PNG_SIGNATURE;;) {
        walked_to = std::min(chunk_start, input.size);
        std::uint8_t bytes[PNG_CHUNK_HEADER_SIZE];
        if (read_at(input, chunk_start, bytes, sizeof bytes) != sizeof bytes) return std::nullopt;
        const std::optional<PngChunk> chunk = png_chunk_header(bytes);
        if (!chunk || chunk->type == PNG_IEND) return std::nullopt;
        if (chunk->type == PNG_IDAT) return idat_source(chunk_start + sizeof bytes, chunk->length);
        chunk_start += sizeof bytes + chunk->length + PNG_CHUNK_CRC_SIZE;
    }
}

// The end, past its CRC, of the last chunk of the IDAT run whose first data byte lies at
// data_start, as far as the run's chunks are whole in the input and their CRCs match; at least
// least. A length that a changed byte made larger would otherwise carry the scan past the
// streams after the image.
std::uint64_t sound_idat_run_end(ScanInput& input, std::uint64_t data_start, std::uint64_t least) {
    std::uint64_t end = least;
    for (std::uint64_t chunk_start = data_start - PNG_CHUNK_HEADER_SIZE;;) {
        std::uint8_t header[PNG_CHUNK_HEADER_SIZE];
        if (read_at(input, chunk_start, header, sizeof header) != sizeof header) return end;
        const std::optional<PngChunk> chunk = png_chunk_header(header);
        if (!chunk || chunk->type != PNG_IDAT) return end;
        // The CRC covers the type and the data.
        std::uint32_t crc = crc32(std::span(header).subspan(4));
        std::uint64_t at = chunk_start + sizeof header;
        for (const std::uint64_t data_end = at + chunk->length; at < data_end;) {
            std::uint8_t piece[4096];
            const std::size_t n = read_at(
                input, at, piece,
                static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, data_end - at)));
            if (n == 0) return end;
            crc = crc32({piece, n}, crc);
            at += n;
        }
        std::uint8_t recorded[PNG_CHUNK_CRC_SIZE];
        if (read_at(input, at, recorded, sizeof recorded) != sizeof recorded ||
            big_endian_32(recorded) != crc)
            return end;
        chunk_start = at + sizeof recorded;
        end = std::max(end, chunk_start);
    }
}

// A PNG whose signature and IHDR are sound gets a line whatever its image data hold: a
// fault line with no bytes at offset, where no image data are found, or where they hold no
// stream. The PNG's signature lies at container.
bool png_without_stream(Workspace& workspace, std::uint64_t container, std::uint64_t offset,
                        const FinderOptions& options, FoundStream& found) {
    const StreamSource source = file_source(workspace.input, offset);
    const Candidate candidate{StreamKind::png, container, offset, source, source, {}};
    start_decoded_file(workspace.files, options.folder, candidate.kind, offset);
    set_line(found, candidate, StreamCheck::fault, offset);
    return settle_with_line(workspace, candidate, found, options);
}

}  // namespace

bool try_gzip(Workspace& workspace, std::uint64_t position, std::span<const std::uint8_t> here,
              const FinderOptions& options, FoundStream& found) {
    const std::optional<GzipHeader> header = parse_gzip_header(here);
    // A sound header's stream is decoded even where the look says it fails at once.
    if (!header ||
        (!header->sound && !may_start_at(workspace, position + header->size, CheckedBlocks::first)))
        return false;
    Candidate candidate{StreamKind::gzip, position, position + header->size, {}, {}, {}};
    candidate.source = file_source(workspace.input, candidate.offset);
    run_trial(workspace, candidate, StreamChecksum::crc32, options);
    const TrialDecode& trial = candidate.trial;
    if (!first_block_decoded(trial) && !(header->sound && sound_gzip_earns_line(trial)))
        return settle_without_line(workspace);

    set_line(found, candidate, StreamCheck::fault, candidate.source.position);
    if (trial.outcome.result == 0) {
        std::uint8_t bytes[GZIP_TRAILER_SIZE];
        const std::size_t got = read_source(workspace.input, candidate.source, bytes, sizeof bytes);
        const bool matches =
            got == sizeof bytes && gzip_trailer(bytes).crc32 == trial.checksum &&
            gzip_trailer(bytes).isize == static_cast<std::uint32_t>(trial.decoded_size);
        found.line.check = matches && header->crc_matches ? StreamCheck::ok : StreamCheck::bad;
        found.covered_end = candidate.source.position;
    }
    set_name(found, here.data(), header->name_offset, header->name_length);
    return settle_with_line(workspace, candidate, found, options);
}

bool try_rfc1950(Workspace& workspace, std::uint64_t position, std::span<const std::uint8_t>,
                 const FinderOptions& options, FoundStream& found) {
    if (!may_start_at(workspace, position + RFC1950_HEADER_SIZE, CheckedBlocks::until_final))
        return false;
    Candidate candidate{StreamKind::rfc1950, position, position + RFC1950_HEADER_SIZE, {}, {}, {}};
    candidate.source = file_source(workspace.input, candidate.offset);
    run_trial(workspace, candidate, StreamChecksum::adler32, options);
    if (candidate.trial.outcome.result != 0) return settle_without_line(workspace);
    std::uint8_t bytes[RFC1950_TRAILER_SIZE];
    if (read_source(workspace.input, candidate.source, bytes, sizeof bytes) != sizeof bytes ||
        big_endian_32(bytes) != candidate.trial.checksum)
        return settle_without_line(workspace);
    set_line(found, candidate, StreamCheck::ok, candidate.source.position);
    return settle_with_line(workspace, candidate, found, options);
}

bool try_zip(Workspace& workspace, std::uint64_t position, std::span<const std::uint8_t> here,
             const FinderOptions& options, FoundStream& found) {
    const std::optional<ZipLocalHeader> header = parse_zip_local_header(here);
    if (!header) return false;
    const bool sound = is_sound_zip_header(here, *header);
    if (!sound && !may_start_at(workspace, position + header->size, CheckedBlocks::first))
        return false;
    Candidate candidate{StreamKind::zip, position, position + header->size, {}, {}, {}};
    candidate.source = file_source(workspace.input, candidate.offset);
    run_trial(workspace, candidate, StreamChecksum::crc32, options);
    const TrialDecode& trial = candidate.trial;
    if (!first_block_decoded(trial) && !sound) return settle_without_line(workspace);

    set_line(found, candidate, StreamCheck::fault, candidate.source.position);
    if (trial.outcome.result == 0 && !header->sizes_follow) {
        const bool matches = zip_record_matches(trial, header->crc32, header->compressed_size,
                                                header->uncompressed_size, header->zip64);
        found.line.check = matches ? StreamCheck::ok : StreamCheck::bad;
    } else if (trial.outcome.result == 0) {
        std::uint8_t bytes[ZIP_DESCRIPTOR_MAX_SIZE];
        const std::size_t got =
            read_at(workspace.input, candidate.source.position, bytes, sizeof bytes);
        found.line.check = StreamCheck::bad;
        // With its signature first: a descriptor without one whose CRC-32 equals the
        // signature is still found by the second reading.
        for (const bool with_signature : {true, false}) {
            const std::optional<ZipDescriptor> descriptor =
                zip_descriptor({bytes, got}, header->zip64, with_signature);
            if (!descriptor) continue;
            if (zip_record_matches(trial, descriptor->crc32, descriptor->compressed_size,
                                   descriptor->uncompressed_size, header->zip64)) {
                found.line.check = StreamCheck::ok;
                found.covered_end = candidate.source.position + descriptor->size;
                break;
            }
        }
    }
    set_name(found, here.data(), header->name_offset, header->name_length);
    return settle_with_line(workspace, candidate, found, options);
}

bool try_png(Workspace& workspace, std::uint64_t position, std::span<const std::uint8_t>,
             const FinderOptions& options, FoundStream& found) {
    std::uint8_t head[PNG_HEAD_SIZE];
    const bool sound =
        read_at(workspace.input, position, head, sizeof head) == sizeof head && is_png_head(head);
    std::uint64_t walked_to = 0;
    std::optional<StreamSource> source = first_idat(workspace.input, position, walked_to);
    if (!source) return sound && png_without_stream(workspace, position, walked_to, options, found);
    const std::uint64_t idat_start = source->position;
    std::uint8_t header[RFC1950_HEADER_SIZE];
    const bool header_read =
        read_source(workspace.input, *source, header, sizeof header) == sizeof header;
    const bool header_matches = header_read && is_rfc1950_header(header[0], header[1]);
    if (!header_read || !next_source_byte(workspace.input, *source) || (!header_matches && !sound))
        return sound && png_without_stream(workspace, position, source->position, options, found);
    Candidate candidate{StreamKind::png, position, source->position, *source, {}, {}};
    run_trial(workspace, candidate, StreamChecksum::adler32, options);
    std::uint8_t trailer[RFC1950_TRAILER_SIZE];
    const bool decoded = candidate.trial.outcome.result == 0;
    const bool matches =
        decoded && header_matches &&
        read_source(workspace.input, candidate.source, trailer, sizeof trailer) == sizeof trailer &&
        big_endian_32(trailer) == candidate.trial.checksum;
    if (!matches && !sound) return settle_without_line(workspace);
    set_line(found, candidate, decoded ? StreamCheck::bad : StreamCheck::fault,
             candidate.source.position);
    StreamSource& rest = candidate.source;
    if (decoded) {
        // The rest of the IDAT run belongs to the image too.
        do
            rest.position = rest.segment_end;
        while (next_source_byte(workspace.input, rest));
        if (matches) found.line.check = StreamCheck::ok;
        found.covered_end = sound_idat_run_end(workspace.input, idat_start, found.covered_end);
    }
    found.line.parts = rest.parts;
    return settle_with_line(workspace, candidate, found, options);
}

}  // namespace scan
