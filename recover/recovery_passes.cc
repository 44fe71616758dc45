// The passes in order. Where the input can be read again, the passes before the last learn
// what the last needs: first whether the stream is intact (most are), writing as it goes
// where the output can be emptied again; then, where it is not, the gap's length (the search
// pass); then the repair. Only the last pass writes the output where it cannot be emptied,
// and only it prints lines. Raw input takes the last pass at once: nothing certifies it, so
// the status rests on all that the damage pass looks at.
#include "recover/recovery_passes.h"

#include <sys/stat.h>

#include "deflate/alphabet.h"
#include "files/file_offset.h"
#include "recover/damage_pass.h"
#include "recover/intact_pass.h"
#include "recover/repair_plan.h"

namespace recover {

namespace {

// The most output one coded bit makes: a match of the longest length in a code of one bit
// for its length and none for its distance.
constexpr std::uint64_t MOST_BYTES_PER_BIT = deflate::MATCH_LENGTH_MAX;

bool is_regular(std::FILE* file) {
    struct stat status {};
    const int descriptor = fileno(file);
    return descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

// Sums the one checksum the container records (none for raw input).
void sum_recorded_checksum(RecoveredOutput& out, const Stream& stream) {
    const bool adler = stream.head && container::checksum_kind(stream.head->kind) ==
                                          container::ChecksumKind::adler32;
    out.sum_crc32 = stream.head && !adler;
    out.sum_adler32 = adler;
}

// The intact pass, and where the record certifies the stream, its output written (from what
// it saved, or decoded again into file) and its lines printed: true then, or where a read or
// write failed.
bool certified_first(RecoveryMemory& memory, std::FILE* file, std::FILE* lines,
                     const InputRequest& request, Stream& stream, std::size_t head_size,
                     bool writes_first, Recovery& recovery) {
    RecoveredOutput& out = memory.output;
    PassResult& result = recovery.result;
    if (!writes_first) {
        start_output(out, nullptr, out.map, out.fill);
        sum_recorded_checksum(out, stream);
        save_output(out);
    }
    PassResult intact = intact_pass(memory, stream.request);
    if (intact.outcome != worker::DriveOutcome::finished) {
        result.outcome = intact.outcome;
        result.error = intact.error;
        return true;
    }
    if (intact.ended)
        recovery.check = judge_record(stream, memory.window, out, true, intact.end_bit).check;
    if (!intact.ended || recovery.check != Check::ok) return false;
    if (!writes_first && saved_all(out)) {
        // Written from what the intact pass saved, not decoded again.
        if (failed_again(write_saved(out, file), result)) return true;
    } else if (!writes_first) {
        if (failed_again(start_again(memory, file, request, stream, head_size), result))
            return true;
        intact = intact_pass(memory, stream.request);
        if (intact.outcome != worker::DriveOutcome::finished) {
            result.outcome = intact.outcome;
            result.error = intact.error;
            return true;
        }
    }
    print_intact_lines(lines, memory.intact);
    result.ended = true;
    result.end_bit = intact.end_bit;
    recovery.whole = true;
    return true;
}

// The search pass: the damage pass writing nothing, which learns the gap's length where one
// place was skipped in a stream whose container records its size. False where it failed,
// which recovery then holds.
bool search_pass(RecoveryMemory& memory, const InputRequest& request, Stream& stream,
                 std::size_t head_size, Recovery& recovery, JudgedRecord& judged) {
    RecoveredOutput& out = memory.output;
    PassResult& result = recovery.result;
    if (failed_again(start_again(memory, nullptr, request, stream, head_size), result))
        return false;
    result = damage_pass(memory, nullptr, stream.request);
    if (result.outcome != worker::DriveOutcome::finished) return false;
    judged = judge_record(stream, memory.window, out, result.ended, result.end_bit);
    // The bytes the one place took are that size less those written.
    if (result.places_skipped == 1 && result.ended && judged.size &&
        (judged.size_modulo_2_32 || *judged.size >= out.written)) {
        const std::uint64_t gap = judged.size_modulo_2_32
                                      ? (*judged.size - out.written) & 0xFFFFFFFF
                                      : *judged.size - out.written;
        // No more than the bits skipped can make: a record that says more is not this
        // stream's (the pick-up landed in another), or is damaged itself.
        if (gap <= MOST_BYTES_PER_BIT * result.bits_skipped + deflate::LONGEST_STORED_BLOCK)
            stream.request.first_gap = gap;
    }
    return true;
}

// The last pass: the damage pass writing the output and printing lines, and the verdict.
void last_pass(RecoveryMemory& memory, std::FILE* lines, const Stream& stream, Recovery& recovery) {
    RecoveredOutput& out = memory.output;
    PassResult& result = recovery.result;
    result = damage_pass(memory, lines, stream.request);
    if (result.outcome != worker::DriveOutcome::finished) return;
    recovery.check = judge_record(stream, memory.window, out, result.ended, result.end_bit).check;
    // A stream that did not reach its end where its head records the decoded size (a zip
    // entry's, a PNG's): the bytes it lacks are unknown, and the output has the stream's size.
    if (!result.ended && stream.head && stream.head->size_recorded &&
        stream.head->size > out.written && result.places_skipped != 0) {
        if (const int error = write_unknown(out, stream.head->size - out.written); error != 0) {
            result.outcome = worker::DriveOutcome::write_failed;
            result.error = error;
            return;
        }
    }
    const bool damage_found = result.places_skipped != 0 || out.unknown != 0 ||
                              out.suspect_count != 0 || result.chunks_found != 0;
    // The container says the output is not its data and nothing says where, or an image data
    // chunk failed where decoding did not stop: nothing of it can be called known.
    if ((recovery.check == Check::bad && !damage_found) ||
        memory.source.bad_chunks > result.chunks_found)
        out.all_unverified = true;
    recovery.whole = result.ended && !damage_found && !out.all_unverified &&
                     (stream.head ? recovery.check == Check::ok : true);
}

}  // namespace

Recovery recover_input(RecoveryMemory& memory, std::FILE* lines, const InputRequest& request) {
    Recovery recovery{};
    PassResult& result = recovery.result;
    const bool seekable = files::seek_to_offset(request.input, request.at);
    std::size_t head_size = 0;
    if (const int error = read_head(memory, request, seekable, head_size); error != 0) {
        result.outcome = worker::DriveOutcome::read_failed;
        result.error = error;
        return recovery;
    }
    Stream stream = place_stream(memory, request, head_size);
    recovery.head = stream.head;
    sum_recorded_checksum(memory.output, stream);
    start_window(memory.window, memory.source);
    std::FILE* const file = memory.output.file;
    if (seekable && stream.head) {
        const bool writes_first = is_regular(file);
        if (certified_first(memory, file, lines, request, stream, head_size, writes_first,
                            recovery))
            return recovery;
        JudgedRecord judged{};
        if (!search_pass(memory, request, stream, head_size, recovery, judged)) return recovery;
        if (request.repair && stream.head &&
            try_repair(memory, file, lines, request, stream, head_size, judged, recovery))
            return recovery;
        if (failed_again(start_again(memory, file, request, stream, head_size), result))
            return recovery;
    }
    last_pass(memory, lines, stream, recovery);
    return recovery;
}

}  // namespace recover
