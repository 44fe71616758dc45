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
#include "container/container_head.h"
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

// Judges the stream of trial against record and keeps both in why. True when every field
// recorded matches.
bool judge_stream(LineReasons& why, const ContainerRecord& record, const TrialDecode& trial) {
    why.record_read = true;
    why.record = record;
    why.decoded_checksum = trial.checksum;
    const RecordVerdict verdict =
        judge_record(record, {trial.checksum, trial.decoded_size, trial.stream_bytes});
    if (verdict.checksum == Verdict::differs) add_reason(why, Reason::checksum);
    if (verdict.size == Verdict::differs) add_reason(why, Reason::size);
    if (verdict.coded_size == Verdict::differs) add_reason(why, Reason::csize);
    return verdict.checksum != Verdict::differs && verdict.size != Verdict::differs &&
           verdict.coded_size != Verdict::differs;
}

// How far one reading of a gzip header got: no line; a sound header whose stream was tried
// and earns none; a line; or a stream that the trailer verifies, which proves the reading
// whatever the header's fields say.
enum class GzipReading : std::uint8_t { none, unproven, line, verified };

// The gzip member at position read with FLG as flags, its stream tried; found holds its line
// where it gets one. verified_only: only a verified stream earns a line.
GzipReading read_gzip(Workspace& workspace, std::uint64_t position,
                      std::span<const std::uint8_t> here, std::uint8_t flags, bool verified_only,
                      const FinderOptions& options, Candidate& candidate, FoundStream& found) {
    const std::optional<GzipHeader> header = parse_gzip_header(here, flags);
    // A sound header's stream is decoded even where the look says it fails at once.
    const bool looked_past = header && header->sound && !verified_only;
    if (!header ||
        (!looked_past && !may_start_at(workspace, position + header->size, CheckedBlocks::first)))
        return GzipReading::none;
    candidate = Candidate{StreamKind::gzip, position, position + header->size, {}, {}, {}};
    candidate.source = file_source(workspace.input, candidate.offset);
    run_trial(workspace, candidate, StreamChecksum::crc32, options);
    const TrialDecode& trial = candidate.trial;
    set_line(found, candidate, StreamCheck::fault, candidate.source.position);
    set_name(found, here.data(), header->name_offset, header->name_length);
    LineReasons& why = found.line.why;
    if (!header->crc_matches) add_reason(why, Reason::fhcrc);
    if (!header->xfl_listed) add_reason(why, Reason::xfl);
    if (!header->os_listed) add_reason(why, Reason::os);
    if (!header->extra_whole) add_reason(why, Reason::extra);
    // An XFL, OS or extra field that RFC 1952 does not define says nothing against data that
    // the trailer verifies: such members were ok and stay so; the words go with other reasons.
    const bool header_faultless = !has_reason(why, Reason::fhcrc);
    if (trial.outcome.result == 0) {
        std::uint8_t bytes[GZIP_TRAILER_SIZE];
        const std::size_t got = read_source(workspace.input, candidate.source, bytes, sizeof bytes);
        found.line.check = StreamCheck::bad;
        if (got < sizeof bytes) {
            add_reason(why, Reason::trailer);
        } else {
            ContainerHead head{};
            head.kind = ContainerKind::gzip;
            const std::optional<ContainerRecord> record =
                read_container_record(head, {bytes, got}, RecordReading::plain);
            if (judge_stream(why, *record, trial)) {
                if (header_faultless) found.line.check = StreamCheck::ok;
                found.covered_end = candidate.source.position;
                return GzipReading::verified;
            }
        }
    }
    if (verified_only) return GzipReading::none;
    if (!first_block_decoded(trial) && !(header->sound && sound_gzip_earns_line(trial)))
        return header->sound ? GzipReading::unproven : GzipReading::none;
    return GzipReading::line;
}

// Whether a fault lies in the first block's header or code description, where one flipped
// bit leaves the block unreadable with nothing decoded.
bool in_block_header(const inflate::DecodeOutcome& outcome) {
    using namespace inflate;
    if (outcome.block != 1) return false;
    switch (outcome.result) {
    case ERR_BLOCK_TYPE:
    case ERR_TOO_MANY_CODES:
    case ERR_CODE_LENGTH_CODE:
    case ERR_REPEAT_NO_PREVIOUS:
    case ERR_REPEAT_OVERRUN:
    case ERR_LITLEN_LENGTHS:
    case ERR_DISTANCE_LENGTHS:
    case ERR_NO_END_OF_BLOCK:
        return true;
    case ERR_INVALID_SYMBOL:
        return outcome.invalid_symbol == InvalidSymbolSite::CODE_LENGTH_CODE;
    default:
        return false;
    }
}

