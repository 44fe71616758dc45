// The trial of a candidate and what becomes of its decoded file, for the rules of every kind.
#include "scan/candidate.h"

#include "scan/decoded_files.h"
#include "scan/workspace.h"

namespace scan {

void run_trial(Workspace& workspace, Candidate& candidate, StreamChecksum checksum,
               const FinderOptions& options, std::span<const std::uint8_t> expected_start) {
    candidate.start = candidate.source;
    DecodedFile& file =
        start_decoded_file(workspace.files, options.folder, candidate.kind, candidate.offset);
    candidate.trial = decode_trial(workspace, candidate.source, checksum, file, expected_start);
}

void set_line(FoundStream& found, const Candidate& candidate, StreamCheck check,
              std::uint64_t covered_end) {
    // A raw stream's line names its own start where a container's names the container's.
    const bool raw = candidate.kind == StreamKind::raw;
    found.line = StreamLine{candidate.kind,
                            candidate.offset,
                            raw ? candidate.offset : candidate.container,
                            candidate.trial.stream_bytes,
                            candidate.trial.decoded_size,
                            check,
                            0,
                            0,
                            {}};
    const inflate::DecodeOutcome& outcome = candidate.trial.outcome;
    if (outcome.result != 0) {
        LineReasons& why = found.line.why;
        why.fault = outcome.result;
        why.invalid_symbol = outcome.invalid_symbol;
        why.fault_block = outcome.block;
        // The source stands on the byte after the last one the stream took.
        why.fault_at = candidate.source.position - (candidate.trial.stream_bytes > 0 ? 1 : 0);
    }
    found.covered_end = covered_end;
}

bool settle_without_line(Workspace& workspace) {
    drop_decoded_file(workspace);
    return false;
}

bool settle_with_line(Workspace& workspace, const Candidate& candidate, const FoundStream& found,
                      const FinderOptions& options) {
    keep_decoded_file(workspace, found, candidate.start, options);
    return true;
}

}  // namespace scan
