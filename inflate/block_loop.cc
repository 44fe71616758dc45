// The block loop: block headers, stored blocks and the statistics line; and the worker's
// entry and end.
#include "inflate/block_loop.h"

#include <algorithm>

#include "deflate/alphabet.h"
#include "deflate/statistics_line.h"
#include "inflate/bit_reader.h"
#include "inflate/block_decoder.h"
#include "inflate/decoder_state.h"
#include "inflate/dynamic_header.h"
#include "inflate/huffman_table.h"

namespace inflate {

namespace {

// A block's items are listed alike at ITEMS and EXPLAIN: one instance of the item loop serves
// both.
constexpr Listing item_level(Listing level) {
    return level == Listing::EXPLAIN ? Listing::ITEMS : level;
}

// LEN, NLEN and the data bytes are whole bytes from in_pos and bypass bit_buffer, so they
// are not counted in bit_buffer_bytes. Unless the decoder is strict, LEN alone governs the
// copy.
template <Listing LIST>
std::int32_t copy_stored_block(DecoderState& state) {
    // LEN starts at bit 0 of the byte after the header's bits.
    const std::uint64_t position =
        LIST == Listing::NONE ? 0 : next_bit_position(state) + state.bit_count;
    std::uint32_t length = next_input_byte(state);
    length |= std::uint32_t{next_input_byte(state)} << 8;
    std::uint32_t complement = next_input_byte(state);
    complement |= std::uint32_t{next_input_byte(state)} << 8;
    const bool complement_fails = complement != (~length & 0xFFFF);
    if constexpr (LIST != Listing::NONE) {
        ListRecord& record = new_record(state, RecordKind::STORED, position);
        // The header's byte holds at most 7 bits more: the padding before LEN.
        write_stored(record, length, complement, state.bit_count,
                     state.bit_buffer & ((std::uint32_t{1} << state.bit_count) - 1),
                     complement_fails);
    }
    if (complement_fails) {
        if (const std::int32_t fault = read_through_fault(state, ERR_STORED_LENGTH); fault != 0)
            return fault;
    }

    StreamContext& context = state.context;
    while (length > 0) {
        if (context.in_pos >= context.in_end) {
            put_output_byte(state, next_input_byte(state));
            length -= 1;
            continue;
        }
        // A run that neither empties the input nor passes the end of the output: the
        // same stores as put_output_byte, with the full test once at its end.
        const auto input_left = static_cast<std::uint32_t>(context.in_end - context.in_pos);
        const auto output_left = static_cast<std::uint32_t>(context.out_end - context.out_pos);
        const std::uint32_t run = std::min({length, input_left, output_left});
        const std::uint8_t* in = context.in_pos;
        std::uint8_t* out = context.out_pos;
        std::uint32_t position = state.bytes_out;
        for (std::uint32_t k = 0; k < run; ++k) {
            const std::uint8_t value = in[k];
            state.history[position++ & HISTORY_RING_MASK] = value;
            out[k] = value;
        }
        context.in_pos = in + run;
        context.out_pos = out + run;
        state.bytes_out = position;
        length -= run;
        yield_if_output_full(state);
    }
    // The bits left of the header's byte are skipped: the next block starts on a byte.
    state.bit_buffer = 0;
    state.bit_count = 0;
    return 0;
}

// The statistics line of a block that ended without error.
template <Listing LIST>
void report_block(DecoderState& state, const deflate::BlockSizes& sizes) {
    if constexpr (LIST == Listing::NONE) {
        deflate::print_statistics_line(state.statistics, sizes);
    } else {
        ListRecord& record = new_record(state, RecordKind::STATISTICS, next_bit_position(state));
        write_statistics(record, sizes.type, sizes.header_bytes, sizes.data_bytes,
                         sizes.decoded_bytes);
    }
}

// The data of the block that decoding starts inside, block 1, whose tables start_decoder
// built: no header is read, and none counts in its sizes.
template <Listing LIST>
std::int32_t decode_resumed_block(DecoderState& state) {
    state.outcome.block = 1;
    const std::uint32_t in_start = state.bit_buffer_bytes;
    const std::uint32_t out_start = state.bytes_out;
    if constexpr (LIST != Listing::NONE) state.fault_position = next_bit_position(state);
    if (const std::int32_t result = decode_huffman_block<item_level(LIST)>(state); result != 0)
        return result;
    report_block<LIST>(state, {state.resume_type, 0, state.bit_buffer_bytes - in_start,
                               state.bytes_out - out_start});
    return 0;
}

}  // namespace

template <Listing LIST>
std::int32_t decode_blocks(DecoderState& state) {
    std::uint32_t first_block = 1;
    if (state.resume_block != 0) {
        if (const std::int32_t result = decode_resumed_block<LIST>(state); result != 0)
            return result;
        if (state.resume_final != 0) return 0;
        first_block = 2;
    }
    for (std::uint32_t block = first_block;; ++block) {
        state.outcome.block = block;
        const std::uint32_t in_start = state.bit_buffer_bytes;
        const std::uint32_t out_start = state.bytes_out;
        const std::uint64_t position = LIST == Listing::NONE ? 0 : next_bit_position(state);
        const std::uint32_t final_block = get_bits(state, 1);
        const std::uint32_t type = get_bits(state, 2);
        std::uint32_t header_end = state.bit_buffer_bytes;
        if constexpr (LIST != Listing::NONE) {
            ListRecord& record = new_record(state, RecordKind::BLOCK, position);
            write_block(record, block, final_block != 0, type);
            state.fault_position = position;
        }

        std::int32_t result = 0;
        switch (type) {
        case deflate::STORED_BLOCK:
            result = copy_stored_block<LIST>(state);
            break;
        case deflate::FIXED_BLOCK:
            build_fixed_tables(state);
            result = decode_huffman_block<item_level(LIST)>(state);
            break;
        case deflate::DYNAMIC_BLOCK:
            result = read_dynamic_header<LIST>(state);
            header_end = state.bit_buffer_bytes;
            if (result == 0) result = decode_huffman_block<item_level(LIST)>(state);
            break;
        default:
            result = ERR_BLOCK_TYPE;
            break;
        }
        if (result != 0) return result;

        const deflate::BlockSizes sizes{type, header_end - in_start,
                                        state.bit_buffer_bytes - header_end,
                                        state.bytes_out - out_start};
        report_block<LIST>(state, sizes);
        if (final_block != 0) {
            if constexpr (LIST == Listing::EXPLAIN) {
                const std::uint64_t end = next_bit_position(state);
                ListRecord& record = new_record(state, RecordKind::STREAM_END, end);
                const auto left = static_cast<std::uint32_t>((8 - end % 8) % 8);
                write_stream_end(record, left, state.bit_buffer & ((std::uint32_t{1} << left) - 1));
            }
            return 0;
        }
    }
}

template <Listing LIST>
[[noreturn]] void decoder_worker(DecoderState* state) {
    state->bit_buffer_bytes = 0;
    state->bytes_out = static_cast<std::uint32_t>(state->bytes_before);
    state->bit_buffer = 0;
    state->bit_count = 0;
    // Before the first block the output reaches back over bytes_before: once that covers the
    // largest distance, no distance reaches before what is known.
    state->history_filled =
        state->history_unknown != 0 || state->bytes_before >= deflate::LARGEST_DISTANCE ? 1 : 0;
    state->outcome = DecodeOutcome{};
    state->record_count = 0;
    if (state->resume_block != 0 && state->resume_fault != 0) {
        // Lengths a header would have refused: the fault lies before the first bit.
        state->outcome.block = 1;
        state->fault_position = 8 * state->buffer_start + state->first_bit;
        finish_decoding(*state, state->resume_fault);
    }
    if (state->first_bit != 0) {
        // The bits before the first block belong to what came before, and so does the byte
        // in the block sizes.
        fetch_input_byte(*state);
        state->bit_buffer >>= state->first_bit;
        state->bit_count -= state->first_bit;
        state->bit_buffer_bytes = 0;
    }
    finish_decoding(*state, decode_blocks<LIST>(*state));
}

template <Listing LIST>
[[noreturn]] void decoder_entry(worker::StreamContext* context) {
    decoder_worker<LIST>(reinterpret_cast<DecoderState*>(context));
}

template void decoder_entry<Listing::NONE>(worker::StreamContext*);
template void decoder_entry<Listing::BLOCKS>(worker::StreamContext*);
template void decoder_entry<Listing::ITEMS>(worker::StreamContext*);
template void decoder_entry<Listing::EXPLAIN>(worker::StreamContext*);

}  // namespace inflate
