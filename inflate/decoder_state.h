// The whole state of the decoder worker, one record headed by its StreamContext, and how a
// fault that decoding can read through is recorded. The worker reads and writes its fields;
// a driver goes through inflate/decoder.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "deflate/alphabet.h"
#include "inflate/decode_outcome.h"
#include "inflate/huffman_table.h"
#include "inflate/list_record.h"
#include "worker/stream_context.h"

namespace inflate {

using worker::StreamContext;

// Twice the largest distance of RFC 1951, so the low 16 bits of bytes_out index it.
inline constexpr std::size_t HISTORY_RING_SIZE = 65536;
inline constexpr std::uint32_t HISTORY_RING_MASK = HISTORY_RING_SIZE - 1;
static_assert(HISTORY_RING_SIZE == 2 * deflate::LARGEST_DISTANCE);

struct DecoderState {
    StreamContext context;
    // Input bytes fetched into bit_buffer: those of block headers, code descriptions and
    // Huffman-coded data; a stored block's LEN, NLEN and bytes bypass it.
    std::uint32_t bit_buffer_bytes;
    std::uint32_t bytes_out;   // bytes output, wrapping; low 16 bits index history
    std::uint32_t bit_buffer;  // bits fetched and not yet consumed, next bit lowest
    std::uint32_t bit_count;
    // Set by start_decoder from the driver's DecoderOptions, which say what they mean.
    std::FILE* statistics;
    std::int32_t strict;
    std::uint8_t first_bit;
    Listing level;  // read by run_decoder only, which picks the worker entry by it
    std::int32_t history_unknown;
    std::uint64_t bytes_before;  // bytes_out starts at its low 32 bits
    // A decoder that starts inside a Huffman-coded block: resume_block 1, that block's final
    // bit and type, and the fault its lengths gave, 0 when start_decoder built its tables.
    std::uint8_t resume_block;
    std::uint8_t resume_final;
    std::uint8_t resume_type;
    std::int32_t resume_fault;
    // Set once bytes_out has passed deflate::LARGEST_DISTANCE: from then on no distance
    // reaches before the start, even after bytes_out wraps past 4 GiB.
    std::int32_t history_filled;
    std::int32_t fixed_tables_built;  // the two tables hold the fixed codes
    DecodeOutcome outcome;            // filled by the worker before its final yield
    // Read by a listing decoder only. buffer_start: the offset of in_begin from where the
    // records' positions count, which the worker moves on at every refill. records: room for
    // record_capacity records, which the driver takes at every STATUS_OUTPUT_FULL and at the
    // end. fault_position: where the part in which a fault was found begins, in the records'
    // bits.
    std::uint64_t buffer_start;
    std::uint64_t fault_position;
    ListRecord* records;
    std::uint32_t record_count;
    std::uint32_t record_capacity;
    HuffmanTable litlen_table;
    HuffmanTable distance_table;
    // Bytes not yet written read as start_decoder left them: zero for a decoder that is not
    // strict and knows its history.
    std::uint8_t history[HISTORY_RING_SIZE];
};

// The worker receives the context pointer and reads it as the whole state.
static_assert(std::is_standard_layout_v<DecoderState>);
static_assert(offsetof(DecoderState, context) == 0);
static_assert(sizeof(DecoderState::history) == 65536);
static_assert(sizeof(DecoderState) - offsetof(DecoderState, history) - HISTORY_RING_SIZE <
                  alignof(DecoderState),
              "history is the last member");

// A fault that decoding can read through (ERR_STORED_LENGTH, ERR_DISTANCE_TOO_FAR): returned
// to a strict decoder, which ends there; otherwise recorded if it is the first, and 0.
inline std::int32_t read_through_fault(DecoderState& state, std::int32_t fault) {
    if (state.strict != 0) return fault;
    if (state.outcome.read_through == 0) {
        state.outcome.read_through = fault;
        state.outcome.read_through_block = state.outcome.block;
    }
    return 0;
}

}  // namespace inflate
