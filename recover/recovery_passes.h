// A whole recovery, its passes in order: the stream placed in its container, the intact pass
// that an intact stream takes, the search pass that learns the gap's length where it is not,
// the repair, and the last pass that writes the output; then the container's verdict on what
// came out. rawrecover, streamscan --recover and the fuzz harness go through recover_input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "container/container_head.h"
#include "recover/recovery_memory.h"
#include "recover/stream_place.h"
#include "recover/stream_record.h"
#include "worker/driver_loop.h"

namespace recover {

// What a pass found: how it ended, the places it skipped, and what the repair needs to know
// of the first.
struct PassResult {
    // finished, or the read or write that failed
    worker::DriveOutcome outcome = worker::DriveOutcome::finished;
    int error = 0;  // the error number of a failed read or write, else 0
    std::uint64_t bits_skipped = 0;
    std::uint32_t places_skipped = 0;
    bool ended = false;  // the final block ended; end_bit is the bit after it (intact pass: intact)
    std::uint64_t end_bit = 0;
    bool cut = false;                // the input ended inside the stream
    std::uint64_t chunks_found = 0;  // image data chunks whose CRC failed that decoding reached
    // Where the first place skipped began, when a fault began it: the part of the stream in
    // which the decoder found the fault, in coded bits; NONE when none did.
    std::uint64_t first_fault_bit = NONE;
    std::uint64_t first_fault_noticed = NONE;  // the bit where decoding stopped at it
    // The decoder's fault there, which depends on the coded bits and the output's length
    // alone; 0 for a broken parse, which depends on the bytes.
    std::int32_t first_fault_result = 0;
    // Whether the stream's parse is judged: no match broke before enough were sound; and
    // how many were.
    bool parse_judged = true;
    std::uint64_t sound_matches = 0;
};

// One byte of the file changed: where, and its value before and after.
struct FileByteChange {
    std::uint64_t file_offset;
    std::uint8_t from;
    std::uint8_t to;
};

// What a repair found: one change the record certifies (taken), several (none taken), or
// none.
struct RepairOutcome {
    std::uint32_t accepted;
    FileByteChange change;
    bool taken;  // the output is the stream's data with the change made
};

struct Recovery {
    PassResult result;
    RepairOutcome repair;
    std::optional<container::ContainerHead> head;  // none: raw
    Check check;
    // The output is the stream's data: certified by the container, or for raw input decoded
    // with no damage seen.
    bool whole;
};

// Where starting a pass again (or writing) failed, the result says so: true then.
inline bool failed_again(int error, PassResult& result) {
    if (error == 0) return false;
    result.outcome = worker::DriveOutcome::write_failed;
    result.error = error;
    return true;
}

// Reads the stream that request names into memory.output, which start_output readied. The
// output is written again from its start when the intact pass finds the stream not intact:
// its file must then be a regular file, else the intact pass writes nothing. Each block's
// statistics line, and a "skipped" line for each place skipped, go to lines (null: none).
// Call finish_map after.
Recovery recover_input(RecoveryMemory& memory, std::FILE* lines, const InputRequest& request);

}  // namespace recover
