// The kinds of stream, each tried where its marker lies: the container's header, a strict
// trial decode, then the container's record of the decoded bytes.
#include "scan/stream_finder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>

#include "blockstart/block_start_check.h"
#include "container/container_formats.h"
#include "deflate/alphabet.h"
#include "files/program_files.h"
#include "scan/trial_decoder.h"
#include "scan/workspace.h"
#include "worker/stream_context.h"

namespace scan {

using namespace container;
using namespace blockstart;

namespace {

// A trial decode of one candidate, with the file its decoded bytes may go to.
struct Candidate {
    StreamKind kind;
    std::uint64_t offset;
    StreamSource source;  // where the trial stopped reading
    StreamSource start;   // where the stream's bytes begin
    DecodedFile file;
    TrialDecode trial;
};

constexpr const char* DEFLATE_SUFFIX = LONGEST_SUFFIX + 1;

// <folder>/<offset>.<kind>
constexpr const char* DECODED_NAME = "%s/%08llX.%s";

// The offset of a decoded file's name in hexadecimal: at least 8 digits, at most 16.
constexpr std::size_t OFFSET_DIGITS_MOST = std::numeric_limits<std::uint64_t>::digits / 4;

// The candidate's decoded file, <folder>/<offset>.<kind>, when there is a folder; its bytes
// are to begin at candidate.source.
void prepare_file(Workspace& workspace, Candidate& candidate, const FinderOptions& options) {
    candidate.file = DecodedFile{nullptr, nullptr, 0};
    candidate.start = candidate.source;
    if (options.folder == nullptr) return;
    // Never cut: the folder is one for which decoded_paths_fit holds.
    char* const path = workspace.finder.path;
    std::snprintf(path, sizeof workspace.finder.path, DECODED_NAME, options.folder,
                  static_cast<unsigned long long>(candidate.offset), kind_name(candidate.kind));
    candidate.file.path = path;
}

void run_trial(Workspace& workspace, Candidate& candidate, StreamChecksum checksum,
               const FinderOptions& options, std::span<const std::uint8_t> expected_start = {}) {
    prepare_file(workspace, candidate, options);
    candidate.trial = decode_trial(workspace, candidate.source, checksum, candidate.file, expected_start);
}

void keep_error(int error, int& output_error) {
    if (error != 0 && output_error == 0) output_error = error;
}

// The candidate's decoded file's path with ".suffix" after it.
const char* suffixed(FinderMemory& memory, const char* suffix) {
    std::snprintf(memory.suffixed_path, sizeof memory.suffixed_path, "%s.%s", memory.path, suffix);
    return memory.suffixed_path;
}

// The line's DEFLATE bytes, joined over IDAT chunks, into the file at path: what rawinflate
// takes as it stands. 0, or the error number of the file.
int write_stream_bytes(Workspace& workspace, StreamSource source, std::uint64_t length, const char* path) {
    std::FILE* const file = std::fopen(path, "wb");
    if (file == nullptr) return errno;
    int error = 0;
    while (length > 0 && error == 0) {
        std::uint8_t* const copy_buffer = workspace.finder.copy_buffer;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof workspace.finder.copy_buffer));
        const std::size_t got = read_source(workspace.input, source, copy_buffer, want);
        error = files::write_bytes(file, {copy_buffer, got});
        // Fewer bytes only where a read failed, which the scan reports.
        if (got < want) break;
        length -= got;
    }
    if (std::fclose(file) != 0 && error == 0) error = errno;
    return error;
}

// Removes whatever a candidate without a line made. Returns false, for the caller to return.
bool settle_without_line(Workspace& workspace, Candidate& candidate, int& output_error) {
    finish_decoded_file(workspace, candidate.file, false);
    keep_error(candidate.file.error, output_error);
    return false;
}

// Keeps the decoded file of a stream that got a line: <offset>.<kind> when it is intact or
// raw, else with its check after, so that a damaged stream's bytes are never taken for a
// whole one. With --deflate its own bytes go beside it. Returns true, for the caller.
bool settle_with_line(Workspace& workspace, Candidate& candidate, const FoundStream& found,
                      const FinderOptions& options, int& output_error) {
    finish_decoded_file(workspace, candidate.file, true);
    keep_error(candidate.file.error, output_error);
    if (options.folder == nullptr || output_error != 0) return true;
    if (found.check == StreamCheck::bad || found.check == StreamCheck::fault) {
        if (std::rename(workspace.finder.path, suffixed(workspace.finder, check_name(found.check))) != 0)
            keep_error(errno, output_error);
    }
    if (options.deflate && output_error == 0) {
        const char* const path = suffixed(workspace.finder, DEFLATE_SUFFIX);
        keep_error(write_stream_bytes(workspace, candidate.start, found.length, path), output_error);
    }
    return true;
}

