// The coder worker: cuts the token stream into blocks, of at most BLOCK_TOKEN_BOUND tokens or
// where their costs add up least, and codes each; the last is marked final.
#pragma once

#include "encode/coder_state.h"

namespace encode {

// The worker entry routine that start_worker calls. Never returns: its last act is
// yielding STATUS_DONE, with every byte of the stream in the output buffer or written.
[[noreturn]] void coder_worker(CoderState* state);

}  // namespace encode
