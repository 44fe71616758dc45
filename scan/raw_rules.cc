// The rules for raw streams: a strict trial decode to the final block, enough output and
// structure, first blocks as an encoder writes them, and the stream's own start.
#include "scan/raw_rules.h"

#include <algorithm>
#include <span>

#include "blockstart/block_start_check.h"
#include "deflate/alphabet.h"
#include "scan/candidate.h"
#include "scan/workspace.h"

namespace scan {

using namespace blockstart;

namespace {

// Whether the first blocks of the sound raw stream of candidate are as an encoder writes
// them, weighed on its first RAW_CHECKED_BYTES bytes and its first decoded buffer.
EncoderLook encoder_wrote(Workspace& workspace, const Candidate& candidate) {
    std::uint8_t* const stream = workspace.raw.stream;
    const std::uint64_t length = candidate.trial.stream_bytes;
    const std::size_t got =
        read_at(workspace.input, candidate.offset, stream,
                static_cast<std::size_t>(std::min<std::uint64_t>(length, RAW_CHECKED_BYTES)));
    std::size_t size = got;
    const bool whole = got == length;
    if (whole) {
        std::fill_n(stream + got, sizeof(std::uint64_t), 0);
        size += sizeof(std::uint64_t);
    }
    return encoder_wrote_fixed_blocks(workspace.look, {stream, size},
                                      last_trial_first_bytes(workspace), whole);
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
    // A later start that walks in step with this one, with no more decoded, meets the same
    // end, and the same first block's items after the place where too many passed over a
    // repeat: its look then fails there, so that a table in machine code, whose every
    // byte starts a stream of literals, is not decoded and weighed again at each byte.
    if (trial.outcome.result != 0 || trial.decoded_size < RAW_SHORTEST_OUTPUT) {
        if (workspace.input.error != 0) return false;
        // The walk through the whole stream first: it would stop at the look's places.
        std::size_t available = 0;
        const std::uint8_t* const bytes =
            window_bytes(workspace.input, candidate.offset, &available);
        if (trial.outcome.result != 0 && trial.stream_bytes > RAW_FAR_FAILURE && bytes != nullptr)
            keep_failed_raw_stream(workspace.look,
                                   {{bytes, available}, candidate.offset, RAW_SHORTEST_OUTPUT, {}},
                                   workspace.fault_memo);
        keep_failed_raw_walk(candidate.offset, ~std::uint64_t{0}, workspace.fault_memo);
        return false;
    }
    const bool structured = ((first >> 1) & 3) == deflate::DYNAMIC_BLOCK ||
                            trial.bit_packed_bytes >= RAW_SHORTEST_BIT_PACKED;
    if (!structured) return false;
    const EncoderLook look = encoder_wrote(workspace, candidate);
    if (look.too_many_at != 0)
        keep_failed_raw_walk(candidate.offset, 8 * candidate.offset + look.too_many_at,
                             workspace.fault_memo);
    return look.wrote;
}

}  // namespace

bool try_raw(Workspace& workspace, std::uint64_t position, std::span<const std::uint8_t> here,
             const FinderOptions& options, FoundStream& found) {
    if (!may_start_stream(workspace.look, here, CheckedBlocks::until_final)) return false;
    const FinderOptions unwritten{options.raw, nullptr, false};
    Candidate candidate{StreamKind::raw, position, position, {}, {}, {}};
    if (!is_raw_stream(workspace, candidate, unwritten)) return settle_without_line(workspace);

    // Noise just before a stream can decode as blocks of its own that end where the stream
    // begins, and the scan meets it first. The stream's own start lies shortly after, with
    // the same end, fewer blocks, and decoded bytes that are the end of these. A start inside
    // a block that falls into step with its codes keeps the number of blocks: fixed-code
    // literals do so at every eighth bit.
    std::uint8_t* const decoded_from_first_start = workspace.raw.decoded_from_first_start;
    const std::span<const std::uint8_t> first_bytes = last_trial_first_bytes(workspace);
    std::copy(first_bytes.begin(), first_bytes.end(), decoded_from_first_start);
    const std::uint64_t end = position + candidate.trial.stream_bytes;
    Candidate best = candidate;
    for (std::uint64_t later = position + 1; later <= position + RAW_START_SEARCH && later < end;
         ++later) {
        Candidate shorter = candidate;
        shorter.offset = later;
        const std::uint64_t skipped = candidate.trial.decoded_size;
        if (!is_raw_stream(workspace, shorter, unwritten) ||
            later + shorter.trial.stream_bytes != end || shorter.trial.decoded_size > skipped ||
            shorter.trial.outcome.block >= best.trial.outcome.block)
            continue;
        const std::uint64_t prefix = skipped - shorter.trial.decoded_size;
        if (prefix >= first_bytes.size()) continue;
        // Decoded again with the bytes they must start with.
        const std::span<const std::uint8_t> tail(decoded_from_first_start + prefix,
                                                 first_bytes.size() - prefix);
        if (is_raw_stream(workspace, shorter, unwritten, tail) && shorter.trial.starts_as_expected)
            best = shorter;
    }
    if (options.folder != nullptr) {
        best.source = file_source(workspace.input, best.offset);
        run_trial(workspace, best, StreamChecksum::none, options);
    }
    set_line(found, best, StreamCheck::none, end);
    return settle_with_line(workspace, best, found, options);
}

}  // namespace scan