void set_line(FoundStream& found, const Candidate& candidate, StreamCheck check,
              std::uint64_t covered_end) {
    found = FoundStream{candidate.kind, candidate.offset, candidate.trial.stream_bytes,
                        candidate.trial.decoded_size, check, covered_end, 0, {}, 0};
}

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
    return trial.outcome.result == inflate::ERR_INPUT_ENDED || trial.decoded_size >= GZIP_SOUND_SHORTEST;
}

void set_name(FoundStream& found, const std::uint8_t* header, std::size_t offset,
              std::size_t length) {
    found.name_length = std::min(length, NAME_LIMIT);
    std::memcpy(found.name.data(), header + offset, found.name_length);
}

bool try_gzip(Workspace& workspace, std::uint64_t position, std::span<const std::uint8_t> here,
              const FinderOptions& options, FoundStream& found, int& output_error) {
    const std::optional<GzipHeader> header = parse_gzip_header(here);
    // A sound header's stream is decoded even where the look says it fails at once.
    if (!header || (!header->sound && !may_start_at(workspace, position + header->size, CheckedBlocks::first)))
        return false;
    Candidate candidate{StreamKind::gzip, position + header->size, {}, {}, {}, {}};
    candidate.source = file_source(workspace.input, candidate.offset);
    run_trial(workspace, candidate, StreamChecksum::crc32, options);
    const TrialDecode& trial = candidate.trial;
    if (!first_block_decoded(trial) && !(header->sound && sound_gzip_earns_line(trial)))
        return settle_without_line(workspace, candidate, output_error);

    set_line(found, candidate, StreamCheck::fault, candidate.source.position);
    if (trial.outcome.result == 0) {
        std::uint8_t bytes[GZIP_TRAILER_SIZE];
        const std::size_t got = read_source(workspace.input, candidate.source, bytes, sizeof bytes);
        const bool matches = got == sizeof bytes &&
                             gzip_trailer(bytes).crc32 == trial.checksum &&
                             gzip_trailer(bytes).isize == static_cast<std::uint32_t>(trial.decoded_size);
        found.check = matches && header->crc_matches ? StreamCheck::ok : StreamCheck::bad;
        found.covered_end = candidate.source.position;
    }
    set_name(found, here.data(), header->name_offset, header->name_length);
    return settle_with_line(workspace, candidate, found, options, output_error);
}

bool try_rfc1950(Workspace& workspace, std::uint64_t position, const FinderOptions& options,
                 FoundStream& found, int& output_error) {
    if (!may_start_at(workspace, position + RFC1950_HEADER_SIZE, CheckedBlocks::until_final)) return false;
    Candidate candidate{StreamKind::rfc1950, position + RFC1950_HEADER_SIZE, {}, {}, {}, {}};
    candidate.source = file_source(workspace.input, candidate.offset);
    run_trial(workspace, candidate, StreamChecksum::adler32, options);
    if (candidate.trial.outcome.result != 0) return settle_without_line(workspace, candidate, output_error);
    std::uint8_t bytes[RFC1950_TRAILER_SIZE];
    if (read_source(workspace.input, candidate.source, bytes, sizeof bytes) != sizeof bytes ||
        big_endian_32(bytes) != candidate.trial.checksum)
        return settle_without_line(workspace, candidate, output_error);
    set_line(found, candidate, StreamCheck::ok, candidate.source.position);
    return settle_with_line(workspace, candidate, found, options, output_error);
}

// Whether the zip entry's record of its data matches what was decoded.
bool zip_record_matches(const TrialDecode& trial, std::uint32_t crc, std::uint64_t compressed,
                        std::uint64_t uncompressed, bool zip64) {
    const std::uint64_t decoded = zip64 ? trial.decoded_size : trial.decoded_size & 0xFFFFFFFF;
    return crc == trial.checksum && compressed == trial.stream_bytes && uncompressed == decoded;
}

