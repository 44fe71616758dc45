// The decoder's side of its drivers: a stream's start from the options, the records' take
// and the report.
#include "inflate/decoder.h"

#include <algorithm>
#include <cstring>

#include "deflate/alphabet.h"
#include "deflate/code_rules.h"
#include "inflate/dynamic_header.h"
#include "inflate/huffman_table.h"

namespace inflate {

namespace {

// Whether some of lengths is one that no code description can give.
bool beyond_code_lengths(std::span<const std::uint16_t> lengths) {
    return std::any_of(lengths.begin(), lengths.end(),
                       [](std::uint16_t length) { return length > MAX_CODE_LENGTH; });
}

// The tables of a block entered inside, and the fault its header would give.
std::int32_t resume_tables(DecoderState& state, const ResumeBlock& block) {
    if (block.type == deflate::FIXED_BLOCK) {
        build_fixed_tables(state);
        return 0;
    }
    if (block.type != deflate::DYNAMIC_BLOCK) return ERR_BLOCK_TYPE;
    const std::span<const std::uint16_t> litlen = block.litlen_lengths;
    const std::span<const std::uint16_t> distance = block.distance_lengths;
    if (litlen.size() < deflate::FEWEST_LITLEN_CODES ||
        distance.size() < deflate::FEWEST_DISTANCE_CODES ||
        !deflate::counts_acceptable(static_cast<unsigned>(litlen.size()),
                                    static_cast<unsigned>(distance.size())))
        return ERR_TOO_MANY_CODES;
    // A length above 15 has no place in the table: it is refused as over-subscribing.
    if (beyond_code_lengths(litlen)) return ERR_LITLEN_LENGTHS;
    if (beyond_code_lengths(distance)) return ERR_DISTANCE_LENGTHS;
    state.fixed_tables_built = 0;
    return build_block_tables(state, litlen.data(), static_cast<unsigned>(litlen.size()),
                              distance.data(), static_cast<unsigned>(distance.size()));
}

}  // namespace

worker::StreamContext& start_decoder(DecoderState& state, std::uint8_t* output_buffer,
                                     const DecoderOptions& options) {
    StreamContext& context = state.context;
    context.out_pos = context.out_begin = output_buffer;
    context.out_end = output_buffer + worker::BUFFER_SIZE;
    context.in_pos = context.in_begin = context.in_end = nullptr;
    context.end_of_input = 0;
    context.status = worker::STATUS_DONE;
    state.statistics = options.statistics;
    state.strict = options.strict ? 1 : 0;
    state.first_bit = static_cast<std::uint8_t>(options.first_bit);
    state.level = options.level;
    state.history_unknown = options.history_unknown ? 1 : 0;
    state.buffer_start = options.input_offset;
    state.records = options.records.data();
    state.record_capacity = static_cast<std::uint32_t>(options.records.size());
    // A strict decoder ends at a distance before the start, and one that does not know its
    // history does not care what it reads there.
    if (!options.strict && !options.history_unknown)
        std::memset(state.history, 0, sizeof state.history);
    // The ring is indexed by bytes_out, which starts at bytes_before: the history ends there.
    state.bytes_before = options.bytes_before;
    const std::span<const std::uint8_t> history = options.history.last(
        std::min<std::size_t>(options.history.size(), deflate::LARGEST_DISTANCE));
    auto ring_position = static_cast<std::uint32_t>(options.bytes_before - history.size());
    for (const std::uint8_t byte : history)
        state.history[ring_position++ & HISTORY_RING_MASK] = byte;

    state.resume_block = options.resume != nullptr ? 1 : 0;
    state.resume_fault = 0;
    if (options.resume != nullptr) {
        state.resume_final = options.resume->final ? 1 : 0;
        state.resume_type = static_cast<std::uint8_t>(options.resume->type);
        state.resume_fault = resume_tables(state, *options.resume);
    }
    return context;
}

std::span<const ListRecord> take_records(DecoderState& state) {
    const std::span<const ListRecord> made(state.records, state.record_count);
    state.record_count = 0;
    return made;
}

DecoderReport decoder_report(const DecoderState& state) {
    return DecoderReport{state.outcome, state.fault_position, state.bit_buffer_bytes};
}

}  // namespace inflate
