// The listing decoder's driver and the static buffers it owns.
#include "listing/listing_driver.h"

#include "inflate/decoder.h"

namespace listing {

namespace {

using inflate::Listing;
using inflate::ListRecord;

// Records handed over at a time; a full listing makes about one per three decoded bytes.
constexpr std::uint32_t RECORD_CAPACITY = 4096;

inflate::DecoderState state;
std::uint8_t input_buffer[worker::BUFFER_SIZE];
// The listing drops the decoded bytes, the page keeps them.
std::uint8_t output_buffer[worker::BUFFER_SIZE];
ListRecord records[RECORD_CAPACITY];

worker::StreamContext& start(Listing level) {
    return inflate::start_decoder(state, output_buffer, {.level = level, .records = records});
}

ListFileResult result_of(const worker::DriveResult& driven) {
    const inflate::DecoderReport report = inflate::decoder_report(state);
    return ListFileResult{driven.outcome, driven.error, report.outcome, report.fault_position};
}

}  // namespace

ListFileResult list_stream(std::FILE* input, Listing level, ListingText& text) {
    start(level);
    start_listing(text);
    const worker::DriveResult driven = inflate::run_decoder(
        state,
        [input](worker::StreamContext& context) {
            return worker::refill_from_file(context, input, input_buffer);
        },
        [&text](std::span<const std::uint8_t> decoded, bool) {
            return write_records(text, inflate::take_records(state), decoded);
        });
    return result_of(driven);
}

ListFileResult page_stream(std::FILE* input, PageText& page) {
    const worker::StreamContext& context = start(Listing::ITEMS);
    const worker::DriveResult driven = inflate::run_decoder(
        state,
        [input, &page](worker::StreamContext& refilled) {
            // The decoder asks for more only once it has taken every byte of the last buffer.
            // A failed write stays in page, and the next take reports it.
            write_page_bytes(page, PAGE_INPUT, std::span(refilled.in_begin, refilled.in_end));
            return worker::refill_from_file(refilled, input, input_buffer);
        },
        [&page](std::span<const std::uint8_t> decoded, bool) {
            int error = write_page_records(page, inflate::take_records(state));
            if (error == 0) error = write_page_bytes(page, PAGE_DECODED, decoded);
            return error;
        });
    // Of the last buffer, the bytes up to the one that holds the stream's last bit.
    if (driven.outcome == worker::DriveOutcome::finished && context.in_begin != nullptr)
        write_page_bytes(page, PAGE_INPUT, std::span(context.in_begin, context.in_pos));
    return result_of(driven);
}

}  // namespace listing
