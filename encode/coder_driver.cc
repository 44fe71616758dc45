// The coder's driver and the two static buffers it owns.
#include "encode/coder_driver.h"

#include <cstdint>
#include <cstring>

#include "container/checksums.h"
#include "container/container_formats.h"
#include "encode/bit_writer.h"
#include "encode/block_splitting.h"
#include "encode/block_writer.h"
#include "files/program_files.h"

namespace encode {

namespace {

// The one coder state in the process. drive_worker is given its context member, and
// run_coder_worker casts that context pointer back to the whole state.
CoderState state;
std::uint8_t input_buffer[BUFFER_SIZE];
std::uint8_t output_buffer[BUFFER_SIZE];

// Whole tokens fill the input buffer, so only the end of the input can split one.
static_assert(BUFFER_SIZE % sizeof(Token) == 0);

void run_coder_worker(StreamContext* context) {
    coder_worker(reinterpret_cast<CoderState*>(context));
}

// Read and write failures pass through unchanged. A finished drive counts as invalid_token when
// the worker recorded a fault, because the stream still ended after a bad token.
CodeFileOutcome outcome_of(const worker::DriveOutcome driven) {
    switch (driven) {
    case worker::DriveOutcome::read_failed:
        return CodeFileOutcome::read_failed;
    case worker::DriveOutcome::write_failed:
        return CodeFileOutcome::write_failed;
    case worker::DriveOutcome::finished:
        break;
    }
    return state.fault.problem != TokenProblem::none ? CodeFileOutcome::invalid_token
                                                     : CodeFileOutcome::finished;
}

// Writes the container's fixed header before any stream byte. Returns the error number of a failed
// write, else 0. A raw stream writes nothing here.
int write_container_head(std::FILE* output, const OutputContainer container) {
    switch (container) {
    case OutputContainer::gzip:
        return files::write_bytes(output, container::plain_gzip_header());
    case OutputContainer::rfc1950:
        return files::write_bytes(output, container::plain_rfc1950_header());
    case OutputContainer::raw:
        break;
    }
    return 0;
}

// First sums the bytes the window holds that are not summed yet, so the checksum covers the
// stream's last bytes. gzip also records data_position, the data size.
int write_container_trailer(std::FILE* output) {
    sum_replayed_bytes(state);
    switch (state.container) {
    case OutputContainer::gzip:
        return files::write_bytes(
            output, container::gzip_trailer_bytes(state.checksum, state.data_position));
    case OutputContainer::rfc1950:
        return files::write_bytes(output, container::rfc1950_trailer_bytes(state.checksum));
    case OutputContainer::raw:
        break;
    }
    return 0;
}

}  // namespace

CodeFileResult code_token_file(std::FILE* input, std::FILE* output, std::FILE* lines,
                               const BlockCoding coding, const OutputContainer container) {
    return code_token_file(input, output, lines, CodingChoices{coding, container});
}

CodeFileResult code_token_file(std::FILE* input, std::FILE* output, std::FILE* lines,
                               const CodingChoices& choices) {
    // Zero at program start already; cleared again so one process can code several files.
    std::memset(&state, 0, sizeof state);
    state.coding = choices.coding;
    state.split = choices.split;
    state.cost_lines = choices.cost_lines;
    state.lines = lines;
    const OutputContainer container = choices.container;
    state.container = container;
    // Adler-32 starts from ADLER32_START, while the CRC-32 for gzip starts from 0.
    state.checksum = container == OutputContainer::rfc1950 ? container::ADLER32_START : 0;
    if (const int error = write_container_head(output, container); error != 0)
        return CodeFileResult{CodeFileOutcome::write_failed, error, state.fault};
    StreamContext& context = state.context;
    // The whole output buffer is free to fill. The input starts empty, so the refill callback
    // supplies the first tokens from input_buffer.
    context.out_pos = context.out_begin = output_buffer;
    context.out_end = output_buffer + BUFFER_SIZE;
    context.in_pos = context.in_begin = context.in_end = nullptr;
    context.status = STATUS_DONE;

    const worker::DriveResult driven = worker::drive_worker(
        context, run_coder_worker,
        [input](StreamContext& refilled) {
            return worker::refill_from_file(refilled, input, input_buffer);
        },
        worker::writing_to(output));
    if (driven.outcome == worker::DriveOutcome::read_failed) {
        // The worker waits for tokens only between blocks, so the bits it holds end the last
        // block it wrote: with them the output decodes to every block whose line was printed.
        std::uint8_t held[4];
        // padded_held_bits puts the held bits into held, the last byte padded with zero bits, and
        // returns how many bytes to write. A failure of this write is not reported.
        files::write_bytes(output, {held, padded_held_bits(state, held)});
    }
    // Only a finished drive gets a trailer, and that includes one that stopped at a bad token.
    // After a failed read or write, the output has no trailer.
    if (driven.outcome == worker::DriveOutcome::finished) {
        if (const int error = write_container_trailer(output); error != 0)
            return CodeFileResult{CodeFileOutcome::write_failed, error, state.fault};
    }
    return CodeFileResult{outcome_of(driven.outcome), driven.error, state.fault};
}

}  // namespace encode
