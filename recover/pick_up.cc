// The search for a pick-up point at a later block, and the step trials inside the damaged one.
#include "recover/pick_up.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "blockstart/block_start_check.h"
#include "container/container_formats.h"
#include "container/container_head.h"
#include "recover/evidence.h"

namespace recover {

namespace {

using inflate::Overloaded;

// The block after a pick-up block starts soundly once this many of its items decode.
constexpr std::uint32_t SOUND_ITEMS = 16;
// A final pick-up block ends at most this many bytes before the input does, past the
// container's trailer, or is followed by zeros to the input's end or by another container.
constexpr std::uint64_t TRAILER_ROOM = 16;
constexpr std::uint64_t ZERO_SLACK_LIMIT = 1 << 16;

// What a trial decoding saw of the blocks from a bit where decoding may pick up.
struct TrialBlocks {
    std::uint32_t blocks;
    std::uint32_t first_type;
    bool first_final;
    bool first_ended;
    std::uint64_t first_end;  // the bit after the first block
    std::uint32_t second_type;
    std::uint32_t second_items;
    bool second_ended;
};

// Takes a trial's records; STOPPED once they settle it.
int take_trial_records(TrialBlocks& seen, std::span<const ListRecord> records) {
    const auto item = [&seen] {
        return seen.blocks == 2 && ++seen.second_items >= SOUND_ITEMS ? STOPPED : 0;
    };
    for (const ListRecord& record : records) {
        const int stop = inflate::visit_record(
            record,
            Overloaded{[&](const inflate::BlockRecord& block) {
                           if (++seen.blocks == 1) {
                               seen.first_type = block.type;
                               seen.first_final = block.final;
                           } else {
                               seen.second_type = block.type;
                           }
                           return seen.blocks > 2 ? STOPPED : 0;
                       },
                       [&](const inflate::StatisticsRecord& statistics) {
                           if (seen.blocks != 1) {
                               seen.second_ended = true;
                               return STOPPED;
                           }
                           seen.first_ended = true;
                           seen.first_end = statistics.position;
                           return seen.first_final ? STOPPED : 0;
                       },
                       [&](const inflate::LiteralRecord&) { return item(); },
                       [&](const inflate::MatchRecord&) { return item(); },
                       [&](const inflate::EndOfBlockRecord&) { return item(); },
                       [&](const inflate::StoredRecord&) { return item(); }},
            0);
        if (stop != 0) return stop;
    }
    return 0;
}

// Whether a gzip member, a zip entry or a PNG file starts at coded offset at, which the window
// holds: another container follows the stream there.
bool container_follows(const InputWindow& window, std::uint64_t at) {
    if (at >= window_end(window)) return false;
    const std::uint8_t* const bytes = window.bytes + (at - window.start);
    if (bytes[0] != container::GZIP_ID1 && bytes[0] != container::ZIP_SIGNATURE[0] &&
        bytes[0] != container::PNG_SIGNATURE[0])
        return false;
    const std::optional<container::ContainerHead> head =
        container::read_container_head({bytes, static_cast<std::size_t>(window_end(window) - at)});
    return head && head->kind != container::ContainerKind::rfc1950;
}

// Whether decoding can pick up at bit p: a dynamic block that decodes through its end-of-block
// code, or a stored block whose bytes are there, followed by a block that starts soundly (for
// a stored one, a stored or dynamic block); or a final dynamic block that ends where the
// stream may. A fixed-code block never is one: noise decodes as fixed codes far too often.
// False also on a read error, which window then holds.
bool picks_up(RecoveryMemory& memory, std::uint64_t p, const StreamRequest& request) {
    TrialBlocks seen{};
    std::uint64_t keep = p / 8;
    const Decoded decoded = decode_from(
        memory.decoding, memory.window, {p, nullptr, true}, Listing::ITEMS, TRIAL_RECORD_CAPACITY,
        keep, [&](std::span<const std::uint8_t>, bool) {
            return take_trial_records(seen, inflate::take_records(memory.decoding.state));
        });
    if (decoded.driven.outcome == worker::DriveOutcome::read_failed || !seen.first_ended)
        return false;
    if (seen.first_final)
        return seen.first_type == deflate::DYNAMIC_BLOCK &&
               final_block_fits(memory.window, keep, (seen.first_end + 7) / 8, request);
    if (seen.blocks < 2) return false;
    if (seen.first_type == deflate::STORED_BLOCK && seen.second_type == deflate::FIXED_BLOCK)
        return false;
    // The input may end inside the block after it, as in a cut file, once that block has begun.
    const bool cut = decoded.driven.outcome == worker::DriveOutcome::finished &&
                     decoded.report.outcome.result == inflate::ERR_INPUT_ENDED &&
                     seen.second_items > 0;
    return seen.second_ended || seen.second_items >= SOUND_ITEMS || cut;
}

// The code boundaries a step trial from bit passes inside the block whose codes are given.
StepTrial step_trial(RecoveryMemory& memory, const BlockCodes& codes, std::uint64_t bit) {
    StepTrial trial{false, 0, {}};
    bool block_ended = false;
    std::uint64_t keep = bit / 8;
    const Decoded decoded = decode_from(
        memory.decoding, memory.window, {bit, &codes, true}, Listing::ITEMS, TRIAL_RECORD_CAPACITY,
        keep, [&](std::span<const std::uint8_t>, bool) {
            const auto boundary = [&trial](std::uint64_t position) {
                trial.boundaries[trial.count++] = position;
                return trial.count == STEP_ITEMS ? STOPPED : 0;
            };
            for (const ListRecord& record : inflate::take_records(memory.decoding.state)) {
                const int stop = inflate::visit_record(
                    record,
                    Overloaded{
                        [&](const inflate::StatisticsRecord&) {
                            block_ended = true;
                            return STOPPED;
                        },
                        [&](const inflate::LiteralRecord& literal) {
                            return boundary(literal.position);
                        },
                        [&](const inflate::MatchRecord& match) { return boundary(match.position); },
                        [&](const inflate::EndOfBlockRecord& end) {
                            return boundary(end.position);
                        }},
                    0);
                if (stop != 0) return stop;
            }
            return 0;
        });
    trial.sound = decoded.driven.outcome != worker::DriveOutcome::read_failed &&
                  (block_ended || trial.count == STEP_ITEMS);
    return trial;
}

}  // namespace

bool final_block_fits(InputWindow& window, std::uint64_t keep, std::uint64_t end_byte,
                      const StreamRequest& request) {
    const std::uint64_t after = end_byte + request.trailer_size;
    if (!extend_window(window, keep, after + ZERO_SLACK_LIMIT + 1)) return false;
    if (window.ended && window_end(window) <= after + TRAILER_ROOM) return true;
    if (request.bytes_end_with_stream) return false;
    if (container_follows(window, after)) return true;
    if (!window.ended || window_end(window) > after + ZERO_SLACK_LIMIT) return false;
    for (std::uint64_t at = after; at < window_end(window); ++at)
        if (window_byte(window, at) != 0) return false;
    return true;
}

std::uint64_t find_pick_up(RecoveryMemory& memory, std::uint64_t from, const StreamRequest& request,
                           std::uint64_t& end, std::uint64_t limit) {
    InputWindow& window = memory.window;
    for (std::uint64_t byte = from / 8;; ++byte) {
        end = 8 * byte;
        if (end >= limit) return NONE;
        if (window_end(window) < byte + SEARCH_AHEAD && !window.ended &&
            !extend_window(window, byte, byte + 2 * SEARCH_AHEAD))
            return NONE;
        if (byte >= window_end(window)) return NONE;
        // A stream's blocks end before the next container's head.
        if (request.in_container && container_follows(window, byte)) return NONE;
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
            if (!blockstart::may_start_block(memory.look, {at, available}, k)) continue;
            if (8 * byte + k >= limit) return NONE;
            if (picks_up(memory, 8 * byte + k, request)) return 8 * byte + k;
            if (window.error != 0) return NONE;
        }
    }
}

