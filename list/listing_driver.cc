// The listing decoder's driver and the static buffers it owns.
#include "listing_driver.h"

#include <cstring>

#include "block_loop.h"
#include "decoder_driver.h"
#include "decoder_state.h"

namespace listing {

namespace {

using inflate::DecoderState;
using inflate::ListRecord;
using inflate::Listing;

// Records handed over at a time; a full listing makes about one per three decoded bytes.
constexpr std::uint32_t RECORD_CAPACITY = 4096;

DecoderState state;
std::uint8_t input_buffer[worker::BUFFER_SIZE];
// The decoded bytes go nowhere: the driver loop needs a buffer for them all the same.
std::uint8_t output_buffer[worker::BUFFER_SIZE];
ListRecord records[RECORD_CAPACITY];

worker::WorkerEntry entry_for(Listing level) {
    return level == Listing::ITEMS ? inflate::decoder_entry<Listing::ITEMS>
                                   : inflate::decoder_entry<Listing::BLOCKS>;
}

}  // namespace

ListFileResult list_stream(std::FILE* input, Listing level, ListingText& text) {
    std::memset(&state, 0, sizeof state);
    inflate::reset_decoder(state, output_buffer, nullptr, false);
    state.records = records;
    state.record_capacity = RECORD_CAPACITY;
    const worker::DriveResult driven = worker::drive_worker(
        state.context, entry_for(level),
        [input](worker::StreamContext& context) {
            // What the decoder took so far: every position counts from the stream's first byte.
            state.buffer_start += static_cast<std::uint64_t>(context.in_end - context.in_begin);
            return worker::refill_from_file(context, input, input_buffer);
        },
        [&text](std::span<const std::uint8_t>, bool) {
            const int error = write_records(text, std::span(records, state.record_count));
            state.record_count = 0;
            return error;
        });
    return ListFileResult{driven.outcome, driven.error, state.outcome, state.fault_position};
}

}  // namespace listing
