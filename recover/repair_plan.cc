// Which search where, and the repair taken: the stream decoded with the one change, twice
// (judged without writing, then written).
#include "recover/repair_plan.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "container/checksums.h"
#include "container/container_formats.h"
#include "files/file_offset.h"
#include "files/program_files.h"
#include "inflate/decode_outcome.h"
#include "recover/evidence.h"
#include "recover/intact_pass.h"
#include "recover/nearby_search.h"
#include "recover/weighed_search.h"

namespace recover {

namespace {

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
// and every changed byte where the stream has at most this many coded bits: 247 changes a
// byte. Each change tried that falls back into step is judged by the CRC alone, so the odds
// that some wrong one fits grow with their number: about half of all are judged, and this
// keeps the odds near 1 in 130 at worst.
constexpr std::uint64_t WEIGHED_BYTE_SEARCH_BITS = std::uint64_t{8} << 18;
// The changes in this many coded bytes before the place where damage showed are tried first,
// and in a longer stream only there for changed bytes: a broken parse can show where a later
// match copies the changed bytes, far after.
constexpr std::uint64_t WEIGHED_BYTES_BEFORE = std::uint64_t{64} << 10;
// Where nothing failed but the record, and the record has no CRC-32 or the stream does not
// fit the weighed search, the whole stream is searched when it is this short.
constexpr std::uint64_t WHOLE_SEARCH_BITS = 8 * 4096;
constexpr std::uint64_t WHOLE_SEARCH_BYTES = 256;

// What a repair will try: one change to the coded bytes, or a chunk CRC changed in itself (its
// difference taken as sound, and the CRC's changed byte in the file: its offset, what it
// reads and what it should); how many changes the record certified; a read's error.
struct RepairPlan {
    std::optional<CodedChange> change;
    std::uint32_t crc_difference;
    FileByteChange crc_byte;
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
        plan.crc_difference = bad->crc_difference;
        plan.crc_byte.file_offset = crc_byte_offset(static_cast<std::uint64_t>(k / 8));
        plan.crc_byte.to = static_cast<std::uint8_t>(1u << (k % 8));  // the bit, as a mask
        plan.accepted = 1;
        return plan;
    }
    // The chunk's type and data, then its CRC.
    std::uint8_t* const bytes = memory.chunk_bytes;
    const std::size_t size = 4 + std::size_t{bad->length};
    if (size + container::PNG_CHUNK_CRC_SIZE > sizeof memory.chunk_bytes ||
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
        plan.crc_difference = bad->crc_difference;
        plan.crc_byte.file_offset = crc_byte_offset(k);
        plan.crc_byte.from = bytes[size + 3 - k];
        plan.crc_byte.to = static_cast<std::uint8_t>(plan.crc_byte.from ^ found.difference);
        return plan;
    }
    const std::uint8_t from = bytes[found.byte];
    plan.change = CodedChange{bad->coded_start + (found.byte - 4), from,
                              static_cast<std::uint8_t>(from ^ found.difference)};
    return plan;
}

// What a search found, as the plan's: the one change, where it found exactly one.
void take_search(RepairPlan& plan, const SearchResult& search) {
    plan.error = search.error;
    plan.accepted = search.accepted;
    if (search.accepted == 1) plan.change = search.first;
}

// The searches over the coded bytes: the weighed one where the record has a CRC-32, then the
// nearby one before the failing place, or over a short stream that failed only its record.
// stopped: starting a search failed, which recovery then holds.
RepairPlan plan_search_repair(RecoveryMemory& memory, const InputRequest& request, Stream& stream,
                              std::size_t head_size, const JudgedRecord& judged, Recovery& recovery,
                              bool& stopped) {
    RepairPlan plan{};
    const PassResult& searched = recovery.result;
    RepairTarget target{*stream.head, stream.request.first_bit, false,
                        searched.parse_judged && searched.sound_matches >= SOUND_MATCHES_TO_TRUST};
    if (target.head.kind == container::ContainerKind::png) {
        target.head = record_head(*stream.head);
        target.size_from_head = stream.head->size_recorded;
    }
    // Where damage showed: the bits where decoding stopped at it, and the code there.
    const std::uint64_t failing =
        searched.first_fault_bit == NONE
            ? NONE
            : std::max(searched.first_fault_bit, searched.first_fault_noticed) + REPAIR_BITS_AFTER;
    // Where the stream decodes to its end as it is (a broken parse is no fault to the
    // decoder), and the record has a CRC-32, every change is weighed.
    bool weighed = false;
    if (stream.head->kind == container::ContainerKind::gzip ||
        stream.head->kind == container::ContainerKind::zip) {
        stopped =
            failed_again(start_again(memory, nullptr, request, stream, head_size), recovery.result);
        if (stopped) return plan;
        const SearchResult search = search_whole_stream(
            memory.decoding, memory.search, memory.window, stream.request.first_bit, *stream.head,
            {WEIGHED_BYTE_SEARCH_BITS, failing, WEIGHED_BYTES_BEFORE});
        // Where nothing fit, the search before the failing place may still find a change
        // the weighed one does not try.
        weighed = search.searched && search.accepted > 0;
        take_search(plan, search);
    }
    std::uint64_t from = 0, to = 0, byte_span = 0;
    bool whole = false;
    if (weighed || plan.error != 0) return plan;  // searched already
    if (failing != NONE) {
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
    if (to <= from) return plan;
    stopped =
        failed_again(start_again(memory, nullptr, request, stream, head_size), recovery.result);
    if (stopped) return plan;
    const SearchResult search =
        search_nearby(memory.decoding, memory.search, memory.window, target, from, to, byte_span,
                      whole, searched.first_fault_result != 0);
    take_search(plan, search);
    return plan;
}

// Decodes the stream with the plan's one change, judged first without writing, then into
// file: true when the record certified it (the repair taken), or a read or write failed.
bool take_repair(RecoveryMemory& memory, std::FILE* file, std::FILE* lines,
                 const InputRequest& request, Stream& stream, std::size_t head_size,
                 const RepairPlan& plan, Recovery& recovery) {
    SourceChange change{};
    if (plan.change) change = {plan.change->at, plan.change->to, 0};
    change.crc_difference = plan.crc_difference;
    for (std::FILE* const into : {static_cast<std::FILE*>(nullptr), file}) {
        if (failed_again(start_again(memory, into, request, stream, head_size, change),
                         recovery.result))
            return true;
        if (!certified_intact_pass(memory, stream, recovery))
            return recovery.result.outcome != worker::DriveOutcome::finished;
    }
    RepairOutcome& repair = recovery.repair;
    if (plan.change)
        repair.change = {container::file_offset_of(memory.source, plan.change->at),
                         plan.change->from, plan.change->to};
    else
        repair.change = plan.crc_byte;
    repair.taken = true;
    recovery.result.bits_skipped = 0;
    recovery.result.places_skipped = 0;
    recovery.result.first_fault_bit = recovery.result.first_fault_noticed = NONE;
    recovery.result.first_fault_result = 0;
    print_intact_lines(lines, memory.intact);
    recovery.whole = true;
    return true;
}

}  // namespace

bool try_repair(RecoveryMemory& memory, std::FILE* file, std::FILE* lines,
                const InputRequest& request, Stream& stream, std::size_t head_size,
                const JudgedRecord& judged, Recovery& recovery) {
    RepairPlan plan{};
    if (memory.source.bad_chunks > 0) {
        plan = plan_chunk_repair(memory, request);
    } else {
        bool stopped = false;
        plan = plan_search_repair(memory, request, stream, head_size, judged, recovery, stopped);
        if (stopped) return true;
    }
    if (plan.error != 0) {
        recovery.result.outcome = worker::DriveOutcome::read_failed;
        recovery.result.error = plan.error;
        return true;
    }
    recovery.repair.accepted = plan.accepted;
    if (plan.accepted != 1) return false;
    return take_repair(memory, file, lines, request, stream, head_size, plan, recovery);
}

}  // namespace recover
