// The decodings of one damaged stream: the evidence of damage met on the way, the pick-up
// inside a damaged block or the search for a later one, and the trials that decide both.
#include "recover/recovery_driver.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "blockstart/block_start_check.h"
#include "container/container_formats.h"
#include "container/container_head.h"
#include "deflate/alphabet.h"
#include "deflate/bit_position.h"
#include "deflate/statistics_line.h"
#include "inflate/decoder.h"
#include "recover/decoding.h"

namespace recover {

namespace {

// The look at block starts works in this memory; rawrecover is one thread.
blockstart::LookScratch look_scratch;

// The block after a pick-up block starts soundly once this many of its items decode.
constexpr std::uint32_t SOUND_ITEMS = 16;
// A final pick-up block ends at most this many bytes before the input does, past the
// container's trailer, or is followed by zeros to the input's end or by another container.
constexpr std::uint64_t TRAILER_ROOM = 16;
constexpr std::uint64_t ZERO_SLACK_LIMIT = 1 << 16;
// The search keeps at least this much input ahead of the bit it looks at.
constexpr std::uint64_t SEARCH_AHEAD = 1 << 16;
// After damage inside a block, the bits from the end of the damaged range where the first
// whole code may start: a length code, its extra bits, a distance code and its extra bits.
constexpr std::uint64_t LONGEST_ITEM_BITS = 15 + 5 + 15 + 13;
// How far past a pick-up at a block's start decoding must get before it counts as the
// stream's: well past a sector's worth of another stream's blocks.
constexpr std::uint64_t CONFIRM_BITS = 8 * 16384;
// Damage that decodes without a fault (another stream's bytes, noise) runs on for up to a
// sector, and a fault ends it: the blocks within this many bits before a fault are suspect.
constexpr std::uint64_t FAULT_REACH_BITS = 8 * 8192;
constexpr std::size_t RECENT_BLOCKS = 64;
// Items a trial decodes from each such bit to see the decodings fall into step.
constexpr std::uint32_t STEP_ITEMS = 1024;

// The coded offset just past the run of one value that starts at start.
std::uint64_t run_end(InputWindow& window, std::uint64_t start) {
    const std::uint8_t value = window_byte(window, start);
    std::uint64_t at = start;
    for (;;) {
        if (at >= window_end(window) && !extend_window(window, start, at + SEARCH_AHEAD)) return at;
        if (at >= window_end(window) || window_byte(window, at) != value) return at;
        ++at;
    }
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
            if (look.blocks > 2) return STOPPED;
            break;
        case RecordKind::STATISTICS:
            if (look.blocks == 1) {
                look.first_ended = true;
                look.first_end = record.position;
                if (look.first_final) return STOPPED;
            } else {
                look.second_ended = true;
                return STOPPED;
            }
            break;
        case RecordKind::LITERAL:
        case RecordKind::MATCH:
        case RecordKind::END_OF_BLOCK:
        case RecordKind::STORED:
            if (look.blocks == 2 && ++look.second_items >= SOUND_ITEMS) return STOPPED;
            break;
        default:
            break;
        }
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

// Whether a final block that ends in byte end_byte ends the stream where the input says it
// may: its trailer, then the input's end (within TRAILER_ROOM), zeros to the input's end, or
// another container.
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

// Whether decoding can pick up at bit p: a dynamic block that decodes through its end-of-block
// code, or a stored block whose bytes are there, followed by a block that starts soundly (for
// a stored one, a stored or dynamic block); or a final dynamic block that ends where the
// stream may. A fixed-code block never is one: noise decodes as fixed codes far too often.
// False also on a read error, which window then holds.
bool picks_up(InputWindow& window, std::uint64_t p, const StreamRequest& request) {
    TrialLook look{};
    std::uint64_t keep = p / 8;
    const Decoded decoded =
        decode_from(decoding_memory(), window, {p, nullptr, true}, Listing::ITEMS,
                    TRIAL_RECORD_CAPACITY, keep, [&look](std::span<const std::uint8_t>, bool) {
                        return look_at(look, inflate::take_records(decoder_state()));
                    });
    if (decoded.driven.outcome == worker::DriveOutcome::read_failed || !look.first_ended)
        return false;
    if (look.first_final)
        return look.first_type == deflate::DYNAMIC_BLOCK &&
               final_block_fits(window, keep, (look.first_end + 7) / 8, request);
    if (look.blocks < 2) return false;
    if (look.first_type == deflate::STORED_BLOCK && look.second_type == deflate::FIXED_BLOCK)
        return false;
    // The input may end inside the block after it, as in a cut file, once that block has begun.
    const bool cut = decoded.driven.outcome == worker::DriveOutcome::finished &&
                     decoded.report.outcome.result == inflate::ERR_INPUT_ENDED &&
                     look.second_items > 0;
    return look.second_ended || look.second_items >= SOUND_ITEMS || cut;
}

// The first bit from bit from on where decoding can pick up, or NONE when the input ends
// first, or in a container the next container starts (or a read fails: window then holds the
// error). end: where the search ended without one.
std::uint64_t find_pickup(InputWindow& window, std::uint64_t from, const StreamRequest& request,
                          std::uint64_t& end, std::uint64_t limit = NONE) {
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
            if (!blockstart::may_start_block(look_scratch, {at, available}, k)) continue;
            if (8 * byte + k >= limit) return NONE;
            if (picks_up(window, 8 * byte + k, request)) return 8 * byte + k;
            if (window.error != 0) return NONE;
        }
    }
}