bool try_zip(Workspace& workspace, std::uint64_t position, std::span<const std::uint8_t> here,
             const FinderOptions& options, FoundStream& found, int& output_error) {
    const std::optional<ZipLocalHeader> header = parse_zip_local_header(here);
    if (!header) return false;
    const bool sound = is_sound_zip_header(here, *header);
    if (!sound && !may_start_at(workspace, position + header->size, CheckedBlocks::first)) return false;
    Candidate candidate{StreamKind::zip, position + header->size, {}, {}, {}, {}};
    candidate.source = file_source(workspace.input, candidate.offset);
    run_trial(workspace, candidate, StreamChecksum::crc32, options);
    const TrialDecode& trial = candidate.trial;
    if (!first_block_decoded(trial) && !sound) return settle_without_line(workspace, candidate, output_error);

    set_line(found, candidate, StreamCheck::fault, candidate.source.position);
    if (trial.outcome.result == 0 && !header->sizes_follow) {
        const bool matches = zip_record_matches(trial, header->crc32, header->compressed_size,
                                                header->uncompressed_size, header->zip64);
        found.check = matches ? StreamCheck::ok : StreamCheck::bad;
    } else if (trial.outcome.result == 0) {
        std::uint8_t bytes[ZIP_DESCRIPTOR_MAX_SIZE];
        const std::size_t got = read_at(workspace.input, candidate.source.position, bytes, sizeof bytes);
        found.check = StreamCheck::bad;
        // With its signature first: a descriptor without one whose CRC-32 equals the
        // signature is still found by the second reading.
        for (const bool with_signature : {true, false}) {
            const std::optional<ZipDescriptor> descriptor =
                zip_descriptor({bytes, got}, header->zip64, with_signature);
            if (!descriptor) continue;
            if (zip_record_matches(trial, descriptor->crc32, descriptor->compressed_size,
                                   descriptor->uncompressed_size, header->zip64)) {
                found.check = StreamCheck::ok;
                found.covered_end = candidate.source.position + descriptor->size;
                break;
            }
        }
    }
    set_name(found, here.data(), header->name_offset, header->name_length);
    return settle_with_line(workspace, candidate, found, options, output_error);
}

