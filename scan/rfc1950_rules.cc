// The rules of an RFC 1950 stream: its header, a strict trial decode to the final block, and
// the trailer's Adler-32, which must hold for a line.
#include "scan/container_rules.h"

#include <cstdint>
#include <optional>
#include <span>

#include "blockstart/block_start_check.h"
#include "container/container_formats.h"
#include "scan/candidate.h"
#include "scan/container_trial.h"
#include "scan/workspace.h"

namespace scan {

using namespace container;
using namespace blockstart;

bool try_rfc1950(Workspace& workspace, std::uint64_t position, std::span<const std::uint8_t>,
                 const FinderOptions& options, FoundStream& found) {
    if (!may_start_at(workspace, position + RFC1950_HEADER_SIZE, CheckedBlocks::until_final))
        return false;
    Candidate candidate{StreamKind::rfc1950, position, position + RFC1950_HEADER_SIZE, {}, {}, {}};
    candidate.source = file_source(workspace.input, candidate.offset);
    run_trial(workspace, candidate, StreamChecksum::adler32, options);
    if (candidate.trial.outcome.result != 0) return settle_without_line(workspace);
    const std::optional<std::uint32_t> recorded =
        read_adler32_trailer(workspace.input, candidate.source);
    if (!recorded || *recorded != candidate.trial.checksum) return settle_without_line(workspace);
    set_line(found, candidate, StreamCheck::ok, candidate.source.position);
    return settle_with_line(workspace, candidate, found, options);
}

}  // namespace scan