// The code boundaries a trial passed inside the damaged block, in order.
struct StepTrial {
    bool sound;  // no fault before STEP_ITEMS items or the block's end
    std::uint32_t count;
    std::uint64_t boundaries[STEP_ITEMS];
};

StepTrial step_trial(InputWindow& window, const BlockCodes& codes, std::uint64_t bit) {
    StepTrial trial{false, 0, {}};
    bool block_ended = false;
    std::uint64_t keep = bit / 8;
    const Decoded decoded = decode_from(
        decoding_memory(), window, {bit, &codes, true}, Listing::ITEMS, TRIAL_RECORD_CAPACITY, keep,
        [&](std::span<const std::uint8_t>, bool) {
            for (const ListRecord& record : inflate::take_records(decoder_state())) {
                if (record.kind == RecordKind::STATISTICS) {
                    block_ended = true;
                    return STOPPED;
                }
                if (record.kind != RecordKind::LITERAL && record.kind != RecordKind::MATCH &&
                    record.kind != RecordKind::END_OF_BLOCK)
                    continue;
                trial.boundaries[trial.count++] = record.position;
                if (trial.count == STEP_ITEMS) return STOPPED;
            }
            return 0;
        });
    trial.sound = decoded.driven.outcome != worker::DriveOutcome::read_failed &&
                  (block_ended || trial.count == STEP_ITEMS);
    return trial;
}