// The first IDAT chunk after the signature at position, walking the chunks before it; where
// the walk stops, past the last sound chunk or at the end of the input, when it finds none.
std::optional<StreamSource> first_idat(ScanInput& input, std::uint64_t position, std::uint64_t& walked_to) {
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

// A PNG whose signature and IHDR are sound gets a line whatever its image data hold: a
// fault line with no bytes where no image data are found, or where they hold no stream.
bool png_without_stream(Workspace& workspace, std::uint64_t offset, const FinderOptions& options,
                        FoundStream& found, int& output_error) {
    Candidate candidate{StreamKind::png, offset, file_source(workspace.input, offset), {}, {}, {}};
    prepare_file(workspace, candidate, options);
    set_line(found, candidate, StreamCheck::fault, offset);
    return settle_with_line(workspace, candidate, found, options, output_error);
}

bool try_png(Workspace& workspace, std::uint64_t position, const FinderOptions& options,
             FoundStream& found, int& output_error) {
    std::uint8_t head[PNG_HEAD_SIZE];
    const bool sound = read_at(workspace.input, position, head, sizeof head) == sizeof head && is_png_head(head);
    std::uint64_t walked_to = 0;
    std::optional<StreamSource> source = first_idat(workspace.input, position, walked_to);
    if (!source) return sound && png_without_stream(workspace, walked_to, options, found, output_error);
    std::uint8_t header[RFC1950_HEADER_SIZE];
    const bool header_read = read_source(workspace.input, *source, header, sizeof header) == sizeof header;
    const bool header_matches = header_read && is_rfc1950_header(header[0], header[1]);
    if (!header_read || !next_source_byte(workspace.input, *source) || (!header_matches && !sound))
        return sound && png_without_stream(workspace, source->position, options, found, output_error);
    Candidate candidate{StreamKind::png, source->position, *source, {}, {}, {}};
    run_trial(workspace, candidate, StreamChecksum::adler32, options);
    std::uint8_t trailer[RFC1950_TRAILER_SIZE];
    const bool decoded = candidate.trial.outcome.result == 0;
    const bool matches = decoded && header_matches &&
                         read_source(workspace.input, candidate.source, trailer, sizeof trailer) == sizeof trailer &&
                         big_endian_32(trailer) == candidate.trial.checksum;
    if (!matches && !sound) return settle_without_line(workspace, candidate, output_error);
    set_line(found, candidate, decoded ? StreamCheck::bad : StreamCheck::fault, candidate.source.position);
    StreamSource& rest = candidate.source;
    if (decoded) {
        // The rest of the IDAT run belongs to the image too.
        do rest.position = rest.segment_end;
        while (next_source_byte(workspace.input, rest));
        if (matches) found.check = StreamCheck::ok;
        found.covered_end = rest.segment_end + PNG_CHUNK_CRC_SIZE;
    }
    found.parts = rest.parts;
    return settle_with_line(workspace, candidate, found, options, output_error);
}

// Whether the first blocks of the sound raw stream of candidate are as an encoder writes
// them, weighed on its first RAW_CHECKED_BYTES bytes and its first decoded buffer.
bool encoder_wrote(Workspace& workspace, const Candidate& candidate) {
    std::uint8_t* const stream = workspace.finder.raw_stream;
    const std::uint64_t length = candidate.trial.stream_bytes;
    const std::size_t got = read_at(workspace.input, candidate.offset, stream,
                                    static_cast<std::size_t>(std::min<std::uint64_t>(length, RAW_CHECKED_BYTES)));
    std::size_t size = got;
    if (got == length) {
        std::fill_n(stream + got, sizeof(std::uint64_t), 0);
        size += sizeof(std::uint64_t);
    }
    return encoder_wrote_fixed_blocks(workspace.look, {stream, size}, last_trial_first_bytes(workspace));
}

// Raw streams carry no marker and no checksum, so a line needs the final block, enough
// decoded bytes, and enough structure: a dynamic block's code description, which noise
// almost never completes, or enough fixed-code data. A stored block is only four bytes of
// length check before bytes of any value.
bool is_raw_stream(Workspace& workspace, Candidate& candidate, const FinderOptions& options,
                   std::span<const std::uint8_t> expected_start = {}) {
    std::uint8_t first = 0;
    if (read_at(workspace.input, candidate.offset, &first, 1) != 1) return false;
    candidate.source = file_source(workspace.input, candidate.offset);
    run_trial(workspace, candidate, StreamChecksum::none, options, expected_start);
    const TrialDecode& trial = candidate.trial;
    const bool structured =
        ((first >> 1) & 3) == deflate::DYNAMIC_BLOCK || trial.coded_bytes >= RAW_SHORTEST_CODED;
    return trial.outcome.result == 0 && trial.decoded_size >= RAW_SHORTEST_OUTPUT && structured &&
           encoder_wrote(workspace, candidate);
}

bool try_raw(Workspace& workspace, std::uint64_t position, std::span<const std::uint8_t> here,
             const FinderOptions& options, FoundStream& found, int& output_error) {
    if (!may_start_stream(workspace.look, here, CheckedBlocks::until_final)) return false;
    const FinderOptions unwritten{options.raw, nullptr, false};
    Candidate candidate{StreamKind::raw, position, {}, {}, {}, {}};
    if (!is_raw_stream(workspace, candidate, unwritten)) return settle_without_line(workspace, candidate, output_error);

    // Noise just before a stream can decode as blocks of its own that end where the stream
    // begins, and the scan meets it first. The stream's own start lies shortly after, with
    // the same end, fewer blocks, and decoded bytes that are the end of these. A start inside
    // a block that falls into step with its codes keeps the number of blocks: fixed-code
    // literals do so at every eighth bit.
    std::uint8_t* const decoded_from_first_start = workspace.finder.decoded_from_first_start;
    const std::span<const std::uint8_t> first_bytes = last_trial_first_bytes(workspace);
    std::copy(first_bytes.begin(), first_bytes.end(), decoded_from_first_start);
    const std::uint64_t end = position + candidate.trial.stream_bytes;
    Candidate best = candidate;
    for (std::uint64_t later = position + 1; later <= position + RAW_START_SEARCH && later < end; ++later) {
        Candidate shorter = candidate;
        shorter.offset = later;
        const std::uint64_t skipped = candidate.trial.decoded_size;
        if (!is_raw_stream(workspace, shorter, unwritten) || later + shorter.trial.stream_bytes != end ||
            shorter.trial.decoded_size > skipped || shorter.trial.outcome.block >= best.trial.outcome.block)
            continue;
        const std::uint64_t prefix = skipped - shorter.trial.decoded_size;
        if (prefix >= first_bytes.size()) continue;
        // Decoded again with the bytes they must start with.
        const std::span<const std::uint8_t> tail(decoded_from_first_start + prefix, first_bytes.size() - prefix);
        if (is_raw_stream(workspace, shorter, unwritten, tail) && shorter.trial.starts_as_expected)
            best = shorter;
    }
    if (options.folder != nullptr) {
        best.source = file_source(workspace.input, best.offset);
        run_trial(workspace, best, StreamChecksum::none, options);
    }
    set_line(found, best, StreamCheck::none, end);
    return settle_with_line(workspace, best, found, options, output_error);
}

}  // namespace

