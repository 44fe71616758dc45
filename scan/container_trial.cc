// The steps that the rules of every container kind share around a trial decode.
#include "scan/container_trial.h"

#include <algorithm>
#include <cstring>

#include "container/container_formats.h"
#include "scan/workspace.h"

namespace scan {

using namespace container;

// When window_bytes gives null (offset is not in the window), the candidate is let through to its
// trial; otherwise the look judges the bytes from offset to the window's end.
bool may_start_at(Workspace& workspace, std::uint64_t offset, blockstart::CheckedBlocks checked) {
    std::size_t available = 0;
    const std::uint8_t* const bytes = window_bytes(workspace.input, offset, &available);
    return bytes == nullptr ||
           blockstart::may_start_stream(workspace.look, {bytes, available}, checked);
}

bool first_block_decoded(const TrialDecode& trial) {
    // A result of 0 passes; a failing trial passes only when it stopped at block 2 or later, past
    // the first.
    return trial.outcome.result == 0 || trial.outcome.block >= 2;
}

void set_name(FoundStream& found, const std::uint8_t* header, std::size_t offset,
              std::size_t length) {
    // The caller's header must hold offset plus the kept length bytes; cutting at NAME_LIMIT keeps
    // the copy within found.name.
    found.line.name_length = std::min(length, NAME_LIMIT);
    std::memcpy(found.name.data(), header + offset, found.line.name_length);
}

bool judge_stream(LineReasons& why, const ContainerRecord& record, const TrialDecode& trial) {
    // why keeps the record and the decoded checksum whether or not the judge passes.
    why.record_read = true;
    why.record = record;
    why.decoded_checksum = trial.checksum;
    const RecordVerdict verdict =
        judge_record(record, {trial.checksum, trial.decoded_size, trial.stream_bytes});
    if (verdict.checksum == Verdict::differs) add_reason(why, Reason::checksum);
    if (verdict.size == Verdict::differs) add_reason(why, Reason::size);
    if (verdict.coded_size == Verdict::differs) add_reason(why, Reason::csize);
    // A field judged anything but differs, such as one not recorded, does not fail the stream.
    return verdict.checksum != Verdict::differs && verdict.size != Verdict::differs &&
           verdict.coded_size != Verdict::differs;
}

std::optional<std::uint32_t> read_adler32_trailer(ScanInput& input, StreamSource& source) {
    std::uint8_t bytes[RFC1950_TRAILER_SIZE];
    if (read_source(input, source, bytes, sizeof bytes) != sizeof bytes) return std::nullopt;
    // RFC 1950 stores the Adler-32 most significant byte first.
    return big_endian_32(bytes);
}

}  // namespace scan
