// The repair search: a forward decoding that keeps what the candidates start from, then the
// candidates one by one.
#include "recover/repair.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "container/checksums.h"
#include "container/container_formats.h"
#include "recover/decoding.h"

namespace recover {

namespace {

// Bits past the failing place a candidate must decode through before it is decoded whole.
constexpr std::uint64_t PASS_BITS = 4096;
// The output that candidates decoded whole may make at most in one search, a second or so:
// near the failing place many candidates pass it (a change inside the code that failed
// mends that code), and a short stream affords many of them, a long one few.
constexpr std::uint64_t MOST_BYTES_DECODED_WHOLE = std::uint64_t{256} << 20;
// The output a repair search keeps: the history of its first candidate and all that the
// candidates' region decodes to.
constexpr std::size_t REGION_BYTES = std::size_t{16} << 20;
constexpr std::size_t MAX_BOUNDARIES = std::size_t{1} << 20;
constexpr std::size_t MAX_BLOCKS = 256;
// The checksums run this far behind the forward decoding, so that the sum of the output
// before the region's history can be taken once the region's first item shows where it is.
constexpr std::size_t LAG_BYTES = std::size_t{1} << 17;
constexpr std::size_t LAG_RING = 2 * LAG_BYTES;

// A code boundary in the region: where an item or a block starts, the output before it, the
// block whose codes decode it (NO_CODES: a block's header starts there).
constexpr std::uint32_t NO_CODES = ~std::uint32_t{0};

struct Boundary {
    std::uint64_t bit;
    std::uint64_t out;
    std::uint32_t block;
};

struct RegionMemory {
    std::uint8_t lag[LAG_RING];
    std::uint8_t output[REGION_BYTES];  // from keep_from on
    Boundary boundaries[MAX_BOUNDARIES];
    BlockCodes blocks[MAX_BLOCKS];
};

RegionMemory& region_memory() {
    static RegionMemory memory;
    return memory;
}

struct Region {
    std::uint64_t keep_from;  // output offset of output[0]
    std::uint64_t kept;       // bytes in output
    std::uint32_t crc_keep;   // checksums of the output before keep_from
    std::uint32_t adler_keep;
    std::size_t boundary_count;
    std::size_t block_count;
};

bool uses_adler(const RepairTarget& target) {
    return target.head.kind == container::ContainerKind::rfc1950;
}

// The forward decoding from the stream's start to the end of the region.
bool map_region(InputWindow& window, const RepairTarget& target, std::uint64_t from,
                std::uint64_t to, Region& region) {
    RegionMemory& memory = region_memory();
    region = Region{0, 0, 0, container::ADLER32_START, 0, 0};
    std::uint64_t produced = 0;  // bytes taken so far
    std::uint64_t summed = 0;    // of them, those in the lagging checksums
    std::uint64_t counted = 0;   // output the records account for
    bool started = false;        // the region's first item was met
    bool full = false;
    BlockCodes codes{};
    const auto sum_up_to = [&](std::uint64_t end) {
        while (summed < end) {
            const std::uint64_t at = summed % LAG_RING;
            const auto size = static_cast<std::size_t>(std::min(end - summed, LAG_RING - at));
            const std::span<const std::uint8_t> bytes(memory.lag + at, size);
            region.crc_keep = container::crc32(bytes, region.crc_keep);
            region.adler_keep = container::adler32(bytes, region.adler_keep);
            summed += size;
        }
    };
    // A boundary at bit, once the region has begun; the first one begins it. block: the index
    // the block in hand will have, or NO_CODES. False when there is no room for it.
    const auto add_boundary = [&](std::uint64_t bit, std::uint32_t block) {
        if (!started && bit >= from) {
            started = true;
            region.keep_from =
                counted - std::min<std::uint64_t>(counted, deflate::LARGEST_DISTANCE);
            if (block != NO_CODES) memory.blocks[region.block_count++] = codes;
        }
        if (!started) return true;
        if (region.boundary_count == MAX_BOUNDARIES) {
            full = true;
            return false;
        }
        memory.boundaries[region.boundary_count++] = {bit, counted,
                                                      block == NO_CODES ? NO_CODES : block - 1};
        return true;
    };
    std::uint64_t keep = from / 8;
    const Decoded decoded = decode_from(
        decoding_memory(), window, {target.first_bit, nullptr, false}, Listing::ITEMS,
        RECORD_CAPACITY, keep, [&](std::span<const std::uint8_t> bytes, bool) {
            // Past the region: the records stop, and the bytes they made are kept still.
            bool past = false;
            for (const ListRecord& record : inflate::take_records(decoder_state())) {
                if (past) break;
                switch (record.kind) {
                case RecordKind::BLOCK:
                    take_codes(codes, record);
                    past = record.position >= to || !add_boundary(record.position, NO_CODES);
                    if (past) break;
                    if (started && region.block_count < MAX_BLOCKS)
                        memory.blocks[region.block_count++] = codes;
                    break;
                case RecordKind::LITLEN_LENGTHS:
                case RecordKind::DISTANCE_LENGTHS:
                    if (take_codes(codes, record) && started)
                        memory.blocks[region.block_count - 1] = codes;
                    break;
                case RecordKind::STORED:
                    counted += record.value[0];
                    break;
                case RecordKind::LITERAL:
                case RecordKind::MATCH:
                case RecordKind::END_OF_BLOCK:
                    past = record.position >= to ||
                           !add_boundary(record.position,
                                         static_cast<std::uint32_t>(region.block_count));
                    if (past) break;
                    if (record.kind == RecordKind::LITERAL) counted += 1;
                    if (record.kind == RecordKind::MATCH) counted += record.value[0];
                    break;
                default:
                    break;
                }
            }
            // The output into the lagging ring, and once the region has begun, into the region.
            for (std::size_t i = 0; i < bytes.size(); ++i, ++produced) {
                memory.lag[produced % LAG_RING] = bytes[i];
                if (started && produced >= region.keep_from) {
                    if (region.kept == 0) {
                        sum_up_to(region.keep_from);
                        // The bytes from keep_from that arrived before the region began.
                        for (std::uint64_t k = region.keep_from; k < produced; ++k)
                            memory.output[region.kept++] = memory.lag[k % LAG_RING];
                    }
                    if (region.kept == REGION_BYTES) {
                        full = true;
                        return STOPPED;
                    }
                    memory.output[region.kept++] = bytes[i];
                }
            }
            if (!started && produced > LAG_BYTES) sum_up_to(produced - LAG_BYTES);
            return past ? STOPPED : 0;
        });
    if (started && region.kept == 0) {
        sum_up_to(region.keep_from);
        for (std::uint64_t k = region.keep_from; k < produced; ++k)
            memory.output[region.kept++] = memory.lag[k % LAG_RING];
    }
    return decoded.driven.outcome != worker::DriveOutcome::read_failed && started && !full;
}

// Where a candidate is back in step with the damaged stream's bits. Its places come in order,
// so one cursor serves.
struct StepCursor {
    const Boundary* next;
    const Boundary* end;
};

// The stream's boundary at bit, if it has one there.
const Boundary* in_step(StepCursor& cursor, std::uint64_t bit) {
    while (cursor.next != cursor.end && cursor.next->bit < bit)
        ++cursor.next;
    return cursor.next != cursor.end && cursor.next->bit == bit ? cursor.next : nullptr;
}

// Whether decoding from the boundary passes bit to, PASS_BITS on, without a fault or a parse
// that no encoder makes (or ends). With in_step_from, a candidate that falls back into step
// at or after that bit (after the changed byte, in the codes it started with or a block it
// met in step) decodes the stream's items from there: with the same output before it, it
// fails as the stream did, for a decoder's fault depends on nothing but the bits and the
// output's length; with another, it fails unless that is shift longer (where known).
bool passes(InputWindow& window, const Start& start, std::uint64_t to, std::uint64_t keep,
            bool judge_parse, const Region& region, std::uint64_t in_step_from,
            std::optional<std::int64_t> shift) {
    constexpr std::size_t RING = 2 * deflate::LARGEST_DISTANCE;
    static std::uint8_t ring[RING];  // what the candidate made; the history is read in place
    const std::uint64_t oldest = start.bytes_before - start.history.size();
    std::uint64_t produced = start.bytes_before;  // output offset of the next byte taken
    std::uint64_t at = start.bytes_before;        // of the next item
    MatchStop stop;
    bool passed = false;
    bool broke = false;
    bool same_codes = start.codes != nullptr;
    const Boundary* const end = region_memory().boundaries + region.boundary_count;
    const Boundary* const begin = region_memory().boundaries;
    StepCursor cursor{std::lower_bound(begin, end, start.bit,
                                       [](const Boundary& boundary, std::uint64_t bit) {
                                           return boundary.bit < bit;
                                       }),
                      end};
    const Decoded decoded = decode_from(
        decoding_memory(), window, start, Listing::ITEMS, TRIAL_RECORD_CAPACITY, keep,
        [&](std::span<const std::uint8_t> bytes, bool) {
            const auto value_at = [&](std::uint64_t offset) -> int {
                if (offset >= produced)
                    return offset - produced < bytes.size() ? bytes[offset - produced] : -1;
                if (offset >= start.bytes_before)
                    return produced - offset <= RING ? ring[offset % RING] : -1;
                return offset >= oldest ? start.history[offset - oldest] : -1;
            };
            for (const ListRecord& record : inflate::take_records(decoder_state())) {
                if (record.position >= to + PASS_BITS) {
                    passed = true;
                    return STOPPED;
                }
                const bool boundary =
                    record.kind == RecordKind::BLOCK || record.kind == RecordKind::LITERAL ||
                    record.kind == RecordKind::MATCH || record.kind == RecordKind::END_OF_BLOCK;
                if (boundary && same_codes && record.position >= in_step_from) {
                    if (const Boundary* const met = in_step(cursor, record.position);
                        met != nullptr &&
                        (met->out == at ||
                         (shift && static_cast<std::int64_t>(at - met->out) != *shift))) {
                        broke = true;
                        return STOPPED;
                    }
                }
                // A header read out of step may give other codes than the stream's.
                if (record.kind == RecordKind::BLOCK) same_codes = false;
                if (record.kind == RecordKind::STORED) {
                    stop = {};
                    at += record.value[0];
                } else if (record.kind == RecordKind::LITERAL || record.kind == RecordKind::MATCH) {
                    if (parse_breaks(stop, record, at, value_at) == Parse::broken && judge_parse) {
                        broke = true;
                        return STOPPED;
                    }
                }
            }
            for (const std::uint8_t byte : bytes)
                ring[produced++ % RING] = byte;
            return 0;
        });
    if (decoded.driven.outcome == worker::DriveOutcome::read_failed || broke) return false;
    return passed || decoded.report.outcome.result == 0;
}

// Decodes from the boundary to the end and judges the record after the stream.
bool certified(InputWindow& window, const RepairTarget& target, const Start& start,
               std::uint32_t checksum, std::uint64_t keep, std::uint64_t& decoded_bytes) {
    std::uint64_t size = start.bytes_before;
    std::uint64_t end_bit = 0;
    const bool adler = uses_adler(target);
    const Decoded run =
        decode_from(decoding_memory(), window, start, Listing::BLOCKS, RECORD_CAPACITY, keep,
                    [&](std::span<const std::uint8_t> bytes, bool) {
                        for (const ListRecord& record : inflate::take_records(decoder_state()))
                            if (record.kind == RecordKind::STATISTICS) end_bit = record.position;
                        checksum = adler ? container::adler32(bytes, checksum)
                                         : container::crc32(bytes, checksum);
                        size += bytes.size();
                        return 0;
                    });
    decoded_bytes += size - start.bytes_before;
    if (run.driven.outcome != worker::DriveOutcome::finished || run.report.outcome.result != 0)
        return false;
    const std::uint64_t end_byte = (end_bit + 7) / 8;
    if (!extend_window(window, keep, end_byte + container::ZIP_DESCRIPTOR_MAX_SIZE) ||
        end_byte < window.start || end_byte > window_end(window))
        return false;
    const std::span<const std::uint8_t> after(window.bytes + (end_byte - window.start),
                                              window.bytes + window.size);
    const std::optional<container::RecordCheck> check = container::check_container_record(
        target.head, after, {checksum, size, end_byte - target.first_bit / 8});
    if (!check || check->verdict.checksum != container::Verdict::matches ||
        check->verdict.size == container::Verdict::differs ||
        check->verdict.coded_size == container::Verdict::differs)
        return false;
    return !target.size_from_head || target.head.size == size;
}

// How much longer the repaired output must be than the damaged stream's, where that can be
// known: the stream decoded to its end reading through distances before its start, and its
// record's size (or the PNG's). A candidate back in step makes the stream's items from then on,
// so only this shift can certify it.
std::optional<std::int64_t> needed_shift(InputWindow& window, const RepairTarget& target,
                                         std::uint64_t keep) {
    std::uint64_t size = 0;
    std::uint64_t end_bit = 0;
    const Decoded decoded =
        decode_from(decoding_memory(), window, {target.first_bit, nullptr, true}, Listing::BLOCKS,
                    RECORD_CAPACITY, keep, [&](std::span<const std::uint8_t> bytes, bool) {
                        for (const ListRecord& record : inflate::take_records(decoder_state()))
                            if (record.kind == RecordKind::STATISTICS) end_bit = record.position;
                        size += bytes.size();
                        return 0;
                    });
    if (decoded.driven.outcome != worker::DriveOutcome::finished ||
        decoded.report.outcome.result != 0)
        return std::nullopt;
    if (target.size_from_head) return static_cast<std::int64_t>(target.head.size - size);
    const std::uint64_t end_byte = (end_bit + 7) / 8;
    if (!extend_window(window, keep, end_byte + container::ZIP_DESCRIPTOR_MAX_SIZE) ||
        end_byte < window.start || end_byte > window_end(window))
        return std::nullopt;
    const std::optional<container::RecordCheck> check = container::check_container_record(
        target.head,
        std::span(window.bytes + (end_byte - window.start), window.bytes + window.size),
        {0, size, end_byte - target.first_bit / 8});
    // A data descriptor read the wrong way would give a wrong size.
    if (!check || !check->record.size_recorded ||
        check->verdict.coded_size == container::Verdict::differs)
        return std::nullopt;
    if (check->record.size_modulo_2_32)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(check->record.size - size));
    return static_cast<std::int64_t>(check->record.size - size);
}

}  // namespace