// The bytes of a stream's start that the look at its first block is given: a code
// description takes at most 3 + 14 + 19 * 3 + 316 * 14 bits, 563 bytes.
constexpr std::size_t DESCRIPTION_LONGEST = 563;
constexpr std::size_t FLIP_LOOK_BYTES = 4096;

// The one flipped bit, before the fault at fault_at in the first block's header or
// description of the gzip member whose stream starts at offset, that hides a member its trailer verifies: the
// stream with that bit flipped back decodes to its end, and the trailer's CRC-32 and ISIZE
// match. Each flip is looked at first; only those whose first block the look takes are
// decoded.
std::optional<BytePatch> shown_flip(Workspace& workspace, std::uint64_t offset,
                                    std::uint64_t fault_at) {
    std::uint8_t bytes[FLIP_LOOK_BYTES];
    const std::size_t got = read_at(workspace.input, offset, bytes, sizeof bytes);
    const auto flipped_bytes = static_cast<std::size_t>(
        std::min<std::uint64_t>({fault_at - offset + 1, DESCRIPTION_LONGEST, got}));
    for (std::size_t i = 0; i < flipped_bytes; ++i) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            const auto mask = static_cast<std::uint8_t>(1u << bit);
            bytes[i] ^= mask;
            const bool looks_sound =
                may_start_stream(workspace.look, {bytes, got}, CheckedBlocks::first);
            bytes[i] ^= mask;
            if (!looks_sound) continue;
            const BytePatch patch{offset + i, mask};
            StreamSource source = file_source(workspace.input, offset);
            DecodedFile nowhere{nullptr, nullptr, 0};
            const TrialDecode trial =
                decode_trial(workspace, source, StreamChecksum::crc32, nowhere, {}, patch);
            std::uint8_t trailer[GZIP_TRAILER_SIZE];
            if (trial.outcome.result == 0 &&
                read_source(workspace.input, source, trailer, sizeof trailer) == sizeof trailer &&
                gzip_trailer(trailer).crc32 == trial.checksum &&
                gzip_trailer(trailer).isize == static_cast<std::uint32_t>(trial.decoded_size))
                return patch;
        }
    }
    return std::nullopt;
}

// The FLG bits whose flip moves the header's fields, and the reason each gives when the
// member verifies with it flipped back.
struct FlagFlip {
    std::uint8_t bit;
    Reason reason;
};
constexpr FlagFlip FLAG_FLIPS[] = {{GZIP_FHCRC, Reason::flg_fhcrc},
                                   {GZIP_FEXTRA, Reason::flg_fextra},
                                   {GZIP_FNAME, Reason::flg_fname},
                                   {GZIP_FCOMMENT, Reason::flg_fcomment}};

// Where a zip entry's stream may lie: up to the compressed size its header records, where it
// records one; a damaged entry is never decoded into the entries after it.
StreamSource zip_source(const ScanInput& input, std::uint64_t offset, const ZipLocalHeader& header,
                        bool bounded) {
    StreamSource source = file_source(input, offset);
    if (bounded && header.compressed_size < source.segment_end - offset)
        source.segment_end = offset + header.compressed_size;
    return source;
}

// Whether the entry records its compressed size: flag bit 3 with zero sizes leaves them to
// the data descriptor.
bool records_compressed_size(const ZipLocalHeader& header) {
    return !header.sizes_follow || header.compressed_size != 0;
}

ContainerRecord zip_header_record(const ZipLocalHeader& header) {
    return ContainerRecord{true, header.crc32,           true, header.uncompressed_size, false,
                           true, header.compressed_size, 0};
}

