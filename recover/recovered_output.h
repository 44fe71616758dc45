// rawrecover's output: every decoded byte in order, a fill byte where a byte is not known,
// the counts of known, unknown, suspect and unverified bytes, the map of the runs that are
// not known, and the checksums of what was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "inflate/list_record.h"
#include "worker/stream_context.h"

namespace recover {

// Bytes whose state the records may give before the bytes themselves arrive: a stored
// block's 65,535 and a match's 258 beyond a full output buffer of 65,536, with room to spare.
inline constexpr std::size_t KNOWN_RING_BYTES = std::size_t{1} << 18;
// Runs of unknown bytes kept for the map, and ranges of bytes turned suspect. Past these,
// every later unknown run joins the last one, the known bytes between them with it: a
// stream that damaged is mostly unknown anyway, and nothing is counted known that was not.
inline constexpr std::size_t MAX_MAP_RUNS = std::size_t{1} << 20;
inline constexpr std::size_t MAX_SUSPECT_RANGES = std::size_t{1} << 16;

// The bytes of a decoding that writes nothing which are saved for a later write, where the
// output cannot be emptied again: a stream found intact is then written from them instead of
// being decoded twice. The largest text members of a usual system decode to some 13 MB.
inline constexpr std::size_t SAVED_OUTPUT_BYTES = std::size_t{32} << 20;
// The bytes before a gap that a match after it can reach.
inline constexpr std::size_t GAP_REACH = 32768;

enum class RunKind : std::uint8_t { unknown, suspect, unverified };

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
    // Set by finish_map, from the ranges marked suspect and whether the whole is unverified.
    std::uint64_t suspect;
    std::uint64_t unverified;
    int map_error;  // the error number of a failed map write, else 0
    // The checksums of every byte written, fill bytes too, as the containers record them:
    // only those asked for, the others stay as they start.
    bool sum_crc32;
    bool sum_adler32;
    std::uint32_t crc32;
    std::uint32_t adler32;
    // Whether a decoding that writes nothing saves its bytes (save_output), and how many it
    // made; those past SAVED_OUTPUT_BYTES are not saved.
    bool saving;
    std::uint64_t saved;
    // The decoding in hand: where its output began, whether its bytes are known only as its
    // records show (after a pick-up), how many bytes its records account for, and where the
    // block in hand began; all output offsets.
    std::uint64_t decoding_start;
    bool known_by_records;
    std::uint64_t accounted;
    std::uint64_t block_start;
    std::uint64_t previous_block_start;  // the block before it in this decoding, or its start
    // Bytes of the block in hand made before its decoding was started afresh, which the
    // block's statistics do not count.
    std::uint64_t block_carry;
    // Known bytes the map must not call known: all of them (nothing certifies the output and
    // no damage was found), and the ranges marked suspect.
    bool all_unverified;
    std::size_t suspect_count;
    ByteRun suspect_ranges[MAX_SUSPECT_RANGES];
    std::size_t run_count;
    ByteRun runs[MAX_MAP_RUNS];                  // the unknown runs, in output order
    std::uint64_t known[KNOWN_RING_BYTES / 64];  // one bit per byte, by offset from decoding_start
    // Scratch: the bytes written next, the fill byte in place of those not known; whether each
    // byte a gap's matches can reach is known; and the saved bytes.
    std::uint8_t filled[worker::BUFFER_SIZE];
    std::uint64_t known_before_gap[GAP_REACH / 64];
    std::uint8_t saved_bytes[SAVED_OUTPUT_BYTES];
};

// Readies out for an output file, nothing written yet; map null for none. A file null
// writes nothing: a decoding that only learns what the output would be.
void start_output(RecoveredOutput& out, std::FILE* file, std::FILE* map, std::uint8_t fill);

// Saves the bytes of the decoding that start_output readied without a file, until the next
// start_output.
void save_output(RecoveredOutput& out);

// Whether every byte made since save_output is saved.
bool saved_all(const RecoveredOutput& out);

// Writes the saved bytes to file, which becomes out's. Returns 0, or the error number of a
// failed write.
int write_saved(RecoveredOutput& out, std::FILE* file);

// Starts a decoding whose output follows what was written; its bytes known by its records
// (known_by_records) after a pick-up.
void start_decoding(RecoveredOutput& out, bool known_by_records);

// Goes on with the decoding in hand from what was written, its bytes known as they were:
// for a decoder started afresh where the last one stopped, with the same history.
void continue_decoding(RecoveredOutput& out);

// Writes gap bytes that are not known where damage took bytes whose number the container
// tells, and goes on knowing bytes by the records from there: a decoding started after them
// knows what came before the gap as it was known. Returns 0, or the error number of a failed
// write.
int fill_gap(RecoveredOutput& out, std::uint64_t gap);

// Writes count bytes that are not known after the last: the end of a stream that decoding
// did not reach, where its size is known. Returns 0, or the error number of a failed write.
int write_unknown(RecoveredOutput& out, std::uint64_t count);

// Takes the records of the decoding in hand: which bytes are known (when known_by_records),
// and where each block begins in the output.
void take_records(RecoveredOutput& out, std::span<const inflate::ListRecord> records);

// Whether the byte at output offset at, of the decoding in hand and among the last
// KNOWN_RING_BYTES its records gave, is known.
bool byte_known(const RecoveredOutput& out, std::uint64_t at);

// Writes the bytes the decoding made next, the fill byte for each that is not known.
// Returns 0, or the error number of a failed write.
int write_recovered(RecoveredOutput& out, std::span<const std::uint8_t> bytes);

// The known bytes from output offset from to what was written become suspect.
void mark_suspect(RecoveredOutput& out, std::uint64_t from);

// The block in hand failed: its known bytes become suspect, and those of the block before it
// when the failing block made no byte, its header or code description being what failed: the
// block before it then most likely ended where damage made it end.
void fail_block(RecoveredOutput& out);

// Counts the suspect and unverified bytes and writes the map. Call once, at the end.
void finish_map(RecoveredOutput& out);

}  // namespace recover
