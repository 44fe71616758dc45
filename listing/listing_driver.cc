// The listing decoder's driver and the static buffers it owns.
#include "listing/listing_driver.h"

#include <cstring>

#include "inflate/block_loop.h"
#include "inflate/decoder_driver.h"
#include "inflate/decoder_state.h"

namespace listing {

namespace {

using inflate::DecoderState;
using inflate::ListRecord;
using inflate::Listing;

// Records handed over at a time; a full listing makes about one per three decoded bytes.
constexpr std::uint32_t RECORD_CAPACITY = 4096;

DecoderState state;
std::uint8_t input_buffer[worker::BUFFER_SIZE];
// The listing drops the decoded bytes, the page keeps them.
std::uint8_t output_buffer[worker::BUFFER_SIZE];
ListRecord records[RECORD_CAPACITY];

worker::WorkerEntry entry_for(Listing level) {
    return level == Listing::ITEMS ? inflate::decoder_entry<Listing::ITEMS>
                                   : inflate::decoder_entry<Listing::BLOCKS>;
}

void reset_state() {
    std::memset(&state, 0, sizeof state);
    inflate::reset_decoder(state, output_buffer, nullptr, false);
    state.records = records;
    state.record_capacity = RECORD_CAPACITY;
}

}  // namespace

ListFileResult list_stream(std::FILE* input, Listing level, ListingText& text) {
    reset_state();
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

ListFileResult page_stream(std::FILE* input, PageText& page) {
    reset_state();
    const worker::DriveResult driven = worker::drive_worker(
        state.context, inflate::decoder_entry<Listing::ITEMS>,
        [input, &page](worker::StreamContext& context) {
            // The decoder asks for more only once it has taken every byte of the last buffer.
            const std::span taken(context.in_begin, context.in_end);
            state.buffer_start += taken.size();
            // A failed write stays in page, and the next take reports it.
            write_page_bytes(page, PAGE_INPUT, taken);
            return worker::refill_from_file(context, input, input_buffer);
        },
        [&page](std::span<const std::uint8_t> decoded, bool) {
            int error = write_page_records(page, std::span(records, state.record_count));
            state.record_count = 0;
            if (error == 0) error = write_page_bytes(page, PAGE_DECODED, decoded);
            return error;
        });
    // Of the last buffer, the bytes up to the one that holds the stream's last bit.
    const worker::StreamContext& context = state.context;
    if (driven.outcome == worker::DriveOutcome::finished && context.in_begin != nullptr)
        write_page_bytes(page, PAGE_INPUT, std::span(context.in_begin, context.in_pos));
    return ListFileResult{driven.outcome, driven.error, state.outcome, state.fault_position};
}

}  // namespace listing
