// The decoder as rawrecover runs it: from any bit of the coded bytes that a window holds, at a
// block's start or inside a block with its codes, with the history before it given or not
// known. Its state and buffers lie in a record the caller owns (DecodingMemory).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

#include "deflate/alphabet.h"
#include "inflate/decoder.h"
#include "recover/input_window.h"

namespace recover {

using inflate::Listing;
using inflate::ListRecord;
using inflate::RecordKind;

// Records handed over at a time while decoding, and in a trial, where few settle it.
inline constexpr std::uint32_t RECORD_CAPACITY = 4096;
inline constexpr std::uint32_t TRIAL_RECORD_CAPACITY = 64;
inline constexpr std::uint64_t NONE = std::numeric_limits<std::uint64_t>::max();
// What a take returns to stop the driver loop: a trial that has seen enough, or a decoding
// that reached evidence of damage.
inline constexpr int STOPPED = -1;

struct DecodingMemory {
    inflate::DecoderState state;
    std::uint8_t output[worker::BUFFER_SIZE];
    ListRecord records[RECORD_CAPACITY];
};

// The codes of a block, as its records gave them, for a decoding started inside it.
struct BlockCodes {
    std::uint32_t type;
    bool final;
    std::uint16_t litlen[deflate::LITLEN_SYMBOLS];
    std::uint32_t litlen_count;
    std::uint16_t distance[deflate::DISTANCE_SYMBOLS];
    std::uint32_t distance_count;
};

// Takes what a block's records give of its codes: its type at its BLOCK record, then its
// lengths. True once the codes are complete (at BLOCK for a fixed-code block, at the distance
// lengths for a dynamic one).
inline bool take_codes(BlockCodes& codes, const ListRecord& record) {
    return inflate::visit_record(
        record,
        inflate::Overloaded{[&](const inflate::BlockRecord& block) {
                                codes.type = block.type;
                                codes.final = block.final;
                                codes.litlen_count = codes.distance_count = 0;
                                return codes.type == deflate::FIXED_BLOCK;
                            },
                            [&](const inflate::LengthsRecord& lengths) {
                                if (lengths.kind == RecordKind::LITLEN_LENGTHS) {
                                    codes.litlen_count = lengths.count;
                                    std::copy_n(lengths.lengths, lengths.count, codes.litlen);
                                    return false;
                                }
                                if (lengths.kind != RecordKind::DISTANCE_LENGTHS) return false;
                                codes.distance_count = lengths.count;
                                std::copy_n(lengths.lengths, lengths.count, codes.distance);
                                return true;
                            }},
        false);
}

// Where decoding starts: at a block's start with the history before it unknown (or none, at
// the stream's start), or inside a block with its codes.
struct Start {
    std::uint64_t bit;
    const BlockCodes* codes;  // null: at a block's start
    bool history_unknown;
    // For a decoding started afresh where another stopped: what that one had made, its last
    // bytes among them.
    std::span<const std::uint8_t> history = {};
    std::uint64_t bytes_before = 0;
};

// The last bytes decoded, as the decoder made them (before any fill byte), for a decoder
// started afresh where another stopped: its given history.
struct RecentBytes {
    std::uint64_t first;  // the output offset where the decoding in hand began
    std::uint64_t count;  // the output offset after the last byte taken
    std::uint8_t ring[2 * deflate::LARGEST_DISTANCE];
};

// Takes the bytes decoded next; count zeros for keep_zeros.
void keep_recent(RecentBytes& recent, std::span<const std::uint8_t> bytes);
void keep_zeros(RecentBytes& recent, std::uint64_t count);

// The last LARGEST_DISTANCE bytes (fewer at the start) in order, into history.
std::span<const std::uint8_t> recent_history(const RecentBytes& recent, std::uint8_t* history);

// How a decoding ended: the driver loop's outcome, the decoder's report, and the coded bit up
// to which the decoder had read (the bits it fetched and did not use lie after it).
struct Decoded {
    worker::DriveResult driven;
    inflate::DecoderReport report;
    std::uint64_t read_to_bit;
};

// Runs the decoder in memory from start, fed from the window, until it is done or take stops
// it. keep: the coded offset the window must hold on to; take may move it on as it goes.
template <typename Take>
Decoded decode_from(DecodingMemory& memory, InputWindow& window, const Start& start, Listing level,
                    std::uint32_t record_capacity, std::uint64_t& keep, Take&& take) {
    std::uint64_t feed = start.bit / 8;
    inflate::ResumeBlock resume{};
    if (start.codes != nullptr) {
        resume.type = start.codes->type;
        resume.final = start.codes->final;
        resume.litlen_lengths = std::span(start.codes->litlen, start.codes->litlen_count);
        resume.distance_lengths = std::span(start.codes->distance, start.codes->distance_count);
    }
    // Strict, also while decoding: a distance before the start or a stored length whose
    // complement fails is damage, and the sooner damage shows the less of it is kept. Every
    // position the records give counts from the first coded byte.
    inflate::start_decoder(memory.state, memory.output,
                           {.level = level,
                            .strict = true,
                            .first_bit = static_cast<std::uint32_t>(start.bit % 8),
                            .history_unknown = start.history_unknown,
                            .records = std::span(memory.records, record_capacity),
                            .input_offset = feed,
                            .resume = start.codes != nullptr ? &resume : nullptr,
                            .history = start.history,
                            .bytes_before = start.bytes_before});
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
    const worker::DriveResult driven = inflate::run_decoder(memory.state, refill, take);
    const std::uint8_t* const in_pos = memory.state.context.in_pos;
    const std::uint64_t fetched =
        in_pos != nullptr ? window.start + static_cast<std::uint64_t>(in_pos - window.bytes) : 0;
    return {driven, inflate::decoder_report(memory.state), 8 * fetched - memory.state.bit_count};
}

}  // namespace recover
