// A whole recovery: the container at the offset (or raw DEFLATE), the quick decoding that an
// intact stream takes, the search for damage where it is not, and the container's verdict
// on what came out. rawrecover and the fuzz harness go through this; the driver below it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "container/container_head.h"
#include "recover/decoding.h"
#include "recover/input_window.h"
#include "recover/nearby_search.h"
#include "recover/recovered_output.h"
#include "recover/recovery_driver.h"
#include "recover/search_memory.h"
#include "recover/weighed_search.h"

namespace recover {

struct InputRequest {
    std::FILE* input;
    std::uint64_t at;  // where the container (or the raw stream) starts
    bool raw;          // raw DEFLATE, whatever the bytes at the offset look like
    // Where the container records a checksum: find and undo one flipped bit or one changed
    // byte that the checksum then certifies.
    bool repair = false;
};

// What the container's record says of the output: ok only when every field it records
// matches and no byte is unknown; none for raw input, or where the record is not there.
enum class Check : std::uint8_t { none, ok, bad };
const char* check_name(Check check);

// What a repair found: one change the record certifies (taken), several (none taken), or
// none.
struct RepairOutcome {
    std::uint32_t accepted;
    std::uint64_t file_offset;  // of the byte changed
    std::uint8_t from;
    std::uint8_t to;
    bool taken;  // the output is the stream's data with the change made
};

struct Recovery {
    RecoveryResult result;
    RepairOutcome repair;
    std::optional<container::ContainerHead> head;  // none: raw
    Check check;
    // The output is the stream's data: certified by the container, or for raw input decoded
    // with no damage seen.
    bool whole;
};

// The memory a recovery works in; static in a program, one at a time in a process.
struct RecoveryMemory {
    CodedSource source;
    InputWindow window;
    SearchMemory search;
};

// Reads the stream that request names into out, which start_output readied. The output is
// written again from its start when the quick decoding finds the stream not intact: out's file
// must then be a regular file, else the quick way is not taken. Lines as recover_stream's.
// Call finish_map after.
Recovery recover_input(RecoveryMemory& memory, RecoveredOutput& out, std::FILE* lines,
                       const InputRequest& request);

}  // namespace recover