const char* kind_name(StreamKind kind) {
    switch (kind) {
    case StreamKind::gzip:
        return "gzip";
    case StreamKind::rfc1950:
        return "rfc1950";
    case StreamKind::zip:
        return "zip";
    case StreamKind::png:
        return "png";
    case StreamKind::raw:
        break;
    }
    return "raw";
}

const char* check_name(StreamCheck check) {
    switch (check) {
    case StreamCheck::ok:
        return "ok";
    case StreamCheck::bad:
        return "bad";
    case StreamCheck::fault:
        return "fault";
    case StreamCheck::none:
        break;
    }
    return "none";
}

bool decoded_paths_fit(const char* folder) {
    std::size_t longest_kind = 0;
    for (const StreamKind kind : {StreamKind::gzip, StreamKind::rfc1950, StreamKind::zip, StreamKind::png,
                                  StreamKind::raw})
        longest_kind = std::max(longest_kind, std::strlen(kind_name(kind)));
    // The folder, '/', the offset, '.', the kind, the longest suffix and the closing zero.
    return std::strlen(folder) + 1 + OFFSET_DIGITS_MOST + 1 + longest_kind + std::strlen(LONGEST_SUFFIX) + 1 <=
           sizeof FinderMemory::path;
}

int move_decoded_files(const char* from, const char* to, const FoundStream& found, bool deflate) {
    const bool damaged = found.check == StreamCheck::bad || found.check == StreamCheck::fault;
    // The decoded bytes, their name with the check of a damaged stream; the DEFLATE bytes.
    const char* const suffixes[] = {damaged ? check_name(found.check) : nullptr, DEFLATE_SUFFIX};
    for (std::size_t i = 0; i < (deflate ? 2 : 1); ++i) {
        char paths[2][sizeof FinderMemory::suffixed_path];
        for (int side = 0; side < 2; ++side) {
            char* const path = paths[side];
            const int length = std::snprintf(path, sizeof paths[side], DECODED_NAME, side == 0 ? from : to,
                                             static_cast<unsigned long long>(found.offset), kind_name(found.kind));
            if (suffixes[i] != nullptr)
                std::snprintf(path + length, sizeof paths[side] - static_cast<std::size_t>(length), ".%s", suffixes[i]);
        }
        if (std::rename(paths[0], paths[1]) != 0) return errno;
    }
    return 0;
}

bool find_stream(Workspace& workspace, std::uint64_t position, const FinderOptions& options,
                 FoundStream& found, int& output_error) {
    std::size_t available = 0;
    const std::uint8_t* bytes = window_bytes(workspace.input, position, &available);
    if (bytes == nullptr) return false;
    // gzip and zip headers are parsed from the window, which is moved to hold the longest
    // they can be; their markers are rare in any file.
    const bool marker = available >= 2 && may_start_marker(bytes);
    if (marker && (bytes[0] == GZIP_ID1 || bytes[0] == ZIP_SIGNATURE[0])) {
        if (!cover_position(workspace.input, position, WINDOW_LOOKAHEAD)) return false;
        bytes = window_bytes(workspace.input, position, &available);
        if (bytes == nullptr) return false;
    }
    const std::span<const std::uint8_t> here(bytes, std::min(available, WINDOW_LOOKAHEAD));
    bool has_line = false;
    if (marker) {
        if (bytes[0] == GZIP_ID1)
            has_line = try_gzip(workspace, position, here, options, found, output_error);
        else if (bytes[0] == ZIP_SIGNATURE[0])
            has_line = try_zip(workspace, position, here, options, found, output_error);
        else if (bytes[0] == PNG_SIGNATURE[0])
            has_line = try_png(workspace, position, options, found, output_error);
        else
            has_line = try_rfc1950(workspace, position, options, found, output_error);
    }
    if (!has_line && options.raw && workspace.input.error == 0 && output_error == 0)
        has_line = try_raw(workspace, position, here, options, found, output_error);
    return has_line;
}

}  // namespace scan
