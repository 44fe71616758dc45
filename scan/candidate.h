// A candidate stream as the rules of every kind try it: a strict trial decode, with its
// decoded file, and the line it may get.
#pragma once

#include <cstdint>
#include <span>

#include "scan/stream_finder.h"
#include "scan/trial_decoder.h"

namespace scan {

struct Candidate {
    StreamKind kind;
    std::uint64_t container;  // where the container starts; unused for raw
    std::uint64_t offset;
    StreamSource source;  // where the trial stopped reading
    StreamSource start;   // where the stream's bytes begin
    TrialDecode trial;
};

// Decodes the candidate from candidate.source, strictly, its decoded bytes going to its file
// in options.folder, if there is one; then candidate.start holds where they began.
void run_trial(Workspace& workspace, Candidate& candidate, StreamChecksum checksum,
               const FinderOptions& options, std::span<const std::uint8_t> expected_start = {});

// The line of candidate's stream, with check and covered_end, no name and no parts; where its
// trial ended at a fault, the fault and where it arose.
void set_line(FoundStream& found, const Candidate& candidate, StreamCheck check,
              std::uint64_t covered_end);

// Removes whatever a candidate without a line made. Returns false, for the caller to return.
bool settle_without_line(Workspace& workspace);

// Keeps the files of candidate, whose line is found (keep_decoded_file). Returns true, for
// the caller to return.
bool settle_with_line(Workspace& workspace, const Candidate& candidate, const FoundStream& found,
                      const FinderOptions& options);

}  // namespace scan
