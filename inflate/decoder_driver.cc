// rawinflate's driver, and the static decoder and buffers it owns.
#include "inflate/decoder_driver.h"

#include "inflate/decoder.h"

namespace inflate {

namespace {

// Every decode_file call shares these, so calls must not overlap; each call readies state afresh
// through start_decoder.
DecoderState state;
std::uint8_t input_buffer[worker::BUFFER_SIZE];
std::uint8_t output_buffer[worker::BUFFER_SIZE];

}  // namespace

DecodeFileResult decode_file(std::FILE* input, std::FILE* output, std::FILE* statistics) {
    // Only statistics is set, so the decoder is not strict, lists nothing, has no history and
    // starts at a block header.
    worker::StreamContext& context =
        start_decoder(state, output_buffer, {.statistics = statistics});
    std::uint64_t bytes_read = 0;
    const worker::DriveResult driven = run_decoder(
        state,
        [&](worker::StreamContext&) {
            const int error = worker::refill_from_file(context, input, input_buffer);
            // Each successful refill is counted whole; a failed one adds nothing.
            if (error == 0)
                bytes_read += static_cast<std::uint64_t>(context.in_end - context.in_begin);
            return error;
        },
        worker::writing_to(output));
    // These are the bytes of the last refill not yet read. For example, 1,000 bytes read with 40
    // still unread gives a stream of 960 bytes.
    const auto unread = static_cast<std::uint64_t>(context.in_end - context.in_pos);
    return DecodeFileResult{driven.outcome, driven.error, decoder_report(state).outcome,
                            bytes_read - unread};
}

}  // namespace inflate
