// The code description of a dynamic block (RFC 1951 section 3.2.7).
#pragma once

#include <cstdint>

#include "inflate/list_record.h"

namespace inflate {

struct DecoderState;

// Reads the code description that follows a type 2 block header and leaves the block's
// codes in litlen_table and distance_table. Returns 0, or ERR_TOO_MANY_CODES ..
// ERR_INVALID_SYMBOL at the first fault. A listing decoder makes the header's and the
// three lengths' records.
template <Listing LIST>
std::int32_t read_dynamic_header(DecoderState& state);

// Builds the state's two tables from a dynamic block's nlen literal/length code lengths
// (257..286) and ndist distance code lengths (1..30), each 0..15, and judges them as a code
// description is judged. Returns 0, or ERR_LITLEN_LENGTHS, ERR_NO_END_OF_BLOCK (strict only)
// or ERR_DISTANCE_LENGTHS.
std::int32_t build_block_tables(DecoderState& state, const std::uint16_t* litlen_lengths,
                                unsigned nlen, const std::uint16_t* distance_lengths,
                                unsigned ndist);

}  // namespace inflate
