// The decoder as rawrecover runs it: from any bit of the coded bytes that a window holds, at a
// block's start or inside a block with its codes, with the history before it given or not
// known. Its state and buffers are static: one decoding at a time in a process.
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
// that met damage.
inline constexpr int STOPPED = -1;

struct DecodingMemory {
    inflate::DecoderState state;
    std::uint8_t output[worker::BUFFER_SIZE];
    ListRecord records[RECORD_CAPACITY];
};

DecodingMemory& decoding_memory();
inline inflate::DecoderState& decoder_state() { return decoding_memory().state; }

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
    switch (record.kind) {
    case RecordKind::BLOCK:
        codes.type = record.value[2];
        codes.final = record.value[1] != 0;
        codes.litlen_count = codes.distance_count = 0;
        return codes.type == deflate::FIXED_BLOCK;
    case RecordKind::LITLEN_LENGTHS:
        codes.litlen_count = record.value[0];
        std::copy_n(record.lengths, codes.litlen_count, codes.litlen);
        return false;
    case RecordKind::DISTANCE_LENGTHS:
        codes.distance_count = record.value[0];
        std::copy_n(record.lengths, codes.distance_count, codes.distance);
        return true;
    default:
        return false;
    }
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

// An encoder takes a match as long as its source goes on: a byte after a match that goes on
// with its source is a parse no encoder makes (none in 3.1 million matches of the machine's
// gzip members and zip entries; one PNG encoder makes them). The last match shorter than the
// longest: where it ends in the output, its distance and its bit; distance 0 for none.
struct MatchStop {
    std::uint64_t end = 0;
    std::uint32_t distance = 0;
    std::uint64_t bit = 0;
};

// What the look at an item said of the match before it.
enum class Parse : std::uint8_t { unjudged, sound, broken };

// Takes the item record (a literal or a match) that starts at output offset at, and moves at
// past it. value_at(offset) gives an output byte, or -1 where it is not held. broken when the
// match before it stopped where its source went on: then stop.bit is that match's bit.
template <typename ValueAt>
Parse parse_breaks(MatchStop& stop, const ListRecord& record, std::uint64_t& at,
                   ValueAt&& value_at) {
    Parse parse = Parse::unjudged;
    if (stop.distance != 0 && stop.end == at) {
        const int next = record.kind == RecordKind::LITERAL
                             ? static_cast<int>(record.value[0])
                             : (record.value[1] <= at ? value_at(at - record.value[1]) : -1);
        const int source = value_at(stop.end - stop.distance);
        if (next >= 0 && next == source)
            parse = Parse::broken;
        else if (next >= 0 && source >= 0)
            parse = Parse::sound;
    }
    stop = {};
    if (record.kind == RecordKind::MATCH) {
        if (record.value[0] < deflate::MATCH_LENGTH_MAX && record.value[1] <= at)
            stop = {at + record.value[0], record.value[1], record.position};
        at += record.value[0];
    } else {
        at += 1;
    }
    return parse;
}

// Matches judged sound in a stream before a broken one counts as damage: an encoder that
// stops its matches early (one PNG encoder does; a test's made-up parse may) shows it long
// before, and the stream's parse is then not judged at all.
inline constexpr std::uint32_t SOUND_MATCHES_TO_TRUST = 1000;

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
