// The container read at the offset, the coded bytes' source set up for it, the quick decoding
// and the search, and the verdict.
#include "recover/stream_recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>

#include "container/checksums.h"
#include "container/coded_source.h"
#include "container/container_formats.h"
#include "deflate/alphabet.h"
#include "files/file_offset.h"
#include "files/program_files.h"
#include "inflate/decode_outcome.h"

namespace recover {

namespace {

// The head bytes read at the offset, which the source hands over before reading on.
std::uint8_t head_bytes[container::CONTAINER_HEAD_BYTES];

// The stream's place: the container read at the offset, and what the driver needs to know
// of the coded bytes.
struct Stream {
    std::optional<container::ContainerHead> head;
    StreamRequest request;
};

// Readies source for the coded bytes of the container whose head bytes (held of them) were
// read at offset at.
Stream place_stream(CodedSource& source, const InputRequest& request, std::size_t held) {
    Stream stream{};
    stream.head = container::place_container(source, request.input, request.at,
                                             std::span(head_bytes, held), 0, request.raw)
                      .head;
    if (stream.head && stream.head->kind == container::ContainerKind::png) {
        // The image data are an RFC 1950 stream: its two-byte header, and its Adler-32 after.
        stream.request = {.first_bit = 8 * container::RFC1950_HEADER_SIZE,
                          .trailer_size = container::RFC1950_TRAILER_SIZE,
                          .bytes_end_with_stream = true,
                          .chunks_tell_damage = true,
                          .in_container = true};
        return stream;
    }
    const bool sized = stream.head && stream.head->kind == container::ContainerKind::zip &&
                       stream.head->coded_size_recorded && !stream.head->sizes_follow;
    std::uint64_t trailer = 0;
    if (stream.head && stream.head->kind == container::ContainerKind::gzip)
        trailer = container::GZIP_TRAILER_SIZE;
    if (stream.head && stream.head->kind == container::ContainerKind::rfc1950)
        trailer = container::RFC1950_TRAILER_SIZE;
    // A data descriptor without its signature or zip64 sizes: the least it takes.
    if (stream.head && stream.head->kind == container::ContainerKind::zip &&
        stream.head->sizes_follow)
        trailer = 12;
    stream.request = {.first_bit = 0,
                      .trailer_size = trailer,
                      .bytes_end_with_stream = sized,
                      .chunks_tell_damage = false,
                      .in_container = stream.head.has_value()};
    return stream;
}

// Reads the head bytes at the offset; 0, or the error number of a failed read.
int read_head(const InputRequest& request, bool seekable, std::size_t& held) {
    held = 0;
    if (!seekable) {
        static std::uint8_t skip_buffer[files::COPY_BUFFER_SIZE];
        const files::CopyResult skipped =
            files::skip_by_reading(request.input, request.at, skip_buffer);
        if (skipped.status == files::COPY_READ_FAILED) return skipped.error_number;
    }
    return files::read_block(request.input, head_bytes, sizeof head_bytes, held);
}

struct Judged {
    Check check;
    // The decoded size the container records, where it does; gzip's modulo 2^32.
    std::optional<std::uint64_t> size;
    bool size_modulo_2_32;
};

Judged judge(const Stream& stream, InputWindow& window, const RecoveredOutput& out, bool ended,
             std::uint64_t end_bit) {
    Judged judged{Check::none, std::nullopt, false};
    if (stream.head && stream.head->size_recorded) judged.size = stream.head->size;
    if (!stream.head || !ended) return judged;
    const std::uint64_t end_byte = (end_bit + 7) / 8;
    extend_window(window, end_byte, end_byte + container::ZIP_DESCRIPTOR_MAX_SIZE);
    if (end_byte < window.start) return judged;
    const std::uint64_t from = std::min(end_byte, window_end(window));
    const std::span<const std::uint8_t> after(window.bytes + (from - window.start),
                                              window.bytes + window.size);
    container::ContainerHead head = *stream.head;
    const bool png = head.kind == container::ContainerKind::png;
    // A PNG's image data are an RFC 1950 stream, with its Adler-32.
    if (png) head.kind = container::ContainerKind::rfc1950;
    const bool adler = head.kind == container::ContainerKind::rfc1950;
    const container::StreamFacts facts{adler ? out.adler32 : out.crc32, out.written,
                                       end_byte - stream.request.first_bit / 8};
    const std::optional<container::RecordCheck> check =
        container::check_container_record(head, after, facts);
    if (!check) return judged;
    if (check->record.size_recorded) {
        judged.size = check->record.size;
        judged.size_modulo_2_32 = check->record.size_modulo_2_32;
    }
    const container::RecordVerdict& v = check->verdict;
    bool good = v.checksum == container::Verdict::matches &&
                v.size != container::Verdict::differs &&
                v.coded_size != container::Verdict::differs && out.unknown == 0;
    // And every image data chunk's CRC, and the size the image header gives.
    if (png)
        good = good && window.source->bad_chunks == 0 &&
               (!stream.head->size_recorded || stream.head->size == out.written);
    judged.check = good ? Check::ok : Check::bad;
    return judged;
}

// Readies a decoding again from the stream's start: out afresh for file (null: nothing
// written), emptied first where it was written to, and the stream's first bytes read again
// where the window let them go. 0, or the error number of what failed.
int start_again(RecoveryMemory& memory, RecoveredOutput& out, std::FILE* file,
                const InputRequest& request, Stream& stream, std::size_t held,
                const std::optional<CodedChange>& change = std::nullopt,
                std::uint32_t forgive = 0) {
    if (out.file != nullptr) {
        std::fflush(out.file);
        if (ftruncate(fileno(out.file), 0) != 0 || std::fseek(out.file, 0, SEEK_SET) != 0)
            return errno != 0 ? errno : EIO;
    }
    const bool crc = out.sum_crc32, adler = out.sum_adler32;
    start_output(out, file, out.map, out.fill);
    out.sum_crc32 = crc;
    out.sum_adler32 = adler;
    // The window still holds the stream from its start, unchanged: nothing to read again. A
    // source that an earlier pass read with a change is placed afresh.
    const CodedSource& source = memory.source;
    if (memory.window.start == 0 && !change && forgive == 0 && source.change.at == NO_CHANGE &&
        source.taken_crc_difference == 0)
        return 0;
    const std::uint64_t gap = stream.request.first_gap;
    std::size_t again = 0;
    if (!files::seek_to_offset(request.input, request.at) ||
        files::read_block(request.input, head_bytes, held, again) != 0 || again != held)
        return errno != 0 ? errno : EIO;
    stream = place_stream(memory.source, request, held);
    stream.request.first_gap = gap;
    if (change) memory.source.change = {change->at, change->to};
    memory.source.taken_crc_difference = forgive;
    start_window(memory.window, memory.source);
    return 0;
}

// Where starting again (or writing) failed, the result says so: true then.
bool failed_again(int error, RecoveryResult& result) {
    if (error == 0) return false;
    result.outcome = worker::DriveOutcome::write_failed;
    result.error = error;
    return true;
}

// The most output one coded bit makes: a match of the longest length in a code of one bit
// for its length and none for its distance.
constexpr std::uint64_t MOST_BYTES_PER_BIT = deflate::MATCH_LENGTH_MAX;

// How far before the place where decoding failed a flipped bit or a changed byte is looked
// for. Measured on the machine's text members: where a flipped bit makes a fault or a parse
// no encoder makes, that comes within 400 bits of it in most, a few thousand in some; the
// rest show it only far on, through the matches that copy what it changed.
constexpr std::uint64_t REPAIR_BITS_BEFORE = 8 * 512;
constexpr std::uint64_t REPAIR_BYTES_BEFORE = 512;
// Where a match reached before the output's start: the change shortened the output, and such
// a match lies in its first 32 KiB, so this covers nearly all.
constexpr std::uint64_t REPAIR_BYTES_BEFORE_FAR = std::uint64_t{64} << 10;
// Bits after where decoding stopped at it where the change may still lie: the code it was
// reading.
constexpr std::uint64_t REPAIR_BITS_AFTER = 64;
// Where the stream decodes to its end and its record has a CRC-32, every flipped bit is tried,
// and every changed byte where the stream has at most this many coded bits: 247 candidates a
// byte. Each candidate that falls back into step is judged by the CRC alone, so the odds that
// some wrong one fits grow with their number: about half of all are judged, and this keeps
// the odds near 1 in 130 at worst.
constexpr std::uint64_t WEIGHED_BYTE_SEARCH_BITS = std::uint64_t{8} << 18;
// The changes in this many coded bytes before the place where damage showed are tried first,
// and in a longer stream only there for changed bytes: a broken parse can show where a later
// match copies the changed bytes, far after.
constexpr std::uint64_t WEIGHED_BYTES_BEFORE = std::uint64_t{64} << 10;
// Where nothing failed but the record, and the record has no CRC-32 or the stream does not
// fit the weighed search, the whole stream is searched when it is this short.
constexpr std::uint64_t WHOLE_SEARCH_BITS = 8 * 4096;
constexpr std::uint64_t WHOLE_SEARCH_BYTES = 256;
// A PNG chunk's type and data are read back for its CRC's syndrome up to this size.
constexpr std::size_t CHUNK_READ_BYTES = std::size_t{16} << 20;

// What a repair will try: one change to the coded bytes, or a chunk CRC changed in itself (its
// difference forgiven, and the CRC's changed byte: its place in the file, what it reads and
// what it should); and how many changes the record certified.
struct RepairPlan {
    std::optional<CodedChange> change;
    std::uint32_t forgive;
    std::uint64_t crc_byte_offset;
    std::uint8_t crc_byte_from;
    std::uint8_t crc_byte_to;
    std::uint32_t accepted;
    int error;
};

// A PNG's one failing image data chunk, by its CRC's syndrome: the one byte of its data, or of
// the CRC itself, whose change explains the difference. A difference of one bit is a flip in
// the CRC, which no flip in the data makes, and needs nothing read.
RepairPlan plan_chunk_repair(RecoveryMemory& memory, const InputRequest& request) {
    RepairPlan plan{};
    const CodedSource& source = memory.source;
    const std::size_t kept =
        static_cast<std::size_t>(std::min<std::uint64_t>(source.chunk_count, MAX_CHUNK_PLACES));
    const ChunkPlace* bad = nullptr;
    for (std::size_t i = 0; i < kept; ++i) {
        if (source.chunks[i].crc_matches) continue;
        if (bad != nullptr) return plan;  // more than one change
        bad = &source.chunks[i];
    }
    if (bad == nullptr) return plan;
    // The CRC's byte k (k = 0 its least significant) in the file, most significant first.
    const auto crc_byte_offset = [bad](std::uint64_t k) {
        return bad->file_offset + bad->length + 3 - k;
    };
    if (std::popcount(bad->crc_difference) == 1) {
        const int k = std::countr_zero(bad->crc_difference);
        plan.forgive = bad->crc_difference;
        plan.crc_byte_offset = crc_byte_offset(static_cast<std::uint64_t>(k / 8));
        plan.crc_byte_to = static_cast<std::uint8_t>(1u << (k % 8));  // the bit, as a mask
        plan.accepted = 1;
        return plan;
    }
    // The chunk's type and data, then its CRC.
    static std::uint8_t bytes[CHUNK_READ_BYTES];
    const std::size_t size = 4 + std::size_t{bad->length};
    if (size + container::PNG_CHUNK_CRC_SIZE > sizeof bytes ||
        !files::seek_to_offset(request.input, bad->file_offset - 4))
        return plan;
    std::size_t count = 0;
    plan.error =
        files::read_block(request.input, bytes, size + container::PNG_CHUNK_CRC_SIZE, count);
    if (plan.error != 0 || count != size + container::PNG_CHUNK_CRC_SIZE) return plan;
    // A change in the type would not have made the chunk image data.
    const container::CrcByteError found = container::crc32_single_byte_error(
        std::span(bytes, size), container::big_endian_32(bytes + size), 4);
    plan.accepted = static_cast<std::uint32_t>(std::min<std::uint64_t>(found.fits, UINT32_MAX));
    if (found.fits != 1) return plan;
    if (found.byte >= size) {
        const std::size_t k = static_cast<std::size_t>(found.byte - size);
        plan.forgive = bad->crc_difference;
        plan.crc_byte_offset = crc_byte_offset(k);
        plan.crc_byte_from = bytes[size + 3 - k];
        plan.crc_byte_to = static_cast<std::uint8_t>(plan.crc_byte_from ^ found.difference);
        return plan;
    }
    const std::uint8_t from = bytes[found.byte];
    plan.change = CodedChange{bad->coded_start + (found.byte - 4), from,
                              static_cast<std::uint8_t>(from ^ found.difference)};
    return plan;
}

bool is_regular(std::FILE* file) {
    struct stat status {};
    const int descriptor = fileno(file);
    return descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

// The quick decoding of an intact stream, judged; true when the record certifies it.
bool intact_pass(InputWindow& window, RecoveredOutput& out, const Stream& stream,
                 Recovery& recovery) {
    const IntactResult intact = decode_intact(window, out, stream.request);
    recovery.result.outcome = intact.outcome;
    recovery.result.error = intact.error;
    if (intact.outcome != worker::DriveOutcome::finished || !intact.intact) return false;
    recovery.check = judge(stream, window, out, true, intact.end_bit).check;
    recovery.result.ended = true;
    recovery.result.end_bit = intact.end_bit;
    return recovery.check == Check::ok;
}

// Looks for one change that the record certifies and, where there is exactly one, decodes the
// stream with it: true when that made the output whole (or a read or write failed, which
// recovery then holds).
bool try_repair(RecoveryMemory& memory, RecoveredOutput& out, std::FILE* file, std::FILE* lines,
                const InputRequest& request, Stream& stream, std::size_t held, const Judged& judged,
                Recovery& recovery) {
    const RecoveryResult& searched = recovery.result;
    RepairPlan plan{};
    if (memory.source.bad_chunks > 0) {
        plan = plan_chunk_repair(memory, request);
    } else {
        RepairTarget target{
            *stream.head, stream.request.first_bit, false,
            searched.parse_judged && searched.sound_matches >= SOUND_MATCHES_TO_TRUST};
        if (target.head.kind == container::ContainerKind::png) {
            target.head.kind = container::ContainerKind::rfc1950;
            target.size_from_head = stream.head->size_recorded;
        }
        // Where damage showed: the bits where decoding stopped at it, and the code there.
        const std::uint64_t failing =
            searched.first_fault_bit == NO_GAP
                ? NONE
                : std::max(searched.first_fault_bit, searched.first_fault_noticed) +
                      REPAIR_BITS_AFTER;
        // Where the stream decodes to its end as it is (a broken parse is no fault to the
        // decoder), and the record has a CRC-32, every candidate is weighed.
        bool weighed = false;
        if (stream.head->kind == container::ContainerKind::gzip ||
            stream.head->kind == container::ContainerKind::zip) {
            if (failed_again(start_again(memory, out, nullptr, request, stream, held),
                             recovery.result))
                return true;
            const SearchResult search = search_whole_stream(
                decoding_memory(), memory.search, memory.window, stream.request.first_bit,
                *stream.head, {WEIGHED_BYTE_SEARCH_BITS, failing, WEIGHED_BYTES_BEFORE});
            // Where nothing fit, the search before the failing place may still find a change
            // the weighed one does not try.
            weighed = search.searched && search.accepted > 0;
            plan.error = search.error;
            plan.accepted = search.accepted;
            if (search.accepted == 1) plan.change = search.first;
        }
        std::uint64_t from = 0, to = 0, byte_span = 0;
        bool whole = false;
        if (weighed || plan.error != 0) {
            // Searched already.
        } else if (failing != NONE) {
            to = failing;
            // A change that shortened the output shows only where a match reaches before the
            // stream's start, however far on: then the change may lie anywhere before.
            const bool far = searched.first_fault_result == inflate::ERR_DISTANCE_TOO_FAR;
            const std::uint64_t before = far ? 8 * REPAIR_BYTES_BEFORE_FAR : REPAIR_BITS_BEFORE;
            from = to > stream.request.first_bit + before ? to - before : stream.request.first_bit;
            byte_span = far ? REPAIR_BYTES_BEFORE_FAR : REPAIR_BYTES_BEFORE;
        } else if (searched.ended && searched.places_skipped == 0 && judged.check == Check::bad &&
                   searched.end_bit - stream.request.first_bit <= WHOLE_SEARCH_BITS) {
            from = stream.request.first_bit;
            to = searched.end_bit;
            byte_span = to / 8 - from / 8 <= WHOLE_SEARCH_BYTES ? to / 8 - from / 8 : 0;
            whole = true;
        }
        if (to > from) {
            if (failed_again(start_again(memory, out, nullptr, request, stream, held),
                             recovery.result))
                return true;
            const SearchResult search =
                search_nearby(decoding_memory(), memory.search, memory.window, target, from, to,
                              byte_span, whole, searched.first_fault_result != 0);
            plan.error = search.error;
            plan.accepted = search.accepted;
            if (search.accepted == 1) plan.change = search.first;
        }
    }
    if (plan.error != 0) {
        recovery.result.outcome = worker::DriveOutcome::read_failed;
        recovery.result.error = plan.error;
        return true;
    }
    recovery.repair.accepted = plan.accepted;
    if (plan.accepted != 1) return false;
    // Decoded with the change: the output is the stream's data where the record certifies it.
    for (std::FILE* const into : {static_cast<std::FILE*>(nullptr), file}) {
        if (failed_again(
                start_again(memory, out, into, request, stream, held, plan.change, plan.forgive),
                recovery.result))
            return true;
        if (!intact_pass(memory.window, out, stream, recovery))
            return recovery.result.outcome != worker::DriveOutcome::finished;
    }
    RepairOutcome& repair = recovery.repair;
    if (plan.change) {
        repair.file_offset = file_offset_of(memory.source, plan.change->at);
        repair.from = plan.change->from;
        repair.to = plan.change->to;
    } else {
        repair.file_offset = plan.crc_byte_offset;
        repair.from = plan.crc_byte_from;
        repair.to = plan.crc_byte_to;
    }
    repair.taken = true;
    recovery.result.bits_skipped = 0;
    recovery.result.places_skipped = 0;
    recovery.result.first_fault_bit = recovery.result.first_fault_noticed = NO_GAP;
    recovery.result.first_fault_result = 0;
    print_intact_lines(lines);
    recovery.whole = true;
    return true;
}

const char* check_name(Check check) {
    switch (check) {
    case Check::ok:
        return "ok";
    case Check::bad:
        return "bad";
    case Check::none:
        break;
    }
    return "none";
}

Recovery recover_input(RecoveryMemory& memory, RecoveredOutput& out, std::FILE* lines,
                       const InputRequest& request) {
    Recovery recovery{{worker::DriveOutcome::finished, 0, 0, 0, false, 0, false, 0},
                      {},
                      std::nullopt,
                      Check::none,
                      false};
    RecoveryResult& result = recovery.result;
    const bool seekable = files::seek_to_offset(request.input, request.at);
    std::size_t held = 0;
    if (const int error = read_head(request, seekable, held); error != 0) {
        result.outcome = worker::DriveOutcome::read_failed;
        result.error = error;
        return recovery;
    }
    Stream stream = place_stream(memory.source, request, held);
    recovery.head = stream.head;
    // The one checksum the container records.
    const bool adler = stream.head && (stream.head->kind == container::ContainerKind::rfc1950 ||
                                       stream.head->kind == container::ContainerKind::png);
    out.sum_crc32 = stream.head && !adler;
    out.sum_adler32 = adler;
    InputWindow& window = memory.window;
    start_window(window, memory.source);

    // Where the input can be read again, the passes before the last learn what the last
    // needs: first whether the stream is intact (most are), writing as it goes where the
    // output can be emptied again; then, where it is not, the gap's length. Only the last
    // pass writes the output where it cannot be emptied, and only it prints lines. Raw input
    // takes the search at once: nothing certifies it, so the status rests on all that the
    // search looks at.
    std::FILE* const file = out.file;
    const bool writes_first = seekable && is_regular(file);
    if (seekable && stream.head) {
        if (!writes_first) {
            start_output(out, nullptr, out.map, out.fill);
            out.sum_crc32 = !adler;
            out.sum_adler32 = adler;
            hold_output(out);
        }
        IntactResult intact = decode_intact(window, out, stream.request);
        if (intact.outcome != worker::DriveOutcome::finished) {
            result.outcome = intact.outcome;
            result.error = intact.error;
            return recovery;
        }
        if (intact.intact) recovery.check = judge(stream, window, out, true, intact.end_bit).check;
        if (intact.intact && recovery.check == Check::ok) {
            if (!writes_first && holds_all(out)) {
                // Written from what the decoding held, not decoded again.
                if (failed_again(write_held(out, file), result)) return recovery;
            } else if (!writes_first) {
                if (failed_again(start_again(memory, out, file, request, stream, held), result))
                    return recovery;
                intact = decode_intact(window, out, stream.request);
                if (intact.outcome != worker::DriveOutcome::finished) {
                    result.outcome = intact.outcome;
                    result.error = intact.error;
                    return recovery;
                }
            }
            print_intact_lines(lines);
            result.ended = true;
            result.end_bit = intact.end_bit;
            recovery.whole = true;
            return recovery;
        }
        // The search, to learn the gap's length.
        if (failed_again(start_again(memory, out, nullptr, request, stream, held), result))
            return recovery;
        result = recover_stream(window, out, nullptr, stream.request);
        if (result.outcome != worker::DriveOutcome::finished) return recovery;
        const Judged judged = judge(stream, window, out, result.ended, result.end_bit);
        // One place skipped in a stream whose container records its size: the bytes it took
        // are that size less those written.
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
        if (request.repair && stream.head &&
            try_repair(memory, out, file, lines, request, stream, held, judged, recovery))
            return recovery;
        if (failed_again(start_again(memory, out, file, request, stream, held), result))
            return recovery;
    }
    result = recover_stream(window, out, lines, stream.request);
    if (result.outcome != worker::DriveOutcome::finished) return recovery;
    const Judged judged = judge(stream, window, out, result.ended, result.end_bit);
    recovery.check = judged.check;
    // A stream that did not reach its end where its head records the decoded size (a zip
    // entry's, a PNG's): the bytes it lacks are unknown, and the output has the stream's size.
    if (!result.ended && stream.head && stream.head->size_recorded &&
        stream.head->size > out.written && result.places_skipped != 0) {
        if (const int error = write_unknown(out, stream.head->size - out.written); error != 0) {
            result.outcome = worker::DriveOutcome::write_failed;
            result.error = error;
            return recovery;
        }
    }
    const bool damage_found = result.places_skipped != 0 || out.unknown != 0 ||
                              out.suspect_count != 0 || result.chunks_met != 0;
    // The container says the output is not its data and nothing says where, or an image data
    // chunk failed where decoding did not stop: nothing of it can be called known.
    if ((recovery.check == Check::bad && !damage_found) ||
        memory.source.bad_chunks > result.chunks_met)
        out.all_unverified = true;
    recovery.whole = result.ended && !damage_found && !out.all_unverified &&
                     (stream.head ? recovery.check == Check::ok : true);
    return recovery;
}

}  // namespace recover