// The check of a zip entry whose stream decoded to its final block, with its reasons:
// against the header's record, or the data descriptor's after the stream. True when verified.
bool judge_zip(Workspace& workspace, const Candidate& candidate, const ZipLocalHeader& header,
               FoundStream& found) {
    LineReasons& why = found.line.why;
    const TrialDecode& trial = candidate.trial;
    ContainerHead head{};
    head.kind = ContainerKind::zip;
    head.sizes_follow = header.sizes_follow;
    head.zip64 = header.zip64;
    std::optional<ContainerRecord> record;
    std::uint64_t covered_end = candidate.source.position;
    if (!header.sizes_follow) {
        record = zip_header_record(header);
    } else {
        std::uint8_t bytes[ZIP_DESCRIPTOR_MAX_SIZE];
        const std::size_t got =
            read_at(workspace.input, candidate.source.position, bytes, sizeof bytes);
        const StreamFacts facts{trial.checksum, trial.decoded_size, trial.stream_bytes};
        // Of the descriptor's two readings, the one that agrees more.
        if (const std::optional<RecordCheck> check =
                check_container_record(head, {bytes, got}, facts)) {
            record = check->record;
            covered_end += record->trailer_size;
        }
    }
    found.line.check = StreamCheck::bad;
    if (!record) {
        add_reason(why, Reason::trailer);
        return false;
    }
    // Without zip64 the sizes have 32 bits.
    record->size_modulo_2_32 = !header.zip64;
    if (!judge_stream(why, *record, trial)) return false;
    found.line.check = StreamCheck::ok;
    found.covered_end = covered_end;
    return true;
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

// Where the archive whose central directory holds the record at position starts: the
// records are walked to the one that ends the directory, which says how far the directory
// lies from the archive's start. The next record of the walk gets the same answer without
// walking again, so a directory costs one walk.
std::optional<std::uint64_t> zip_archive_start(Workspace& workspace, std::uint64_t position,
                                               const ZipCentralRecord& record) {
    ZipDirectoryPlace& place = workspace.zip_directory;
    if (!place.known || position != place.next) {
        place = {true, position, false, 0};
        // A directory holds at most 65,535 records where its end needs no zip64 record.
        constexpr std::size_t MOST_RECORDS = 65535;
        std::uint64_t at = position;
        for (std::size_t records = 0; records <= MOST_RECORDS; ++records) {
            std::uint8_t bytes[ZIP_CENTRAL_FIXED_SIZE];
            const std::size_t got = read_at(workspace.input, at, bytes, sizeof bytes);
            if (const std::optional<ZipDirectoryEnd> end =
                    parse_zip_directory_end({bytes, got})) {
                // The directory must hold the record the walk began at.
                const std::uint64_t first = at - std::min(at, end->directory_size);
                place.ended = end->directory_size <= at && first <= position &&
                              end->directory_offset <= first;
                place.archive_start = first - std::min(first, end->directory_offset);
                break;
            }
            const std::optional<ZipCentralRecord> next = parse_zip_central_record({bytes, got});
            if (!next) break;
            at += next->size;
        }
    }
    place.next = position + record.size;
    return place.ended ? std::optional<std::uint64_t>(place.archive_start) : std::nullopt;
}

// Whether the local header at local is there: sound (then it gets its line, whatever its
// name), or naming the entry. Then the entry gets its line there, or none as any entry would,
// and not from the directory.
bool local_header_stands(Workspace& workspace, std::uint64_t local,
                         std::span<const std::uint8_t> name) {
    std::uint8_t bytes[4096];
    const std::size_t got = read_at(workspace.input, local, bytes, sizeof bytes);
    const std::optional<ZipLocalHeader> header = parse_zip_local_header({bytes, got});
    return header && (is_sound_zip_header({bytes, got}, *header) ||
                      (header->name_length == name.size() &&
                       std::equal(name.begin(), name.end(), bytes + header->name_offset)));
}

// A method-8 entry whose local header is lost, at its record in the central directory: its
// line says where its data would begin (the record's own name and extra field lengths, which
// a local header mostly repeats) and, where they decode there to what the record says, that
// only the header is lost (bad); otherwise a fault line with no bytes. Noise passes the four
// bytes of the signature, a sound walk to the directory's end and the archive's offsets
// seldom enough; the line needs them all.
bool try_zip_directory_record(Workspace& workspace, std::uint64_t position,
                              std::span<const std::uint8_t> here, const FinderOptions& options,
                              FoundStream& found) {
    const std::optional<ZipCentralRecord> record = parse_zip_central_record(here);
    if (!record) return false;
    // Every record moves the walk on, whatever its entry, so that the next needs no walk.
    const std::optional<std::uint64_t> archive = zip_archive_start(workspace, position, *record);
    if (!archive || !record->deflated || record->zip64 || record->name_length == 0 ||
        ZIP_CENTRAL_FIXED_SIZE + record->name_length > here.size() ||
        record->local_offset >= position - *archive)
        return false;
    const std::span<const std::uint8_t> name =
        here.subspan(ZIP_CENTRAL_FIXED_SIZE, record->name_length);
    const std::uint64_t local = *archive + record->local_offset;
    if (local_header_stands(workspace, local, name)) return false;

    const std::uint64_t data = local + ZIP_LOCAL_FIXED_SIZE + record->name_length + record->extra_length;
    const ContainerRecord recorded{true, record->crc32,           true, record->uncompressed_size,
                                   true, true, record->compressed_size, 0};
    Candidate candidate{StreamKind::zip, local, data, {}, {}, {}};
    candidate.source = file_source(workspace.input, data);
    if (record->compressed_size < candidate.source.segment_end - data)
        candidate.source.segment_end = data + record->compressed_size;
    run_trial(workspace, candidate, StreamChecksum::crc32, options);
    set_line(found, candidate, StreamCheck::bad, candidate.source.position);
    LineReasons& why = found.line.why;
    if (candidate.trial.outcome.result != 0 || !judge_stream(why, recorded, candidate.trial)) {
        settle_without_line(workspace);
        candidate.source = candidate.start = file_source(workspace.input, data);
        candidate.trial = {};
        start_decoded_file(workspace.files, options.folder, candidate.kind, data);
        set_line(found, candidate, StreamCheck::fault, data);
        why.record_read = true;
        why.record = recorded;
    } else {
        why.decoded_checksum = candidate.trial.checksum;
    }
    add_reason(why, Reason::local_header);
    set_name(found, here.data(), ZIP_CENTRAL_FIXED_SIZE, record->name_length);
    return settle_with_line(workspace, candidate, found, options);
}

}  // namespace

