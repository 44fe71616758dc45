// Coding the block in hand as DEFLATE: its exact cost as a stored, fixed-code or
// dynamic-code block, the choice, the bits, and one statistics line per block written.
#pragma once

#include <cstdint>

#include "encode/coder_state.h"

namespace encode {

// The first count tokens of the block (count >= 1) as the coding of state.coding says:
// one Huffman-coded block, or as many stored blocks as 65,535-byte pieces take. Only the
// last block written of a final token block is marked final. With state.cost_lines, a line
// "costs stored=%llu fixed=%llu dynamic=%llu chosen=%s" (bits) comes before the block's lines.
void write_token_block(CoderState& state, std::uint32_t count, bool final);

// The shortest valid end of a stream: a final fixed-code block with only the end-of-block
// code, for a stream that has no tokens to code.
void write_empty_final_block(CoderState& state);

// Exact sizes in bits of the block as each coding would write it, the block header
// included. They fill state.codes with the counts and, for dynamic codes, the codes.
struct BlockCosts {
    std::uint64_t data_size;  // bytes the tokens replay to
    std::uint64_t stored_bits;
    std::uint64_t fixed_bits;
    std::uint64_t dynamic_bits;
};
BlockCosts block_costs(CoderState& state, std::uint32_t count);

// The same sizes for symbol counts already in state.codes (end-of-block included) of tokens
// that replay to data_size bytes.
BlockCosts counted_costs(CoderState& state, std::uint64_t data_size);

// Adds the replayed bytes not summed yet to the checksum that the container records.
void sum_replayed_bytes(CoderState& state);

}  // namespace encode
