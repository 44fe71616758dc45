// The nearby search: a forward decoding that keeps what the guesses start from, then the
// guesses one by one.
#include "recover/nearby_search.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "container/checksums.h"
#include "recover/evidence.h"
#include "recover/stream_record.h"

namespace recover {

namespace {

using inflate::Overloaded;

// Bits past the failing place a guess must decode through before it is decoded whole.
constexpr std::uint64_t BEYOND_BITS = 4096;
// The output that guesses decoded whole may make at most in one search, a second or so: near
// the failing place many guesses get past it (a change inside the code that failed mends that
// code), and a short stream affords many of them, a long one few.
constexpr std::uint64_t MOST_BYTES_DECODED_WHOLE = std::uint64_t{256} << 20;

// The checksum the container records, taken on over bytes.
std::uint32_t sum_on(container::ChecksumKind kind, std::span<const std::uint8_t> bytes,
                     std::uint32_t sum) {
    return kind == container::ChecksumKind::adler32 ? container::adler32(bytes, sum)
                                                    : container::crc32(bytes, sum);
}

// What the forward decoding kept: the output from keep_from on, the checksum of the output
// before it, and the boundaries and blocks from the first guessed bit to the failing place.
struct Kept {
    std::uint64_t keep_from;  // output offset of kept[0]
    std::uint64_t kept;       // bytes in kept
    std::uint32_t sum_before;
    std::size_t boundary_count;
    std::size_t block_count;
};

// The forward decoding's state while it keeps what the guesses start from.
struct Keeping {
    NearbyMemory* memory;
    Kept kept;
    container::ChecksumKind kind;
    std::uint64_t from;      // the first guessed bit
    std::uint64_t to;        // the failing place
    std::uint64_t produced;  // bytes taken so far
    std::uint64_t summed;    // of them, those in the checksum behind
    std::uint64_t counted;   // output the records account for
    bool started;            // the first boundary at or after from was reached
    bool full;
    BlockCodes codes;  // of the block in hand
};

void sum_up_to(Keeping& k, std::uint64_t end) {
    while (k.summed < end) {
        const std::uint64_t at = k.summed % RECENT_RING;
        const auto size = static_cast<std::size_t>(std::min(end - k.summed, RECENT_RING - at));
        k.kept.sum_before =
            sum_on(k.kind, std::span(k.memory->recent + at, size), k.kept.sum_before);
        k.summed += size;
    }
}

void keep_recent(Keeping& k) {
    sum_up_to(k, k.kept.keep_from);
    // The bytes from keep_from that arrived before the first boundary.
    for (std::uint64_t at = k.kept.keep_from; at < k.produced; ++at)
        k.memory->kept[k.kept.kept++] = k.memory->recent[at % RECENT_RING];
}

// A boundary at bit, once the first one at or after from was reached. block: the index the block
// in hand will have, or NO_CODES. False when there is no room for it.
bool add_boundary(Keeping& k, std::uint64_t bit, std::uint32_t block) {
    if (!k.started && bit >= k.from) {
        k.started = true;
        k.kept.keep_from =
            k.counted - std::min<std::uint64_t>(k.counted, deflate::LARGEST_DISTANCE);
        if (block != NO_CODES) k.memory->blocks[k.kept.block_count++] = k.codes;
    }
    if (!k.started) return true;
    if (k.kept.boundary_count == NEARBY_MAX_BOUNDARIES) {
        k.full = true;
        return false;
    }
    k.memory->boundaries[k.kept.boundary_count++] = {bit, k.counted,
                                                     block == NO_CODES ? NO_CODES : block - 1};
    return true;
}

// Takes a record; true once it lies past the failing place (or no boundary fits): the records
// stop there.
bool take_record(Keeping& k, const ListRecord& record) {
    bool past = false;
    const auto item = [&](std::uint64_t bit, std::uint64_t made) {
        past = bit >= k.to || !add_boundary(k, bit, static_cast<std::uint32_t>(k.kept.block_count));
        if (!past) k.counted += made;
    };
    inflate::visit_record(
        record,
        Overloaded{[&](const inflate::BlockRecord& block) {
                       take_codes(k.codes, record);
                       past = block.position >= k.to || !add_boundary(k, block.position, NO_CODES);
                       if (!past && k.started && k.kept.block_count < NEARBY_MAX_BLOCKS)
                           k.memory->blocks[k.kept.block_count++] = k.codes;
                   },
                   [&](const inflate::LengthsRecord&) {
                       if (take_codes(k.codes, record) && k.started)
                           k.memory->blocks[k.kept.block_count - 1] = k.codes;
                   },
                   [&](const inflate::StoredRecord& stored) { k.counted += stored.len; },
                   [&](const inflate::LiteralRecord& literal) { item(literal.position, 1); },
                   [&](const inflate::MatchRecord& match) { item(match.position, match.length); },
                   [&](const inflate::EndOfBlockRecord& end) { item(end.position, 0); }});
    return past;
}

// Takes the output into the recent ring, and from the first boundary on, into kept; false
// where kept is full.
bool take_output(Keeping& k, std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i, ++k.produced) {
        k.memory->recent[k.produced % RECENT_RING] = bytes[i];
        if (k.started && k.produced >= k.kept.keep_from) {
            if (k.kept.kept == 0) keep_recent(k);
            if (k.kept.kept == NEARBY_KEPT_BYTES) {
                k.full = true;
                return false;
            }
            k.memory->kept[k.kept.kept++] = bytes[i];
        }
    }
    if (!k.started && k.produced > BEHIND_BYTES) sum_up_to(k, k.produced - BEHIND_BYTES);
    return true;
}

// The forward decoding from the stream's start to the failing place.
bool keep_boundaries(DecodingMemory& decoding, NearbyMemory& memory, InputWindow& window,
                     const RepairTarget& target, std::uint64_t from, std::uint64_t to, Kept& kept) {
    const container::ChecksumKind kind = container::checksum_kind(target.head.kind);
    Keeping k{&memory, {}, kind, from, to, 0, 0, 0, false, false, {}};
    k.kept = {0, 0, kind == container::ChecksumKind::adler32 ? container::ADLER32_START : 0, 0, 0};
    std::uint64_t keep = from / 8;
    const Decoded decoded =
        decode_from(decoding, window, {target.first_bit, nullptr, false}, Listing::ITEMS,
                    RECORD_CAPACITY, keep, [&](std::span<const std::uint8_t> bytes, bool) {
                        // Past the failing place: the records stop, and the bytes they made
                        // are kept still.
                        bool past = false;
                        for (const ListRecord& record : inflate::take_records(decoding.state))
                            if ((past = take_record(k, record))) break;
                        if (!take_output(k, bytes)) return STOPPED;
                        return past ? STOPPED : 0;
                    });
    if (k.started && k.kept.kept == 0) keep_recent(k);
    kept = k.kept;
    return decoded.driven.outcome != worker::DriveOutcome::read_failed && k.started && !k.full;
}

// Where a guess is back in step with the damaged stream's bits. Its places come in order, so
// one cursor serves.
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

bool is_boundary(RecordKind kind) {
    return kind == RecordKind::BLOCK || kind == RecordKind::LITERAL || kind == RecordKind::MATCH ||
           kind == RecordKind::END_OF_BLOCK;
}

// Whether decoding from the boundary gets past bit to, BEYOND_BITS on, without a fault or a parse
// that no encoder makes (or ends). With in_step_from, a guess that falls back in step at or
// after that bit (after the changed byte, in the codes it started with or a block it reached in
// step) decodes the stream's items from there: with the same output before it, it fails as
// the stream did, for a decoder's fault depends on nothing but the bits and the output's
// length; with another, it fails unless that is size_change longer (where known).
bool gets_past(DecodingMemory& decoding, NearbyMemory& memory, InputWindow& window,
               const Start& start, std::uint64_t to, std::uint64_t keep, bool judge_parse,
               const Kept& kept, std::uint64_t in_step_from,
               std::optional<std::int64_t> size_change) {
    std::uint8_t* const ring = memory.guess_ring;  // what the guess made; the history in place
    const std::uint64_t oldest = start.bytes_before - start.history.size();
    std::uint64_t produced = start.bytes_before;  // output offset of the next byte taken
    std::uint64_t at = start.bytes_before;        // of the next item
    MatchStop stop;
    bool passed = false;
    bool broke = false;
    bool same_codes = start.codes != nullptr;
    const Boundary* const end = memory.boundaries + kept.boundary_count;
    StepCursor cursor{
        std::lower_bound(
            static_cast<const Boundary*>(memory.boundaries), end, start.bit,
            [](const Boundary& boundary, std::uint64_t bit) { return boundary.bit < bit; }),
        end};
    const Decoded decoded = decode_from(
        decoding, window, start, Listing::ITEMS, TRIAL_RECORD_CAPACITY, keep,
        [&](std::span<const std::uint8_t> bytes, bool) {
            const auto value_at = [&](std::uint64_t offset) -> int {
                if (offset >= produced)
                    return offset - produced < bytes.size() ? bytes[offset - produced] : -1;
                if (offset >= start.bytes_before)
                    return produced - offset <= GUESS_RING ? ring[offset % GUESS_RING] : -1;
                return offset >= oldest ? start.history[offset - oldest] : -1;
            };
            const auto parse_stops = [&](const ListRecord& record) {
                return parse_breaks(stop, record, at, value_at) == Parse::broken && judge_parse;
            };
            for (const ListRecord& record : inflate::take_records(decoding.state)) {
                if (record.position >= to + BEYOND_BITS) {
                    passed = true;
                    return STOPPED;
                }
                if (is_boundary(record.kind) && same_codes && record.position >= in_step_from) {
                    if (const Boundary* const reached = in_step(cursor, record.position);
                        reached != nullptr &&
                        (reached->out == at ||
                         (size_change &&
                          static_cast<std::int64_t>(at - reached->out) != *size_change))) {
                        broke = true;
                        return STOPPED;
                    }
                }
                // A header read out of step may give other codes than the stream's.
                if (record.kind == RecordKind::BLOCK) same_codes = false;
                broke = inflate::visit_record(
                    record,
                    Overloaded{[&](const inflate::StoredRecord& stored) {
                                   stop = {};
                                   at += stored.len;
                                   return false;
                               },
                               [&](const inflate::LiteralRecord&) { return parse_stops(record); },
                               [&](const inflate::MatchRecord&) { return parse_stops(record); }},
                    false);
                if (broke) return STOPPED;
            }
            for (const std::uint8_t byte : bytes)
                ring[produced++ % GUESS_RING] = byte;
            return 0;
        });
    if (decoded.driven.outcome == worker::DriveOutcome::read_failed || broke) return false;
    return passed || decoded.report.outcome.result == 0;
}

// Decodes from start to the stream's end, handing its output to on_bytes: true where it ended
// without a fault. size: the output before start and all it made; end_byte: past the stream's
// coded bytes.
template <typename OnBytes>
bool decode_to_end(DecodingMemory& decoding, InputWindow& window, const Start& start,
                   std::uint64_t keep, std::uint64_t& size, std::uint64_t& end_byte,
                   OnBytes&& on_bytes) {
    std::uint64_t end_bit = 0;
    size = start.bytes_before;
    const Decoded decoded = decode_from(
        decoding, window, start, Listing::BLOCKS, RECORD_CAPACITY, keep,
        [&](std::span<const std::uint8_t> bytes, bool) {
            for (const ListRecord& record : inflate::take_records(decoding.state))
                inflate::visit_record(record, [&](const inflate::StatisticsRecord& statistics) {
                    end_bit = statistics.position;
                });
            on_bytes(bytes);
            size += bytes.size();
            return 0;
        });
    end_byte = (end_bit + 7) / 8;
    return decoded.driven.outcome == worker::DriveOutcome::finished &&
           decoded.report.outcome.result == 0;
}

// Decodes from the boundary to the end and judges the record after the stream.
bool certified(DecodingMemory& decoding, InputWindow& window, const RepairTarget& target,
               const Start& start, std::uint32_t checksum, std::uint64_t keep,
               std::uint64_t& decoded_bytes) {
    const container::ChecksumKind kind = container::checksum_kind(target.head.kind);
    std::uint64_t size = 0;
    std::uint64_t end_byte = 0;
    const bool ended = decode_to_end(
        decoding, window, start, keep, size, end_byte,
        [&](std::span<const std::uint8_t> bytes) { checksum = sum_on(kind, bytes, checksum); });
    decoded_bytes += size - start.bytes_before;
    if (!ended) return false;
    const std::optional<container::RecordCheck> check = complete_record_after(
        window, target.head, target.first_bit, end_byte, keep, checksum, size);
    if (!check || !record_certifies(check->verdict)) return false;
    return !target.size_from_head || target.head.size == size;
}

// How much longer the repaired output must be than the damaged stream's, where that can be
// known: the stream decoded to its end reading through distances before its start, and its
// record's size (or the PNG's). A guess back in step makes the stream's items from then on,
// so only this size change can certify it.
std::optional<std::int64_t> needed_size_change(DecodingMemory& decoding, InputWindow& window,
                                               const RepairTarget& target, std::uint64_t keep) {
    std::uint64_t size = 0;
    std::uint64_t end_byte = 0;
    if (!decode_to_end(decoding, window, {target.first_bit, nullptr, true}, keep, size, end_byte,
                       [](std::span<const std::uint8_t>) {}))
        return std::nullopt;
    if (target.size_from_head) return static_cast<std::int64_t>(target.head.size - size);
    const std::optional<container::RecordCheck> check =
        complete_record_after(window, target.head, target.first_bit, end_byte, keep, 0, size);
    // A data descriptor read the wrong way would give a wrong size.
    if (!check || !check->record.size_recorded ||
        check->verdict.coded_size == container::Verdict::differs)
        return std::nullopt;
    if (check->record.size_modulo_2_32)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(check->record.size - size));
    return static_cast<std::int64_t>(check->record.size - size);
}

}  // namespace