RepairSearch search_changes(InputWindow& window, const RepairTarget& target, std::uint64_t from,
                            std::uint64_t to, std::uint64_t byte_span, bool whole,
                            bool decoder_fault) {
    RepairSearch search{0, {}, 0, 0, 0, 0};
    Region region{};
    if (!map_region(window, target, from, to, region)) {
        search.error = window.error;
        return search;
    }
    RegionMemory& memory = region_memory();
    const bool adler = uses_adler(target);
    const std::optional<std::int64_t> shift =
        decoder_fault && !whole ? needed_shift(window, target, from / 8) : std::nullopt;
    // One candidate: the byte at changed to value, decoded from the last boundary before bit.
    const auto try_change = [&](std::uint64_t bit, std::uint64_t at, std::uint8_t value) {
        const Boundary* const begin = memory.boundaries;
        const Boundary* const end = begin + region.boundary_count;
        const Boundary* const after = std::upper_bound(
            begin, end, bit,
            [](std::uint64_t b, const Boundary& boundary) { return b < boundary.bit; });
        if (after == begin || at < window.start || at >= window_end(window)) return;
        const Boundary& boundary = *(after - 1);
        const std::uint64_t history =
            std::min<std::uint64_t>(boundary.out, deflate::LARGEST_DISTANCE);
        const std::uint8_t* const kept = memory.output + (boundary.out - region.keep_from);
        const Start start{
            boundary.bit, boundary.block == NO_CODES ? nullptr : &memory.blocks[boundary.block],
            false, std::span(kept - history, static_cast<std::size_t>(history)), boundary.out};
        ++search.candidates;
        std::uint8_t& byte = window.bytes[at - window.start];
        const std::uint8_t was = byte;
        byte = value;
        // The window holds on to the region's bytes for the candidates after this one.
        std::uint64_t keep = from / 8;
        if ((whole || search.decoded_bytes < MOST_BYTES_DECODED_WHOLE) &&
            passes(window, start, to, keep, target.judge_parse, region,
                   decoder_fault && !whole ? 8 * (at + 1) : NONE, shift)) {
            ++search.decoded_whole;
            std::uint32_t checksum = adler ? region.adler_keep : region.crc_keep;
            const std::span<const std::uint8_t> before(memory.output, kept);
            checksum =
                adler ? container::adler32(before, checksum) : container::crc32(before, checksum);
            if (certified(window, target, start, checksum, keep, search.decoded_bytes)) {
                if (search.accepted++ == 0) search.first = {at, was, value};
            }
        }
        // A decoding may have moved the window on: the byte is where the window holds it now.
        if (at >= window.start && at < window_end(window)) window.bytes[at - window.start] = was;
    };
    // Nearest the failing place first, where the change most often lies, so that the
    // candidates decoded whole are the likeliest; flipped bits first, the likelier damage, and
    // other changed bytes only where no flip fits.
    for (std::uint64_t bit = to; bit-- > from;) {
        const std::uint64_t at = bit / 8;
        if (at < window.start || at >= window_end(window)) continue;
        try_change(bit, at, window.bytes[at - window.start] ^ (1u << (bit % 8)));
    }
    const std::uint64_t first_byte =
        std::max(from / 8, to / 8 > byte_span ? to / 8 - byte_span : 0);
    const bool flip_fits = search.accepted > 0;
    for (std::uint64_t at = to / 8 + 1; !flip_fits && byte_span > 0 && at-- > first_byte;) {
        if (at < window.start || at >= window_end(window)) continue;
        const std::uint8_t was = window.bytes[at - window.start];
        for (unsigned value = 0; value < 256; ++value) {
            // One flipped bit was tried already.
            if (value == was || std::popcount(static_cast<unsigned>(value ^ was)) == 1) continue;
            try_change(8 * at, at, static_cast<std::uint8_t>(value));
        }
    }
    search.error = window.error;
    return search;
}

}  // namespace recover
