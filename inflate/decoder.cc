// The decoder's side of its drivers: a stream's start from the options, the records' take
// and the report.
#include "inflate/decoder.h"

#include <cstring>

namespace inflate {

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
