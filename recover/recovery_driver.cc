// The decodings of one damaged stream, the search for a pick-up point after each fault, and
// the trial that decides whether a block there is one.
#include "recover/recovery_driver.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "blockstart/block_start_check.h"
#include "deflate/alphabet.h"
#include "deflate/bit_position.h"
#include "deflate/statistics_line.h"
#include "inflate/decoder.h"

namespace recover {

namespace {

// The look at block starts works in this memory; rawrecover is one thread.
blockstart::LookScratch look_scratch;

using inflate::Listing;
using inflate::ListRecord;
using inflate::RecordKind;

// Records handed over at a time while decoding, and in a trial, where few settle it.
constexpr std::uint32_t RECORD_CAPACITY = 4096;
constexpr std::uint32_t TRIAL_RECORD_CAPACITY = 64;
// The block after a pick-up block starts soundly once this many of its items decode.
constexpr std::uint32_t SOUND_ITEMS = 16;
// A final pick-up block ends at most this many bytes before the input does: a container's
// trailer may follow it.
constexpr std::uint64_t TRAILER_ROOM = 16;
// The search keeps at least this much input ahead of the bit it looks at.
constexpr std::uint64_t SEARCH_AHEAD = 1 << 16;
constexpr std::uint64_t NO_PICKUP = std::numeric_limits<std::uint64_t>::max();
// What a trial's take returns once it has seen enough: the driver loop then stops.
constexpr int TRIAL_SETTLED = -1;

inflate::DecoderState state;
std::uint8_t output_buffer[worker::BUFFER_SIZE];
ListRecord records[RECORD_CAPACITY];

// Runs the decoder from bit first of the input, fed from the window, until it is done or take
// stops it; from any bit but the first, with the bytes before it not known. keep: the input
// offset the window must hold on to while it runs.
template <typename Take>
worker::DriveResult decode_from(InputWindow& window, std::uint64_t first, Listing level,
                                std::uint32_t record_capacity, const std::uint64_t& keep,
                                Take&& take) {
    std::uint64_t feed = first / 8;
    // Strict, also while decoding: a distance before the start or a stored length whose
    // complement fails is damage, and the sooner damage shows the less of it is kept. Every
    // position the records give counts from the input's first byte.
    inflate::start_decoder(state, output_buffer,
                           {.level = level,
                            .strict = true,
                            .first_bit = static_cast<std::uint32_t>(first % 8),
                            .history_unknown = first != 0,
                            .records = std::span(records, record_capacity),
                            .input_offset = feed});
    const auto refill = [&](worker::StreamContext& context) {
        if (!extend_window(window, std::min(keep, feed), feed + worker::BUFFER_SIZE))
            return window.error;
        const std::uint64_t end = window_end(window);
        const std::uint64_t available =
            end > feed ? std::min<std::uint64_t>(end - feed, worker::BUFFER_SIZE) : 0;
        context.in_pos = context.in_begin = window.bytes + (feed - window.start);
        context.in_end = context.in_begin + available;
        if (available == 0) context.end_of_input = 1;
        feed += available;
        return 0;
    };
    return inflate::run_decoder(state, refill, take);
}

// What a trial saw of the blocks from a candidate pick-up point.
struct TrialLook {
    std::uint32_t blocks;
    std::uint32_t first_type;
    bool first_final;
    bool first_ended;
    std::uint64_t first_end;  // the bit after the first block
    std::uint32_t second_type;
    std::uint32_t second_items;
    bool second_ended;
};

int look_at(TrialLook& look, std::span<const ListRecord> seen) {
    for (const ListRecord& record : seen) {
        switch (record.kind) {
        case RecordKind::BLOCK:
            if (++look.blocks == 1) {
                look.first_type = record.value[2];
                look.first_final = record.value[1] != 0;
            } else {
                look.second_type = record.value[2];
            }
            if (look.blocks > 2) return TRIAL_SETTLED;
            break;
        case RecordKind::STATISTICS:
            if (look.blocks == 1) {
                look.first_ended = true;
                look.first_end = record.position;
                if (look.first_final) return TRIAL_SETTLED;
            } else {
                look.second_ended = true;
                return TRIAL_SETTLED;
            }
            break;
        case RecordKind::LITERAL:
        case RecordKind::MATCH:
        case RecordKind::END_OF_BLOCK:
        case RecordKind::STORED:
            if (look.blocks == 2 && ++look.second_items >= SOUND_ITEMS) return TRIAL_SETTLED;
            break;
        default:
            break;
        }
    }
    return 0;
}

// Whether decoding can pick up at bit p: a dynamic block that decodes through its end-of-block
// code, or a stored block whose bytes are there, followed by a block that starts soundly (for
// a stored one, a stored or dynamic block); or a final dynamic block that ends within the
// room of a trailer before the end of the input. A fixed-code block never is one: noise
// decodes as fixed codes far too often. False also on a read error, which window then holds.
bool picks_up(InputWindow& window, std::uint64_t p) {
    TrialLook look{};
    const std::uint64_t keep = p / 8;
    const worker::DriveResult driven =
        decode_from(window, p, Listing::ITEMS, TRIAL_RECORD_CAPACITY, keep,
                    [&look](std::span<const std::uint8_t>, bool) {
                        return look_at(look, inflate::take_records(state));
                    });
    if (driven.outcome == worker::DriveOutcome::read_failed || !look.first_ended) return false;
    if (look.first_final) {
        const std::uint64_t end_byte = (look.first_end + 7) / 8;
        if (look.first_type != deflate::DYNAMIC_BLOCK ||
            !extend_window(window, keep, end_byte + TRAILER_ROOM + 1))
            return false;
        return window.ended && window_end(window) - end_byte <= TRAILER_ROOM;
    }
    if (look.blocks < 2) return false;
    if (look.first_type == deflate::STORED_BLOCK && look.second_type == deflate::FIXED_BLOCK)
        return false;
    // The input may end inside the block after it, as in a cut file, once that block has begun.
    const bool cut = driven.outcome == worker::DriveOutcome::finished &&
                     inflate::decoder_report(state).outcome.result == inflate::ERR_INPUT_ENDED &&
                     look.second_items > 0;
    return look.second_ended || look.second_items >= SOUND_ITEMS || cut;
}

// The first bit from bit from on where decoding can pick up, or NO_PICKUP when the input ends
// first (or a read fails: window then holds the error).
std::uint64_t find_pickup(InputWindow& window, std::uint64_t from) {
    for (std::uint64_t byte = from / 8;; ++byte) {
        if (window_end(window) < byte + SEARCH_AHEAD && !window.ended &&
            !extend_window(window, byte, byte + 2 * SEARCH_AHEAD))
            return NO_PICKUP;
        if (byte >= window_end(window)) return NO_PICKUP;
        const auto available = static_cast<std::size_t>(window_end(window) - byte);
        std::uint64_t word = 0;
        if (available >= sizeof word)
            std::memcpy(&word, window.bytes + (byte - window.start), sizeof word);
        else
            std::memcpy(&word, window.bytes + (byte - window.start), available);
        unsigned starts =
            blockstart::possible_block_starts(word) & (0xFFu << (byte == from / 8 ? from % 8 : 0));
        for (; starts != 0; starts &= starts - 1) {
            const auto k = static_cast<unsigned>(std::countr_zero(starts));
            // A trial that read on for more than half the window let this byte go: the search
            // goes on from the first byte still held.
            if (byte < window.start) {
                byte = window.start - 1;
                break;
            }
            // Where the bytes are now: a trial may have moved them.
            const std::uint8_t* const at = window.bytes + (byte - window.start);
            const bool dynamic = ((word >> (k + 1)) & 3) == deflate::DYNAMIC_BLOCK;
            if (dynamic && available >= blockstart::DYNAMIC_COUNTS_BYTES &&
                !blockstart::dynamic_counts_sound(at, k))
                continue;
            if (!blockstart::may_start_block(look_scratch, {at, available}, k)) continue;
            if (picks_up(window, 8 * byte + k)) return 8 * byte + k;
            if (window.error != 0) return NO_PICKUP;
        }
    }
}

void print_skipped(std::FILE* lines, std::uint64_t from, std::uint64_t to, const char* fault) {
    if (lines == nullptr) return;
    char text[64];
    char* at = deflate::put_position(text, from);
    *at++ = '-';
    at = deflate::put_position(at, to);
    std::fprintf(lines, "skipped %.*s %s\n", static_cast<int>(at - text), text, fault);
}

}  // namespace

RecoveryResult recover_stream(InputWindow& window, RecoveredOutput& out, std::FILE* lines) {
    RecoveryResult result{worker::DriveOutcome::finished, 0, 0, 0};
    std::uint64_t first = 0;
    for (;;) {
        // Before the first fault every byte is known, and only the blocks need telling.
        const bool picked_up = first != 0;
        start_phase(out, picked_up);
        std::uint64_t block_bit = first;
        std::uint64_t keep = first / 8;
        // Each block's statistics line as its record comes; the bit after a block is where
        // the next one starts.
        const auto take = [&](std::span<const std::uint8_t> bytes, bool) {
            const std::span<const ListRecord> taken = inflate::take_records(state);
            for (const ListRecord& record : taken) {
                if (record.kind == RecordKind::BLOCK) block_bit = record.position;
                if (record.kind != RecordKind::STATISTICS) continue;
                block_bit = record.position;
                const std::uint32_t* const v = record.value;
                deflate::print_statistics_line(lines, deflate::BlockSizes{v[0], v[1], v[2], v[3]});
            }
            keep = block_bit / 8;
            take_records(out, taken);
            return write_recovered(out, bytes);
        };
        const worker::DriveResult driven =
            decode_from(window, first, picked_up ? Listing::ITEMS : Listing::BLOCKS,
                        RECORD_CAPACITY, keep, take);
        if (driven.outcome != worker::DriveOutcome::finished) {
            result.outcome = driven.outcome;
            result.error = driven.error;
            return result;
        }
        const inflate::DecodeOutcome decoded = inflate::decoder_report(state).outcome;
        if (decoded.result == 0) return result;

        fail_block(out);
        const char* const fault = inflate::fault_text(decoded.result, decoded.invalid_symbol);
        // Not at the failing block itself, even when it failed only for a distance before the
        // start: decoded again with unknown history, damage in it would pass for known bytes.
        // A block that began before the bytes the window still holds is searched from there.
        const std::uint64_t pickup = find_pickup(window, std::max(block_bit + 1, 8 * window.start));
        if (window.error != 0) {
            result.outcome = worker::DriveOutcome::read_failed;
            result.error = window.error;
            return result;
        }
        const std::uint64_t to = pickup != NO_PICKUP ? pickup : 8 * window_end(window);
        print_skipped(lines, block_bit, to, fault);
        result.bits_skipped += to - block_bit;
        result.places_skipped += 1;
        if (pickup == NO_PICKUP) return result;
        first = pickup;
    }
}

}  // namespace recover