std::uint64_t step_point(RecoveryMemory& memory, const BlockCodes& codes, std::uint64_t end) {
    StepTrial* const trials = memory.damage.trials;
    std::size_t sound = 0;
    for (std::uint64_t bit = end; bit <= end + LONGEST_ITEM_BITS; ++bit) {
        trials[sound] = step_trial(memory, codes, bit);
        if (memory.window.error != 0) return NONE;
        if (trials[sound].sound) ++sound;
    }
    if (sound == 0) return NONE;
    // The first boundary of the first trial past the last bit a trial started at that all
    // share.
    for (std::uint32_t i = 0; i < trials[0].count; ++i) {
        const std::uint64_t boundary = trials[0].boundaries[i];
        if (boundary <= end + LONGEST_ITEM_BITS) continue;
        bool shared = true;
        for (std::size_t t = 1; t < sound && shared; ++t)
            shared = std::binary_search(trials[t].boundaries,
                                        trials[t].boundaries + trials[t].count, boundary);
        if (shared) return boundary;
    }
    return NONE;
}

std::uint64_t block_end_from(RecoveryMemory& memory, const BlockCodes& codes, std::uint64_t bit) {
    std::uint64_t end = NONE;
    std::uint64_t keep = bit / 8;
    decode_from(memory.decoding, memory.window, {bit, &codes, true}, Listing::BLOCKS,
                TRIAL_RECORD_CAPACITY, keep, [&](std::span<const std::uint8_t>, bool) {
                    for (const ListRecord& record : inflate::take_records(memory.decoding.state)) {
                        const int stop = inflate::visit_record(
                            record,
                            [&](const inflate::StatisticsRecord& statistics) {
                                end = statistics.position;
                                return STOPPED;
                            },
                            0);
                        if (stop != 0) return stop;
                    }
                    return 0;
                });
    return end;
}

}  // namespace recover
