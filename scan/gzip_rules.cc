// The rules of a gzip member: its header read with FLG as it stands and with one of its bits
// flipped back, a strict trial decode, and the trailer's CRC-32 and ISIZE; a shown flip where
// the first block's code description fails.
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
#include "scan/workspace.h"

namespace scan {

using namespace container;
using namespace blockstart;

namespace {

// A sound zip or PNG header earns a line whatever its stream holds. A sound gzip header holds
// too few bits for that: the machine code of every program that writes gzip members holds
// one as constants. So its stream must have decoded some bytes before its first block
// failed, or have been cut off by the end of the input.
constexpr std::uint64_t GZIP_SOUND_SHORTEST = 32;

bool sound_gzip_earns_line(const TrialDecode& trial) {
    return trial.outcome.result == inflate::ERR_INPUT_ENDED ||
           trial.decoded_size >= GZIP_SOUND_SHORTEST;
}

// The record of the gzip trailer read from source on, past the stream; nothing where the input
// ends first.
std::optional<ContainerRecord> read_gzip_trailer(ScanInput& input, StreamSource& source) {
    std::uint8_t bytes[GZIP_TRAILER_SIZE];
    const std::size_t got = read_source(input, source, bytes, sizeof bytes);
    ContainerHead head{};
    head.kind = ContainerKind::gzip;
    return read_container_record(head, {bytes, got}, RecordReading::plain);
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
        const std::optional<ContainerRecord> record =
            read_gzip_trailer(workspace.input, candidate.source);
        found.line.check = StreamCheck::bad;
        if (!record) {
            add_reason(why, Reason::trailer);
        } else if (judge_stream(why, *record, trial)) {
            if (header_faultless) found.line.check = StreamCheck::ok;
            found.covered_end = candidate.source.position;
            return GzipReading::verified;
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
// description of the gzip member whose stream starts at offset, that hides a member its
// trailer verifies: the stream with that bit flipped back decodes to its end, and the
// trailer's CRC-32 and ISIZE match. The look judges each flip first; only those whose first
// block it takes are decoded.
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
            if (trial.outcome.result != 0) continue;
            // Only whether the trailer verifies the stream counts here, not the reasons.
            LineReasons unused{};
            const std::optional<ContainerRecord> record =
                read_gzip_trailer(workspace.input, source);
            if (record && judge_stream(unused, *record, trial)) return patch;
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

}  // namespace scan
