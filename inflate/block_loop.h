// The decoder worker: its entry routine and the loop over the blocks of one stream, on top of
// the bit reader, the tables and the block decoders.
#pragma once

#include <cstdint>

#include "inflate/list_record.h"
#include "worker/stream_context.h"

namespace inflate {

struct DecoderState;

// Decodes blocks until the final one. Listing::NONE prints one statistics line per block
// that ends without error to the state's statistics stream; a listing decoder makes records
// instead, the statistics line's among them. Returns 0 after the final block, else the
// first fault met.
template <Listing LIST>
std::int32_t decode_blocks(DecoderState& state);

// Clears the counters and the outcome, decodes the stream, records the outcome in the state
// and yields STATUS_DONE. Never returns.
template <Listing LIST>
[[noreturn]] void decoder_worker(DecoderState* state);

// The WorkerEntry for the driver loop: the context is the head of a DecoderState.
template <Listing LIST>
[[noreturn]] void decoder_entry(worker::StreamContext* context);

extern template void decoder_entry<Listing::NONE>(worker::StreamContext*);
extern template void decoder_entry<Listing::BLOCKS>(worker::StreamContext*);
extern template void decoder_entry<Listing::ITEMS>(worker::StreamContext*);
extern template void decoder_entry<Listing::EXPLAIN>(worker::StreamContext*);

}  // namespace inflate