SearchResult search_nearby(DecodingMemory& decoding, SearchMemory& search_memory,
                           InputWindow& window, const RepairTarget& target, std::uint64_t from,
                           std::uint64_t to, std::uint64_t byte_span, bool whole,
                           bool decoder_fault) {
    NearbyMemory& memory = search_memory.nearby;
    SearchResult search{true, 0, {}, 0, 0, 0, 0};
    Kept kept{};
    if (!keep_boundaries(decoding, memory, window, target, from, to, kept)) {
        search.error = window.error;
        return search;
    }
    const container::ChecksumKind kind = container::checksum_kind(target.head.kind);
    const std::optional<std::int64_t> size_change =
        decoder_fault && !whole ? needed_size_change(decoding, window, target, from / 8)
                                : std::nullopt;
    // One guess: the byte at changed to value, decoded from the last boundary before bit.
    const auto try_change = [&](std::uint64_t bit, std::uint64_t at, std::uint8_t value) {
        const Boundary* const begin = memory.boundaries;
        const Boundary* const end = begin + kept.boundary_count;
        const Boundary* const after = std::upper_bound(
            begin, end, bit,
            [](std::uint64_t b, const Boundary& boundary) { return b < boundary.bit; });
        if (after == begin || at < window.start || at >= window_end(window)) return;
        const Boundary& boundary = *(after - 1);
        const std::uint64_t history =
            std::min<std::uint64_t>(boundary.out, deflate::LARGEST_DISTANCE);
        const std::uint8_t* const before = memory.kept + (boundary.out - kept.keep_from);
        const Start start{
            boundary.bit, boundary.block == NO_CODES ? nullptr : &memory.blocks[boundary.block],
            false, std::span(before - history, static_cast<std::size_t>(history)), boundary.out};
        ++search.guesses;
        const std::uint8_t was = window_byte(window, at);
        change_in_window(window, {at, value});
        // The window holds on to the guessed bits for the guesses after this one.
        const std::uint64_t keep = from / 8;
        if ((whole || search.decoded_bytes < MOST_BYTES_DECODED_WHOLE) &&
            gets_past(decoding, memory, window, start, to, keep, target.judge_parse, kept,
                      decoder_fault && !whole ? 8 * (at + 1) : NONE, size_change)) {
            ++search.decoded_whole;
            const std::uint32_t checksum =
                sum_on(kind, std::span<const std::uint8_t>(memory.kept, before), kept.sum_before);
            if (certified(decoding, window, target, start, checksum, keep, search.decoded_bytes)) {
                if (search.accepted++ == 0) search.first = {at, was, value};
            }
        }
        // A decoding may have moved the window on: the byte is where the window holds it now.
        change_in_window(window, {at, was});
    };
    // Nearest the failing place first, where the change most often lies, so that the guesses
    // decoded whole are the likeliest; flipped bits first, the likelier damage, and other
    // changed bytes only where no flip fits.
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
