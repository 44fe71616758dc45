// The tokenizer worker: a greedy LZ77 parse with hash chains, written as tokens.
#pragma once

#include <cstdint>

#include "tokenize/tokenizer_state.h"

namespace tokenize {

// The hash of the three bytes at bytes[0..2]; only the low 5 bits of the first survive.
inline std::uint32_t hash3(const std::uint8_t* bytes) {
    return ((((std::uint32_t{bytes[0]} << 5) ^ bytes[1]) << 5) ^ bytes[2]) & (HASH_SIZE - 1);
}

// Makes position, whose three bytes hash to hash, the newest entry of its chain.
inline void insert_position(TokenizerState& state, const std::uint32_t position,
                            const std::uint32_t hash) {
    state.chain_links[position & (HASH_SIZE - 1)] = state.hash_heads[hash];
    state.hash_heads[hash] = position;
}

// The worker entry: tokenizes everything the driver hands over, yields STATUS_DONE once
// the driver has set end_of_input, and never returns.
[[noreturn]] void tokenizer_worker(TokenizerState* state);

}  // namespace tokenize