// Where decoding falls back into step inside the damaged block after its damaged range ends
// at bit end: the decodings from each bit where the first whole code may start are tried, and
// the first code boundary that every one of them that decodes soundly passes is taken. The
// true decoding is among them, so it passes that boundary too, and from there the block
// decodes exactly. NONE when they do not meet within STEP_ITEMS items.
std::uint64_t step_point(InputWindow& window, const BlockCodes& codes, std::uint64_t end) {
    static StepTrial trials[LONGEST_ITEM_BITS + 1];
    std::size_t sound = 0;
    for (std::uint64_t bit = end; bit <= end + LONGEST_ITEM_BITS; ++bit) {
        trials[sound] = step_trial(window, codes, bit);
        if (window.error != 0) return NONE;
        if (trials[sound].sound) ++sound;
    }
    if (sound == 0) return NONE;
    // The first boundary of the first trial past the last candidate bit that all share.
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

// The bit after the end-of-block code of the block that decoding inside it from bit meets,
// NONE when it fails first.
std::uint64_t block_end_from(InputWindow& window, const BlockCodes& codes, std::uint64_t bit) {
    std::uint64_t end = NONE;
    std::uint64_t keep = bit / 8;
    decode_from(decoding_memory(), window, {bit, &codes, true}, Listing::BLOCKS,
                TRIAL_RECORD_CAPACITY, keep, [&](std::span<const std::uint8_t>, bool) {
                    for (const ListRecord& record : inflate::take_records(decoder_state())) {
                        if (record.kind != RecordKind::STATISTICS) continue;
                        end = record.position;
                        return STOPPED;
                    }
                    return 0;
                });
    return end;
}

// Whether the items from the first that met the run to the first past it decode as an
// encoder writes such a run: matches of the longest length.
bool run_is_sound(InputWindow& window, const BlockCodes& codes, std::uint64_t bit,
                  std::uint64_t run_start_bit, std::uint64_t run_end_bit) {
    bool sound = true;
    bool passed = false;
    // The item before the one in hand, judged once the one in hand shows where it ends.
    const ListRecord* previous = nullptr;
    ListRecord held{};
    std::uint64_t keep = bit / 8;
    decode_from(
        decoding_memory(), window, {bit, &codes, true}, Listing::ITEMS, TRIAL_RECORD_CAPACITY, keep,
        [&](std::span<const std::uint8_t>, bool) {
            for (const ListRecord& record : inflate::take_records(decoder_state())) {
                if (record.kind == RecordKind::BLOCK || record.kind == RecordKind::STATISTICS)
                    continue;
                if (previous != nullptr && record.position > run_start_bit &&
                    (previous->kind != RecordKind::MATCH ||
                     previous->value[0] != deflate::MATCH_LENGTH_MAX)) {
                    sound = false;
                    return STOPPED;
                }
                if (record.position >= run_end_bit) {
                    passed = true;
                    return STOPPED;
                }
                held = record;
                previous = &held;
            }
            return 0;
        });
    return sound && passed && window.error == 0;
}

// The bit of the file that coded bit is.
std::uint64_t file_bit(const InputWindow& window, std::uint64_t bit) {
    return 8 * file_offset_of(*window.source, bit / 8) + bit % 8;
}

void print_skipped(std::FILE* lines, const InputWindow& window, std::uint64_t from,
                   std::uint64_t to, const char* what, std::uint64_t count = 0, int value = -1) {
    if (lines == nullptr) return;
    char text[64];
    char* at = deflate::put_position(text, file_bit(window, from));
    *at++ = '-';
    at = deflate::put_position(at, file_bit(window, to));
    std::fprintf(lines, "skipped %.*s %s", static_cast<int>(at - text), text, what);
    if (value >= 0)
        std::fprintf(lines, " %llu bytes of %02X", static_cast<unsigned long long>(count), value);
    std::fputc('\n', lines);
}

void print_cut(std::FILE* lines, const InputWindow& window, std::uint64_t at) {
    if (lines == nullptr) return;
    char text[32];
    char* const end = deflate::put_position(text, file_bit(window, at));
    std::fprintf(lines, "cut %.*s input ends\n", static_cast<int>(end - text), text);
}

// Damage met while decoding: where, and what it is.
enum class Met : std::uint8_t { nothing, run, bad_chunk, parse };

// The next place where the decoding in hand must stop to look: a run's start or an image
// data chunk that failed its CRC, at or after from; NONE for none. The window is read ahead
// to the end of each chunk it names, so that its CRC is known.
struct Watch {
    std::uint64_t bit;  // where the place begins
    std::uint64_t end;  // bit where it ends (a chunk's), or NONE (a run's, found when met)
    Met kind;
};

// Only bytes the window holds are looked at, and it is not moved: a decoder may be running
// on them. Where the look ends, a watch of kind nothing says to look again.
Watch next_watch(const InputWindow& window, std::uint64_t from_byte, const StreamRequest& request) {
    from_byte = std::max(from_byte, window.start);
    if (request.chunks_tell_damage) {
        const CodedSource& source = *window.source;
        const std::size_t kept =
            static_cast<std::size_t>(std::min<std::uint64_t>(source.chunk_count, MAX_CHUNK_PLACES));
        // The chunk whose data are still being read has no verdict yet.
        const std::size_t judged = source.chunk_left > 0 && kept > 0 ? kept - 1 : kept;
        for (std::size_t i = 0; i < judged; ++i) {
            const ChunkPlace& chunk = source.chunks[i];
            const std::uint64_t end = chunk.coded_start + chunk.length;
            if (end <= from_byte || chunk.crc_matches) continue;
            return {8 * std::max(chunk.coded_start, from_byte), 8 * end, Met::bad_chunk};
        }
        const std::uint64_t unjudged =
            judged < kept ? source.chunks[judged].coded_start : source.coded_read;
        return {8 * std::max(unjudged, from_byte + 1), NONE, Met::nothing};
    }
    const std::uint64_t end = window_end(window);
    std::uint64_t length = 0;
    for (std::uint64_t at = from_byte; at < end; ++at) {
        length = at > from_byte && window_byte(window, at) == window_byte(window, at - 1)
                     ? length + 1
                     : 1;
        if (length == RUN_BYTES) return {8 * (at + 1 - RUN_BYTES), NONE, Met::run};
    }
    // No run before the window's end: look again from where one may still begin.
    const std::uint64_t again = end > from_byte + RUN_BYTES ? end - RUN_BYTES : from_byte + 1;
    return {8 * again, NONE, Met::nothing};
}

// The last bytes decoded, as the decoder made them (before any fill byte), for a decoder
// started afresh where another stopped: its history.
struct RecentBytes {
    std::uint64_t first;  // the output offset where the decoding in hand began
    std::uint64_t count;  // the output offset after the last byte taken
    std::uint8_t ring[2 * deflate::LARGEST_DISTANCE];
};

void keep_recent(RecentBytes& recent, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t MASK = sizeof recent.ring - 1;
    for (const std::uint8_t byte : bytes)
        recent.ring[recent.count++ & MASK] = byte;
}

// The last LARGEST_DISTANCE bytes (fewer at the start) in order, into history.
std::span<const std::uint8_t> recent_history(const RecentBytes& recent, std::uint8_t* history) {
    constexpr std::size_t MASK = sizeof recent.ring - 1;
    const std::uint64_t count =
        std::min<std::uint64_t>(recent.count - recent.first, deflate::LARGEST_DISTANCE);
    for (std::uint64_t k = 0; k < count; ++k)
        history[k] = recent.ring[(recent.count - count + k) & MASK];
    return {history, static_cast<std::size_t>(count)};
}

}  // namespace

