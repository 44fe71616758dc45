// The rules of a zip entry: at its local header, a trial decode bounded by the compressed size
// the header records and the record in the header or the data descriptor; at its record in
// the central directory, an entry whose local header is lost.
#include "scan/container_rules.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "blockstart/block_start_check.h"
#include "container/container_formats.h"
#include "container/container_head.h"
#include "scan/candidate.h"
#include "scan/container_trial.h"
#include "scan/decoded_files.h"
#include "scan/workspace.h"

namespace scan {

using namespace container;
using namespace blockstart;

namespace {

// Where a zip entry's stream that starts at offset may lie: up to the compressed size that its
// local header or its directory record records; a damaged entry is never decoded into the
// entries after it.
StreamSource zip_source(const ScanInput& input, std::uint64_t offset,
                        std::uint64_t compressed_size) {
    StreamSource source = file_source(input, offset);
    if (compressed_size < source.segment_end - offset)
        source.segment_end = offset + compressed_size;
    return source;
}

// Whether the entry records its compressed size: flag bit 3 with zero sizes leaves them to
// the data descriptor.
bool records_compressed_size(const ZipLocalHeader& header) {
    return !header.sizes_follow || header.compressed_size != 0;
}

// What a zip entry's local header or its directory record records: the CRC-32 and both sizes.
ContainerRecord zip_record(std::uint32_t crc32, std::uint64_t size, std::uint64_t compressed_size,
                           bool size_modulo_2_32) {
    return ContainerRecord{true, crc32, true, size, size_modulo_2_32, true, compressed_size, 0};
}

ContainerRecord zip_header_record(const ZipLocalHeader& header) {
    return zip_record(header.crc32, header.uncompressed_size, header.compressed_size, false);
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
            if (const std::optional<ZipDirectoryEnd> end = parse_zip_directory_end({bytes, got})) {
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

    const std::uint64_t data =
        local + ZIP_LOCAL_FIXED_SIZE + record->name_length + record->extra_length;
    const ContainerRecord recorded =
        zip_record(record->crc32, record->uncompressed_size, record->compressed_size, true);
    Candidate candidate{StreamKind::zip, local, data, {}, {}, {}};
    candidate.source = zip_source(workspace.input, data, record->compressed_size);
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
    }
    add_reason(why, Reason::local_header);
    set_name(found, here.data(), ZIP_CENTRAL_FIXED_SIZE, record->name_length);
    return settle_with_line(workspace, candidate, found, options);
}

}  // namespace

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
    candidate.source = bounded
                           ? zip_source(workspace.input, candidate.offset, header->compressed_size)
                           : file_source(workspace.input, candidate.offset);
    run_trial(workspace, candidate, StreamChecksum::crc32, options);
    // A stream that goes on past the recorded compressed size: where it then verifies, only
    // that size is wrong; otherwise it is read no further.
    const bool past_csize = bounded && candidate.trial.outcome.result == inflate::ERR_INPUT_ENDED &&
                            candidate.source.position < workspace.input.size;
    const Candidate bounded_candidate = candidate;
    if (past_csize) {
        settle_without_line(workspace);
        candidate.source = file_source(workspace.input, candidate.offset);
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

}  // namespace scan
