// The decoder as its drivers see it: the options a stream starts with, the run through the
// driver loop, the records taken as they come, and what the decoder reports at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "inflate/block_loop.h"
#include "inflate/decode_outcome.h"
#include "inflate/decoder_state.h"
#include "inflate/list_record.h"
#include "worker/driver_loop.h"

namespace inflate {

// A Huffman-coded block entered at a code boundary inside it, at first_bit of the first byte.
struct ResumeBlock {
    std::uint32_t type;  // deflate::FIXED_BLOCK or deflate::DYNAMIC_BLOCK
    bool final;
    std::span<const std::uint16_t> litlen_lengths;    // dynamic: the block's literal/length
                                                      // code lengths (257..286)
    std::span<const std::uint16_t> distance_lengths;  // dynamic: its distance code lengths (1..30)
};

struct DecoderOptions {
    Listing level = Listing::NONE;  // what the decoder records
    // Faults that can be read through (ERR_STORED_LENGTH, ERR_DISTANCE_TOO_FAR) end decoding.
    bool strict = false;
    // The bit of the first byte where the first block starts, 0 to 7. When it is not 0, that
    // byte counts in no block's sizes: it belongs to what came before.
    std::uint32_t first_bit = 0;
    // The bytes before the start are not known: every distance the format allows is taken,
    // and one that reaches before the start reads whatever the history holds.
    bool history_unknown = false;
    // Room for the records of a listing level, which the take empties with take_records
    // whenever it is handed output: when the room is full, and at the end. Empty for
    // Listing::NONE.
    std::span<ListRecord> records = {};
    // The offset of the first byte handed over, from which the records' positions count.
    std::uint64_t input_offset = 0;
    // Where Listing::NONE prints one statistics line per block; null: nowhere.
    std::FILE* statistics = nullptr;
    // Decoding starts inside this block, whose header is not read; null: at a block header.
    // start_decoder builds its tables at once, so the lengths need not outlive the call. The
    // block counts as block 1 and makes no BLOCK record; its statistics give h.size 0. Lengths
    // that a block header could not give or that it would refuse end decoding at the start
    // with the fault such a header gives; a type that is neither, with ERR_BLOCK_TYPE.
    const ResumeBlock* resume = nullptr;
    // The bytes the stream made before the first byte this decoder makes, oldest first; at most
    // the last 32,768 are kept. Distances reach into them; bytes_before counts all that came
    // before, and should be history's size or more. A strict decoder that knows its history
    // ends at a distance reaching before those bytes_before bytes; none reaches that far once
    // bytes_before is 32,768 or more. Of those within reach, any older than history reads as
    // start_decoder leaves the ring: zero for a decoder that is not strict.
    std::span<const std::uint8_t> history = {};
    std::uint64_t bytes_before = 0;
};

// Readies state for a fresh stream whose output goes to the worker::BUFFER_SIZE bytes of
// output_buffer. Returns the context the driver loop runs: no input yet, which its refills,
// or the driver before run_decoder, hand over. A decoder that is not strict and knows its
// history reads zero bytes before the start, but for the options' history; the ring of any
// other is left as it is, but for the options' history.
worker::StreamContext& start_decoder(DecoderState& state, std::uint8_t* output_buffer,
                                     const DecoderOptions& options);

// The worker entry of a level, which run_decoder hands to the driver loop.
inline worker::WorkerEntry decoder_entry_for(Listing level) {
    switch (level) {
    case Listing::BLOCKS:
        return decoder_entry<Listing::BLOCKS>;
    case Listing::ITEMS:
        return decoder_entry<Listing::ITEMS>;
    case Listing::EXPLAIN:
        return decoder_entry<Listing::EXPLAIN>;
    case Listing::NONE:
        break;
    }
    return decoder_entry<Listing::NONE>;
}

// Runs the stream that start_decoder readied through the driver loop, with the refill and
// the take that worker::drive_worker describes.
template <typename Refill, typename Take>
worker::DriveResult run_decoder(DecoderState& state, Refill&& refill, Take&& take) {
    return worker::drive_worker(state.context, decoder_entry_for(state.level), refill, take);
}

// The records made since the last take, which the take of a listing level must take: it
// empties them. Valid until the decoder runs on.
std::span<const ListRecord> take_records(DecoderState& state);

struct DecoderReport {
    DecodeOutcome outcome;  // how decoding ended
    // A listing level's: where the part in which outcome.result was found begins, in the
    // records' bits; for the end of the input, the bit just past its last byte.
    std::uint64_t fault_position;
    // Input bytes read bit by bit: block headers, code descriptions and Huffman-coded data,
    // the sum of the blocks' h.size and c.size. A stored block's LEN, NLEN and bytes are read
    // whole and not counted.
    std::uint32_t bit_packed_bytes;
};

// What the decoder tells once the driver loop has finished.
DecoderReport decoder_report(const DecoderState& state);

}  // namespace inflate
