// The bit reader's ways out of the worker: the wait for a refill, and the end of decoding.
#include "inflate/bit_reader.h"

#include <cstdlib>

namespace inflate {

void wait_for_input(DecoderState& state) {
    // Every byte of the buffer is taken: the next one starts where it ends.
    state.buffer_start += static_cast<std::uint64_t>(state.context.in_end - state.context.in_begin);
    worker::yield_to_driver(&state.context, worker::STATUS_NEED_INPUT);
    // A refill of no bytes is the end of the input file, met before the final block. A
    // listing places that fault just past the input's last byte.
    if (state.context.in_pos >= state.context.in_end) {
        state.fault_position = 8 * state.buffer_start;
        finish_decoding(state, ERR_INPUT_ENDED);
    }
}

void finish_decoding(DecoderState& state, std::int32_t result) {
    state.outcome.result = result;
    worker::yield_to_driver(&state.context, worker::STATUS_DONE);
    // The driver never resumes a worker that has reported STATUS_DONE.
    std::abort();
}

}  // namespace inflate