RecoveryResult recover_stream(InputWindow& window, RecoveredOutput& out, std::FILE* lines,
                              const StreamRequest& request) {
    RecoveryResult result{worker::DriveOutcome::finished, 0, 0, 0, false, 0, false, 0};
    static BlockCodes codes;    // of the block in hand
    static BlockCodes resumed;  // of the block a pick-up inside it goes on with
    static RecentBytes recent;
    static std::uint8_t history[deflate::LARGEST_DISTANCE];
    Start start{request.first_bit, nullptr, false};
    // The same decoding, started afresh where it stopped (after a run that an encoder wrote),
    // with its history; and where it looks for damage from.
    bool continuing = false;
    std::uint64_t watch_from = start.bit / 8;
    // After a pick-up, decoding is not yet known to be the stream's: inside a damaged block,
    // until the block and a dynamic or stored one after it have ended; at a block's start,
    // until CONFIRM_BITS later (a block of another stream written over this one's bytes
    // decodes soundly until that stream's bytes end). Where decoding began, in the output,
    // and where a later pick-up is searched from if damage comes first.
    std::uint64_t unconfirmed_from = NONE;
    std::uint64_t damage_end = 0;
    std::uint32_t blocks_since_pickup = 0;
    std::uint64_t confirm_bit = NONE;  // NONE: inside a block
    std::uint64_t block_bit = start.bit;
    // The last blocks begun: where each starts, in coded bits and in the output.
    struct RecentBlock {
        std::uint64_t bit;
        std::uint64_t out;
    };
    static RecentBlock recent_blocks[RECENT_BLOCKS];
    std::uint64_t block_count = 0;
    std::uint64_t skipped_until = 0;  // the end of the last place skipped
    std::size_t chunks_counted = 0;   // a PNG's chunks up to the last failed one met
    for (;;) {
        if (continuing) {
            continue_phase(out);
        } else {
            start_phase(out, start.bit != request.first_bit);
            recent.first = recent.count = out.written;
            block_bit = start.bit;
        }
        std::uint64_t keep = block_bit / 8;
        // Whether the block in hand's codes are known: its first item was read.
        bool codes_known = start.codes != nullptr;
        if (start.codes != nullptr) codes = *start.codes;
        Watch watch = next_watch(window, watch_from, request);
        // Where the decoding stopped, when it met damage: the item that spans its first bit.
        Met met = Met::nothing;
        std::uint64_t met_bit = 0;
        bool spanned = false;  // the item before the one that met damage is damaged too
        std::uint64_t previous_item_bit = NONE;
        MatchStop stop;
        bool met_with_codes = false;
        const auto take = [&](std::span<const std::uint8_t> bytes, bool) {
            const std::span<const ListRecord> taken = inflate::take_records(decoder_state());
            // The output offset in the decoding of the item in hand, and of bytes[0].
            std::uint64_t at = out.tracked;
            const std::uint64_t base = out.written - out.phase_start;
            // A byte of this decoding's output by offset, where it is still held; -1 where not.
            // The records before the one in hand are taken already, so that what is known of
            // their bytes is known here.
            const auto value_at = [&](std::uint64_t offset) -> int {
                if (!byte_known(out, out.phase_start + offset)) return -1;
                if (offset >= base) return offset - base < bytes.size() ? bytes[offset - base] : -1;
                const std::uint64_t absolute = out.phase_start + offset;
                if (recent.count - absolute > sizeof recent.ring) return -1;
                return recent.ring[absolute % sizeof recent.ring];
            };
            std::size_t used = 0;
            // The output the records account for before the last one taken: where damage met
            // at an item stops the bytes, the item before it may span the damage's start too.
            std::uint64_t before_previous = out.tracked;
            for (; used < taken.size() && met == Met::nothing; ++used) {
                const ListRecord& record = taken[used];
                if (used > 0) {
                    before_previous = out.tracked;
                    take_records(out, taken.subspan(used - 1, 1));
                }
                switch (record.kind) {
                case RecordKind::BLOCK:
                    block_bit = record.position;
                    codes_known = take_codes(codes, record);
                    recent_blocks[block_count++ % RECENT_BLOCKS] = {record.position,
                                                                    out.phase_start + at};
                    break;
                case RecordKind::LITLEN_LENGTHS:
                case RecordKind::DISTANCE_LENGTHS:
                    codes_known = take_codes(codes, record);
                    break;
                case RecordKind::STATISTICS: {
                    block_bit = record.position;
                    const std::uint32_t* const v = record.value;
                    deflate::print_statistics_line(lines,
                                                   deflate::BlockSizes{v[0], v[1], v[2], v[3]});
                    // In step once a block after the pick-up's own has ended that noise
                    // does not make: a dynamic or stored one, as a pick-up point must be.
                    if (unconfirmed_from != NONE &&
                        (confirm_bit == NONE
                             ? ++blocks_since_pickup >= 2 && v[0] != deflate::FIXED_BLOCK
                             : record.position >= confirm_bit))
                        unconfirmed_from = NONE;
                    break;
                }
                case RecordKind::LITERAL:
                case RecordKind::MATCH:
                    // Stopped before the item that may span the place's first bit.
                    while (record.position + LONGEST_ITEM_BITS >= watch.bit) {
                        if (watch.kind == Met::nothing) {
                            const Watch next = next_watch(window, watch.bit / 8, request);
                            // Nothing more held yet. A chunk judged since may fail from
                            // the very bit where the last look ended: that is damage met.
                            if (next.kind == Met::nothing && next.bit == watch.bit) break;
                            watch = next;
                            continue;
                        }
                        // A run that began before this block (in a stored block's bytes, or
                        // before a pick-up) is not this block's damage.
                        if (watch.kind == Met::run && watch.bit < block_bit) {
                            watch = next_watch(window, run_end(window, watch.bit / 8), request);
                            continue;
                        }
                        // Damage before the block's codes were read may lie in its header;
                        // the item before this one spans the place's first bit where this
                        // one starts past it.
                        met = watch.kind;
                        met_with_codes = codes_known;
                        spanned =
                            codes_known && record.position > watch.bit && previous_item_bit != NONE;
                        met_bit = !codes_known ? block_bit
                                  : spanned    ? previous_item_bit
                                               : record.position;
                        break;
                    }
                    if (met != Met::nothing) {
                        --used;  // this item's bytes are not taken
                        break;
                    }
                    // Judged where every byte is known; not in a PNG, whose chunks' CRCs tell
                    // damage exactly.
                    if (!request.chunks_tell_damage && result.parse_judged) {
                        const MatchStop before_item = stop;
                        const Parse parse = parse_breaks(stop, record, at, value_at);
                        if (parse == Parse::sound) ++result.sound_matches;
                        if (parse == Parse::broken && result.sound_matches < SOUND_MATCHES_TO_TRUST)
                            result.parse_judged = false;
                        if (parse == Parse::broken && result.parse_judged) {
                            met = Met::parse;
                            met_bit = before_item.bit;
                            spanned = true;
                            --used;
                            break;
                        }
                    } else {
                        stop = {};
                        at += record.kind == RecordKind::MATCH ? record.value[0] : 1;
                    }
                    previous_item_bit = record.position;
                    break;
                case RecordKind::STORED:
                    stop = {};
                    at += record.value[0];
                    break;
                default:
                    break;
                }
            }
            keep = (met == Met::nothing ? block_bit : std::min(block_bit, met_bit)) / 8;
            // The last record taken, where no damage stopped the loop before it.
            if (met == Met::nothing && used > 0) take_records(out, taken.subspan(used - 1, 1));
            if (met == Met::nothing) {
                keep_recent(recent, bytes);
                return write_recovered(out, bytes);
            }
            // Only the bytes of the items before the one that met the damage, and not those of
            // the one before it where that spans the damage's start.
            const std::uint64_t through = spanned ? before_previous : out.tracked;
            const std::uint64_t made = through - std::min(through, out.written - out.phase_start);
            const auto before =
                static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), made));
            keep_recent(recent, bytes.first(before));
            if (const int error = write_recovered(out, bytes.first(before)); error != 0)
                return error;
            return STOPPED;
        };
        const Decoded decoded = decode_from(decoding_memory(), window, start, Listing::ITEMS,
                                            RECORD_CAPACITY, keep, take);
        continuing = false;
        if (decoded.driven.outcome == worker::DriveOutcome::read_failed ||
            (decoded.driven.outcome == worker::DriveOutcome::write_failed &&
             decoded.driven.error != STOPPED)) {
            result.outcome = decoded.driven.outcome;
            result.error = decoded.driven.error;
            return result;
        }
        if (window.error != 0) break;

        std::uint64_t damage_from = 0;
        std::uint64_t resume_from = NONE;  // the bit after the damaged range, where known
        const char* what = nullptr;
        std::uint64_t run_bytes = 0;
        int run_value = -1;
        if (met == Met::parse) {
            // Damage lies before the match, anywhere: the bytes it changed may have been
            // copied on and on before one of the copies broke the parse. Nothing this decoding
            // made is known.
            fail_block(out);
            mark_suspect(out, out.phase_start);
            if (result.places_skipped == 0)
                result.first_fault_bit = result.first_fault_noticed = met_bit;
            what = "a match stops where its source goes on";
            damage_from = block_bit;
        } else if (met != Met::nothing) {
            damage_from = met_bit;
            if (met == Met::bad_chunk) {
                resume_from = watch.end;
                what = "image data chunk CRC fails";
                // Every failed chunk from here to the end of this one: a chunk whose head
                // was lost counts as one at the place where the chunks broke off.
                const CodedSource& source = *window.source;
                const std::size_t kept = static_cast<std::size_t>(
                    std::min<std::uint64_t>(source.chunk_count, MAX_CHUNK_PLACES));
                for (; chunks_counted < kept &&
                       8 * source.chunks[chunks_counted].coded_start <= watch.end;
                     ++chunks_counted)
                    if (!source.chunks[chunks_counted].crc_matches) ++result.chunks_met;
            } else {
                const std::uint64_t end = run_end(window, watch.bit / 8);
                if (window.error != 0) break;
                resume_from = 8 * end;
                run_bytes = end - watch.bit / 8;
                run_value = window_byte(window, watch.bit / 8);
                what = "a run of";
                if (met_with_codes &&
                    run_is_sound(window, codes, met_bit, watch.bit, resume_from)) {
                    // An encoder's run: the same decoding goes on from the item that met it,
                    // with the history it had.
                    resumed = codes;
                    start = {met_bit, &resumed, start.history_unknown,
                             recent_history(recent, history), out.written - out.phase_start};
                    continuing = true;
                    watch_from = end;
                    continue;
                }
                if (window.error != 0) break;
            }
            // The damaged block's bytes before the damage are known: nothing speaks against
            // them. Without its codes, the block before it may have ended where damage made it.
            if (!met_with_codes) fail_block(out);
        } else {
            const inflate::DecodeOutcome outcome = decoded.report.outcome;
            // After a pick-up, a final block must end where the stream may: else what decoded
            // since is another stream's, or damage's.
            const bool fits =
                outcome.result == 0 &&
                (unconfirmed_from == NONE ||
                 final_block_fits(window, block_bit / 8, (block_bit + 7) / 8, request));
            if (fits) {
                result.ended = true;
                result.end_bit = block_bit;
                return result;
            }
            if (outcome.result == inflate::ERR_INPUT_ENDED && unconfirmed_from == NONE) {
                // A cut: what decoded before the input's end is the stream's.
                result.cut = true;
                print_cut(lines, window, 8 * window_end(window));
                return result;
            }
            if (window.error != 0) break;
            fail_block(out);
            // Damage that decodes without a fault may have gone on for a sector before one:
            // the blocks that lie within FAULT_REACH_BITS before the fault are suspect too.
            const std::uint64_t fault = decoded.report.fault_position;
            const std::uint64_t reach = fault > FAULT_REACH_BITS ? fault - FAULT_REACH_BITS : 0;
            for (std::uint64_t k = block_count; k > 0 && block_count - k < RECENT_BLOCKS; --k) {
                const RecentBlock& block = recent_blocks[(k - 1) % RECENT_BLOCKS];
                if (block.out < out.phase_start) break;
                mark_suspect(out, block.out);
                if (block.bit <= reach) break;
            }
            if (result.places_skipped == 0) {
                result.first_fault_bit = decoded.report.fault_position;
                // The bits the decoder had fetched and not used lie after the place.
                result.first_fault_noticed = decoded.read_to_bit;
                result.first_fault_result = outcome.result;
            }
            what = outcome.result == 0
                       ? "a final block where the stream goes on"
                       : inflate::fault_text(outcome.result, outcome.invalid_symbol);
            damage_from = block_bit;
        }
        if (unconfirmed_from != NONE) {
            // Decoding after a pick-up inside a block met damage before it was seen to be in
            // step: what it made is suspect, and a later block is searched from the end of the
            // damage that it followed.
            mark_suspect(out, unconfirmed_from);
            damage_from = std::min(damage_from, damage_end);
            if (resume_from == NONE || met == Met::nothing || met == Met::parse)
                resume_from = damage_end;
            unconfirmed_from = NONE;
        }
        std::uint64_t pickup = NONE;
        std::uint64_t search_end = 8 * window_end(window);
        bool inside = false;
        if ((met == Met::run || met == Met::bad_chunk) && met_with_codes &&
            codes.type != deflate::STORED_BLOCK) {
            pickup = step_point(window, codes, resume_from);
            inside = pickup != NONE;
            if (window.error != 0) break;
            // The damage may have taken the block's end and the next block's header, and the
            // codes decode the blocks after it nearly right: where a block starts before the
            // block in hand would end from there, the damage took its end, and decoding picks
            // up at that block.
            if (inside) {
                const std::uint64_t block_end = block_end_from(window, codes, pickup);
                std::uint64_t ignored = 0;
                const std::uint64_t later = find_pickup(window, resume_from, request, ignored,
                                                        block_end == NONE ? pickup + 1 : block_end);
                if (window.error != 0) break;
                if (later != NONE || block_end == NONE) {
                    pickup = later;
                    inside = false;
                }
            }
        }
        if (pickup == NONE) {
            // Not at the failing block itself, even when it failed only for a distance before
            // the start: decoded again with unknown history, damage in it would pass for known
            // bytes. A block that began before the bytes the window still holds is searched
            // from there.
            const std::uint64_t from = resume_from != NONE ? resume_from : block_bit + 1;
            pickup = find_pickup(window, std::max(from, 8 * window.start), request, search_end);
            if (window.error != 0) break;
        }
        const std::uint64_t to = pickup != NONE ? pickup : search_end;
        print_skipped(lines, window, damage_from, to, what, run_bytes, run_value);
        // A place that begins inside the one before (a pick-up not in step) counts its bits once.
        result.bits_skipped += to - std::min(to, std::max(damage_from, skipped_until));
        skipped_until = std::max(skipped_until, to);
        result.places_skipped += 1;
        if (pickup == NONE) return result;
        watch_from = pickup / 8;
        if (request.first_gap != NO_GAP && result.places_skipped == 1) {
            // The gap's length is known: the output lines up with the stream's data, and the
            // bytes before the gap stay within reach of the matches after it.
            if (const int error = fill_gap(out, request.first_gap); error != 0) {
                result.outcome = worker::DriveOutcome::write_failed;
                result.error = error;
                return result;
            }
            static const std::uint8_t fill[deflate::LARGEST_DISTANCE] = {};
            for (std::uint64_t left = request.first_gap; left > 0;) {
                const auto size =
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof fill));
                keep_recent(recent, std::span(fill, size));
                left -= size;
            }
            if (inside) resumed = codes;
            start = {pickup, inside ? &resumed : nullptr, start.history_unknown,
                     recent_history(recent, history), out.tracked};
            continuing = true;
        } else if (inside) {
            resumed = codes;
            start = {pickup, &resumed, true};
        } else {
            start = {pickup, nullptr, true};
        }
        unconfirmed_from = out.written;
        damage_end = inside ? resume_from : pickup + 1;
        blocks_since_pickup = 0;
        confirm_bit = inside ? NONE : pickup + CONFIRM_BITS;
    }
    result.outcome = worker::DriveOutcome::read_failed;
    result.error = window.error;
    return result;
}

