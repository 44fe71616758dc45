// The record after a stream, judged: what the container records of the decoded data (its
// checksum, sizes), read from the window after the stream's end and checked against what
// decoded.
#pragma once

#include <cstdint>
#include <optional>

#include "container/container_head.h"
#include "recover/input_window.h"
#include "recover/recovered_output.h"
#include "recover/stream_place.h"

namespace recover {

// What the container's record says of the output: ok only when every field it records
// matches and no byte is unknown; none for raw input, or where the record is not there.
enum class Check : std::uint8_t { none, ok, bad };
const char* check_name(Check check);

// The container as its record is read: a PNG's image data as the RFC 1950 stream they are.
container::ContainerHead record_head(const container::ContainerHead& head);

// The record after a stream whose coded bytes run from first_bit to end_byte, read from the
// window, which holds on to keep while it reads on as far as the record may reach, and checked
// against the checksum and size of the data decoded and the coded size. check is none where
// the window no longer holds the stream's end or the bytes hold no record; complete where the
// window read on without an error (else window.error tells it, and check was read from what the
// window holds) and holds the stream's end.
struct RecordAfter {
    std::optional<container::RecordCheck> check;
    bool complete;
};
RecordAfter read_record_after(InputWindow& window, const container::ContainerHead& head,
                              std::uint64_t first_bit, std::uint64_t end_byte, std::uint64_t keep,
                              std::uint32_t checksum, std::uint64_t size);

// The check of a record read complete, as the searches judge a guess by it; none otherwise.
inline std::optional<container::RecordCheck> complete_record_after(
    InputWindow& window, const container::ContainerHead& head, std::uint64_t first_bit,
    std::uint64_t end_byte, std::uint64_t keep, std::uint32_t checksum, std::uint64_t size) {
    const RecordAfter after =
        read_record_after(window, head, first_bit, end_byte, keep, checksum, size);
    return after.complete ? after.check : std::nullopt;
}

// Whether a record's verdict certifies the data: its checksum matches and no size differs.
bool record_certifies(const container::RecordVerdict& verdict);

// The verdict on a stream's output, and the decoded size the container records where it does
// (gzip's modulo 2^32), also where the stream did not reach its end (from the head).
struct JudgedRecord {
    Check check;
    std::optional<std::uint64_t> size;
    bool size_modulo_2_32;
};

// Judges out, the output of a pass that ended (the final block ended before end_bit) or not.
JudgedRecord judge_record(const Stream& stream, InputWindow& window, const RecoveredOutput& out,
                          bool ended, std::uint64_t end_bit);

}  // namespace recover
