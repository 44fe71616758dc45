// rawrecover's output: every decoded byte in order, a fill byte where a byte is not known,
// the counts of known, unknown and suspect bytes, and the map of the runs that are not known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "inflate/list_record.h"

namespace recover {

// Bytes whose state the records may give before the bytes themselves arrive: a stored
// block's 65,535 and a match's 258 beyond a full output buffer of 65,536, with room to spare.
inline constexpr std::size_t KNOWN_RING_BYTES = std::size_t{1} << 18;
// Runs of unknown bytes held back in the block in hand and the one before it, which may yet
// turn out to be suspect.
inline constexpr std::size_t HELD_RUNS = 4096;

enum class RunKind : std::uint8_t { unknown, suspect };

struct ByteRun {
    std::uint64_t offset;  // in the output
    std::uint64_t count;
};

struct RecoveredOutput {
    std::FILE* file;
    std::FILE* map;  // null: no map
    std::uint8_t fill;
    std::uint64_t written;  // bytes written so far
    std::uint64_t unknown;
    std::uint64_t suspect;
    int map_error;  // the error number of a failed map write, else 0
    // The decoding in hand: where its output began, whether its bytes are known only as its
    // records show (after a pick-up), how many bytes the records account for, and where the
    // block in hand began; all output offsets.
    std::uint64_t phase_start;
    bool tracking;
    std::uint64_t tracked;
    std::uint64_t block_start;
    std::uint64_t previous_block_start;  // the block before it in this decoding, or its start
    // Where a failing block's bytes may turn suspect from: the runs before it are in the map.
    std::uint64_t suspect_from;
    // The map's last run, written once the next one is not its continuation.
    RunKind last_kind;
    ByteRun last;
    std::size_t held_count;
    ByteRun held[HELD_RUNS];
    std::uint64_t known[KNOWN_RING_BYTES / 64];  // one bit per byte, by offset from phase_start
};

// Readies out for an output file, nothing written yet; map null for none.
void start_output(RecoveredOutput& out, std::FILE* file, std::FILE* map, std::uint8_t fill);

// Starts a decoding whose output follows what was written; tracking after a pick-up.
void start_phase(RecoveredOutput& out, bool tracking);

// Takes the records of the decoding in hand: which bytes are known (when tracking), and
// where each block begins in the output.
void take_records(RecoveredOutput& out, std::span<const inflate::ListRecord> records);

// Writes the bytes the decoding made next, the fill byte for each that is not known.
// Returns 0, or the error number of a failed write.
int write_recovered(RecoveredOutput& out, std::span<const std::uint8_t> bytes);

// The block in hand failed: its known bytes become suspect, and those of the block before it
// when the failing block made no byte, its header or code description being what failed: the
// block before it then most likely ended where damage made it end.
void fail_block(RecoveredOutput& out);

// Writes the last run of the map. Call once, at the end.
void finish_map(RecoveredOutput& out);

}  // namespace recover