namespace {

// The statistics of an intact stream's blocks, printed once the stream is known to be intact.
constexpr std::size_t MAX_INTACT_BLOCKS = std::size_t{1} << 20;
deflate::BlockSizes intact_blocks[MAX_INTACT_BLOCKS];
std::size_t intact_block_count;

}  // namespace

IntactResult decode_intact(InputWindow& window, RecoveredOutput& out,
                           const StreamRequest& request) {
    IntactResult result{worker::DriveOutcome::finished, 0, false, 0};
    intact_block_count = 0;
    start_phase(out, false);
    std::uint64_t end_bit = request.first_bit;
    bool full = false;
    // The window keeps nothing behind the bytes in hand: nothing looks back.
    std::uint64_t keep = NONE;
    const auto take = [&](std::span<const std::uint8_t> bytes, bool) {
        for (const ListRecord& record : inflate::take_records(decoder_state())) {
            if (record.kind != RecordKind::STATISTICS) continue;
            end_bit = record.position;
            if (intact_block_count == MAX_INTACT_BLOCKS) {
                full = true;
                continue;
            }
            const std::uint32_t* const v = record.value;
            intact_blocks[intact_block_count++] = deflate::BlockSizes{v[0], v[1], v[2], v[3]};
        }
        return write_recovered(out, bytes);
    };
    const Decoded decoded =
        decode_from(decoding_memory(), window, {request.first_bit, nullptr, false}, Listing::BLOCKS,
                    RECORD_CAPACITY, keep, take);
    result.outcome = decoded.driven.outcome;
    result.error = decoded.driven.error;
    result.intact = decoded.driven.outcome == worker::DriveOutcome::finished && !full &&
                    decoded.report.outcome.result == 0;
    result.end_bit = end_bit;
    return result;
}

void print_intact_lines(std::FILE* lines) {
    for (std::size_t i = 0; i < intact_block_count; ++i)
        deflate::print_statistics_line(lines, intact_blocks[i]);
}

}  // namespace recover