bool try_gzip(Workspace& workspace, std::uint64_t position, std::span<const std::uint8_t> here,
              const FinderOptions& options, FoundStream& found) {
    if (here.size() <= 3) return false;
    // Reserved bits leave the fields where they are, but take evidence away: such a member
    // gets a line only where its trailer verifies it.
    const std::uint8_t flags = here[3] & ~GZIP_RESERVED_FLAGS;
    const bool reserved = flags != here[3];
    Candidate candidate{};
    const GzipReading plain =
        read_gzip(workspace, position, here, flags, reserved, options, candidate, found);
    const bool description_fault =
        plain == GzipReading::unproven && in_block_header(candidate.trial.outcome);
    const std::uint64_t offset = candidate.offset;
    const std::uint64_t fault_at = found.line.why.fault_at;
    if (plain == GzipReading::verified) {
        if (reserved) {
            add_reason(found.line.why, Reason::flg_reserved);
            found.line.check = StreamCheck::bad;
        }
        return settle_with_line(workspace, candidate, found, options);
    }
    // Without a folder the plain reading's line is all there is to keep; with one, its
    // decoded file goes with the readings below, and it is read again.
    const Candidate plain_candidate = candidate;
    const FoundStream plain_found = found;
    settle_without_line(workspace);
    // One flipped bit of FLG that moves the fields hides the member as read: read with that
    // bit flipped back, the trailer tells. One flip at a time, never with reserved bits.
    // A name and a comment each end at a zero byte, so where one string lies, FNAME and
    // FCOMMENT read it alike: the readings with FNAME go first, as names are far more common.
    for (const bool named : {true, false}) {
        for (const FlagFlip flip : FLAG_FLIPS) {
            if (reserved || (((flags ^ flip.bit) & GZIP_FNAME) != 0) != named) continue;
            if (read_gzip(workspace, position, here, flags ^ flip.bit, true, options, candidate,
                          found) == GzipReading::verified) {
                add_reason(found.line.why, flip.reason);
                found.line.check = StreamCheck::bad;
                return settle_with_line(workspace, candidate, found, options);
            }
            settle_without_line(workspace);
        }
    }
    // A sound header whose first block's description fails at once: a line where one
    // flipped bit there is shown.
    std::optional<BytePatch> flip;
    if (description_fault) flip = shown_flip(workspace, offset, fault_at);
    if (plain == GzipReading::none || (plain == GzipReading::unproven && !flip)) return false;
    candidate = plain_candidate;
    found = plain_found;
    if (options.folder != nullptr)
        read_gzip(workspace, position, here, flags, false, options, candidate, found);
    if (flip) {
        found.line.why.flip_at = flip->position;
        found.line.why.flip_mask = flip->mask;
    }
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
    if (here.size() >= sizeof ZIP_CENTRAL_SIGNATURE &&
        std::equal(ZIP_CENTRAL_SIGNATURE, std::end(ZIP_CENTRAL_SIGNATURE), here.begin()))
        return try_zip_directory_record(workspace, position, here, options, found);
    const std::optional<ZipLocalHeader> header = parse_zip_local_header(here);
    if (!header) return false;
    const bool sound = is_sound_zip_header(here, *header);
    if (!sound && !may_start_at(workspace, position + header->size, CheckedBlocks::first))
        return false;
    Candidate candidate{StreamKind::zip, position, position + header->size, {}, {}, {}};
    const bool bounded = records_compressed_size(*header);
    candidate.source = zip_source(workspace.input, candidate.offset, *header, bounded);
    run_trial(workspace, candidate, StreamChecksum::crc32, options);
    // A stream that goes on past the recorded compressed size: where it then verifies, only
    // that size is wrong; otherwise it is read no further.
    const bool past_csize = bounded && candidate.trial.outcome.result == inflate::ERR_INPUT_ENDED &&
                            candidate.source.position < workspace.input.size;
    const Candidate bounded_candidate = candidate;
    if (past_csize) {
        settle_without_line(workspace);
        candidate.source = zip_source(workspace.input, candidate.offset, *header, false);
        run_trial(workspace, candidate, StreamChecksum::crc32, options);
        set_line(found, candidate, StreamCheck::bad, candidate.source.position);
        if (candidate.trial.outcome.result == 0) {
            judge_zip(workspace, candidate, *header, found);
            const LineReasons& why = found.line.why;
            if (!has_reason(why, Reason::checksum) && !has_reason(why, Reason::size) &&
                !has_reason(why, Reason::trailer)) {
                // A descriptor may record the size that the header has wrong.
                add_reason(found.line.why, Reason::csize);
                found.line.check = StreamCheck::bad;
                set_name(found, here.data(), header->name_offset, header->name_length);
                return settle_with_line(workspace, candidate, found, options);
            }
        }
        settle_without_line(workspace);
        // Without a folder the bounded trial is all there is to keep; with one, its decoded
        // file went, and it is decoded again.
        candidate = bounded_candidate;
        if (options.folder != nullptr) {
            candidate.source = candidate.start;
            run_trial(workspace, candidate, StreamChecksum::crc32, options);
        }
    }
    const TrialDecode& trial = candidate.trial;
    if (!first_block_decoded(trial) && !sound) return settle_without_line(workspace);

    set_line(found, candidate, StreamCheck::fault, candidate.source.position);
    if (past_csize) add_reason(found.line.why, Reason::past_csize);
    if (trial.outcome.result == 0) {
        judge_zip(workspace, candidate, *header, found);
    } else if (!header->sizes_follow) {
        found.line.why.record_read = true;
        found.line.why.record = zip_header_record(*header);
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
    std::uint8_t trailer[RFC1950_TRAILER_SIZE];
    const bool decoded = candidate.trial.outcome.result == 0;
    const bool trailer_read = decoded && read_source(workspace.input, candidate.source, trailer,
                                                     sizeof trailer) == sizeof trailer;
    const bool matches =
        trailer_read && header_matches && big_endian_32(trailer) == candidate.trial.checksum;
    if (!matches && !sound) return settle_without_line(workspace);
    set_line(found, candidate, decoded ? StreamCheck::bad : StreamCheck::fault,
             candidate.source.position);
    LineReasons& why = found.line.why;
    if (!header_matches) add_reason(why, Reason::rfc1950_header);
    if (decoded && !trailer_read) add_reason(why, Reason::trailer);
    if (trailer_read) {
        ContainerRecord record{};
        record.checksum_recorded = true;
        record.checksum = big_endian_32(trailer);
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
            found.covered_end =
                sound_idat_run_end(workspace.input, idat_start, stream_end);
        }
    } else {
        StreamSource after_fault = rest;
        found.covered_end = image_data_end(workspace.input, after_fault);
    }
    found.line.parts = rest.parts;
    return settle_with_line(workspace, candidate, found, options);
}

}  // namespace scan
