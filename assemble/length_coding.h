// How a dynamic block's literal/length and distance lengths become code-length symbols (RFC
// 1951 section 3.2.7): the symbols a listing gives, where they give exactly these lengths,
// or else the coding of fewest bits that the block's code-length code allows.
#pragma once

#include <cstdint>
#include <span>

#include "deflate/alphabet.h"

namespace assemble {

// The lengths of both tables as one sequence, as a reader takes them: a run may cross from
// the literal/length lengths into the distance lengths.
inline constexpr unsigned MOST_SEQUENCE_LENGTHS =
    deflate::LITLEN_SYMBOLS + deflate::DISTANCE_SYMBOLS;

// One code-length symbol: 0..15 a length; 16, 17, 18 a run of run lengths.
struct LengthSymbol {
    std::uint8_t symbol;
    std::uint8_t run;
};

struct LengthCoding {
    LengthSymbol symbols[MOST_SEQUENCE_LENGTHS];
    std::uint32_t count;
    // Where no coding exists: the first length of the sequence that none reaches past.
    std::uint32_t stuck_at;
};

// Whether given, a listing's symbols, make exactly sequence, each with a code in the
// code-length code of code_length_lengths (by symbol) and each run within its symbol's range.
bool codes_sequence(std::span<const LengthSymbol> given, std::span<const std::uint8_t> sequence,
                    const std::uint8_t* code_length_lengths);

// The coding of sequence in the fewest bits with the symbols that have a code in the
// code-length code. False, with coding.stuck_at, when the code cannot make the sequence.
bool fewest_bits_coding(std::span<const std::uint8_t> sequence,
                        const std::uint8_t* code_length_lengths, LengthCoding& coding);

}  // namespace assemble
