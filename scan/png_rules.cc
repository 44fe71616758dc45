// The rules of a PNG: the walk to its first IDAT chunk, a trial decode of the image data's
// RFC 1950 stream across the IDAT chunks, its Adler-32, and the end of the image data.
#include "scan/container_rules.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "container/checksums.h"
#include "container/container_formats.h"
#include "container/container_head.h"
#include "scan/candidate.h"
#include "scan/container_trial.h"
#include "scan/decoded_files.h"
#include "scan/workspace.h"

namespace scan {

using namespace container;

namespace {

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

// Past the CRC of the last IDAT chunk of the run that source lies in: the end of the image
// data. Moves source into that chunk.
std::uint64_t image_data_end(ScanInput& input, StreamSource& source) {
    do
        source.position = source.segment_end;
    while (next_source_byte(input, source));
    return source.segment_end + PNG_CHUNK_CRC_SIZE;
}

// The end, past its CRC, of the last chunk of the IDAT run whose first data byte lies at
// data_start, as far as the run's chunks are whole in the input and their CRCs match, and
// never before least. A length that a changed byte made larger would otherwise carry the scan
// past the streams after the image.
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
// stream. The PNG's signature lies at container; its image data end at data_end.
bool png_without_stream(Workspace& workspace, std::uint64_t container, std::uint64_t offset,
                        std::uint64_t data_end, const FinderOptions& options, FoundStream& found) {
    const StreamSource source = file_source(workspace.input, offset);
    const Candidate candidate{StreamKind::png, container, offset, source, source, {}};
    start_decoded_file(workspace.files, options.folder, candidate.kind, offset);
    set_line(found, candidate, StreamCheck::fault, data_end);
    add_reason(found.line.why, Reason::no_stream);
    return settle_with_line(workspace, candidate, found, options);
}

}  // namespace

bool try_png(Workspace& workspace, std::uint64_t position, std::span<const std::uint8_t>,
             const FinderOptions& options, FoundStream& found) {
    std::uint8_t head[PNG_HEAD_SIZE];
    const bool sound =
        read_at(workspace.input, position, head, sizeof head) == sizeof head && is_png_head(head);
    std::uint64_t walked_to = 0;
    std::optional<StreamSource> source = first_idat(workspace.input, position, walked_to);
    if (!source)
        return sound &&
               png_without_stream(workspace, position, walked_to, walked_to, options, found);
    const std::uint64_t idat_start = source->position;
    std::uint8_t header[RFC1950_HEADER_SIZE];
    const bool header_read =
        read_source(workspace.input, *source, header, sizeof header) == sizeof header;
    const bool header_matches = header_read && is_rfc1950_header(header[0], header[1]);
    if (!header_read || !next_source_byte(workspace.input, *source) ||
        (!header_matches && !sound)) {
        const std::uint64_t offset = source->position;
        return sound &&
               png_without_stream(workspace, position, offset,
                                  image_data_end(workspace.input, *source), options, found);
    }
    Candidate candidate{StreamKind::png, position, source->position, *source, {}, {}};
    run_trial(workspace, candidate, StreamChecksum::adler32, options);
    const bool decoded = candidate.trial.outcome.result == 0;
    std::optional<std::uint32_t> recorded;
    if (decoded) recorded = read_adler32_trailer(workspace.input, candidate.source);
    const bool matches = recorded && header_matches && *recorded == candidate.trial.checksum;
    if (!matches && !sound) return settle_without_line(workspace);
    set_line(found, candidate, decoded ? StreamCheck::bad : StreamCheck::fault,
             candidate.source.position);
    LineReasons& why = found.line.why;
    if (!header_matches) add_reason(why, Reason::rfc1950_header);
    if (decoded && !recorded) add_reason(why, Reason::trailer);
    if (recorded) {
        ContainerRecord record{};
        record.checksum_recorded = true;
        record.checksum = *recorded;
        judge_stream(why, record, candidate.trial);
    }
    StreamSource& rest = candidate.source;
    // The rest of the IDAT run belongs to the image too. Where the stream failed, its line
    // covers what decoded, but the scan seeks no raw stream in the rest of the image data,
    // where a raw decode would take the chunks' CRCs and headers for stream bytes.
    const std::uint64_t stream_end = rest.position;
    if (decoded) {
        found.covered_end = image_data_end(workspace.input, rest);
        // Past a verified image the scan jumps: only as far as its chunks are whole and their
        // CRCs match, since a changed length would carry it past the streams after the image.
        if (matches) {
            found.line.check = StreamCheck::ok;
            found.covered_end = sound_idat_run_end(workspace.input, idat_start, stream_end);
        }
    } else {
        StreamSource after_fault = rest;
        found.covered_end = image_data_end(workspace.input, after_fault);
    }
    found.line.parts = rest.parts;
    return settle_with_line(workspace, candidate, found, options);
}

}  // namespace scan
