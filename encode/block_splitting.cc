// The worker's block loop. A full block is coded only once one more good token has been
// read, so the block that ends the stream, at the end of input or before a bad token, is
// always the one marked final and never has to be followed by an empty one.
#include "encode/block_splitting.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "encode/bit_writer.h"
#include "encode/block_writer.h"
#include "encode/token_reader.h"

namespace encode {

namespace {

void split_every_bound(CoderState& state) {
    while (read_block_tokens(state, BLOCK_TOKEN_BOUND + 1)) {
        write_token_block(state, BLOCK_TOKEN_BOUND, false);
        state.block[0] = state.block[BLOCK_TOKEN_BOUND];
        state.block_size = 1;
    }
    if (state.block_size == 0)
        write_empty_final_block(state);
    else
        write_token_block(state, state.block_size, true);
}

void count_chunks(CoderState& state, const std::uint32_t size, const std::uint32_t chunks) {
    ChunkCounts& counts = state.chunks;
    for (std::uint32_t c = 0; c < chunks; ++c) {
        std::uint32_t* const litlen = counts.litlen[c];
        std::uint32_t* const distance = counts.distance[c];
        std::fill_n(litlen, LITLEN_SYMBOLS, 0);
        std::fill_n(distance, DISTANCE_SYMBOLS, 0);
        std::uint64_t data_size = 0;
        const std::uint32_t end = std::min(size, (c + 1) * SPLIT_CHUNK);
        for (std::uint32_t t = c * SPLIT_CHUNK; t < end; ++t) {
            const Token token = state.block[t];
            if (token.distance == 0) {
                litlen[token.value] += 1;
                data_size += 1;
                continue;
            }
            litlen[FIRST_LENGTH_SYMBOL + LENGTH_INDEX[token.value]] += 1;
            distance[distance_symbol(token.distance)] += 1;
            data_size += token.value;
        }
        counts.data_size[c] = data_size;
    }
}

// The bits the counts in state.codes take as one block in the coding the mode allows.
std::uint64_t least_cost(CoderState& state, const std::uint64_t data_size) {
    state.codes.litlen_count[END_OF_BLOCK] = 1;
    const BlockCosts costs = counted_costs(state, data_size);
    switch (state.coding) {
    case BlockCoding::stored:
        return costs.stored_bits;
    case BlockCoding::fixed:
        return costs.fixed_bits;
    case BlockCoding::dynamic:
        return costs.dynamic_bits;
    case BlockCoding::best:
        break;
    }
    return std::min({costs.stored_bits, costs.fixed_bits, costs.dynamic_bits});
}

// The cheapest cut of the span's chunks into blocks: for every chunk end, the cheapest cost
// of everything before it, over every place its last block may start.
void weigh_cuts(CoderState& state, const std::uint32_t chunks) {
    ChunkCounts& counts = state.chunks;
    BlockCodes& codes = state.codes;
    counts.least[0] = 0;
    for (std::uint32_t end = 1; end <= chunks; ++end) {
        std::fill(std::begin(codes.litlen_count), std::end(codes.litlen_count), 0);
        std::fill(std::begin(codes.distance_count), std::end(codes.distance_count), 0);
        std::uint64_t data_size = 0;
        counts.least[end] = UINT64_MAX;
        const std::uint32_t first = end > SPLIT_LONGEST_BLOCK ? end - SPLIT_LONGEST_BLOCK : 0;
        for (std::uint32_t start = end; start-- > first;) {
            for (unsigned s = 0; s < LITLEN_SYMBOLS; ++s)
                codes.litlen_count[s] += counts.litlen[start][s];
            for (unsigned s = 0; s < DISTANCE_SYMBOLS; ++s)
                codes.distance_count[s] += counts.distance[start][s];
            data_size += counts.data_size[start];
            const std::uint64_t cost = counts.least[start] + least_cost(state, data_size);
            if (cost < counts.least[end]) {
                counts.least[end] = cost;
                counts.block_start[end] = start;
            }
        }
    }
}

// Writes the first count tokens of the span as one block and moves the rest to its front.
void write_leading_block(CoderState& state, const std::uint32_t count, const bool final) {
    write_token_block(state, count, final);
    std::memmove(state.block, state.block + count, (state.block_size - count) * sizeof(Token));
    state.block_size -= count;
}

void split_by_cost(CoderState& state) {
    for (;;) {
        const bool more = read_block_tokens(state, SPLIT_SPAN + 1);
        const std::uint32_t size = more ? SPLIT_SPAN : state.block_size;
        if (size == 0) {
            write_empty_final_block(state);
            return;
        }
        const std::uint32_t chunks = (size + SPLIT_CHUNK - 1) / SPLIT_CHUNK;
        count_chunks(state, size, chunks);
        weigh_cuts(state, chunks);
        // The cut's chunk ends, found from the last block back.
        std::uint32_t ends[SPLIT_CHUNKS];
        std::uint32_t blocks = 0;
        for (std::uint32_t end = chunks; end > 0; end = state.chunks.block_start[end])
            ends[blocks++] = end;
        // A full span always holds more chunks than one block spans, so at least one block
        // is written before the last is weighed again.
        const std::uint32_t written = more ? blocks - 1 : blocks;
        std::uint32_t at = 0;
        for (std::uint32_t b = blocks; b > blocks - written; --b) {
            const std::uint32_t end = std::min(size, ends[b - 1] * SPLIT_CHUNK);
            write_leading_block(state, end - at, !more && b == 1);
            at = end;
        }
        if (!more) return;
    }
}

}  // namespace

void coder_worker(CoderState* state) {
    if (state->split == BlockSplit::by_cost)
        split_by_cost(*state);
    else
        split_every_bound(*state);
    flush_to_byte(*state);
    yield_to_driver(&state->context, STATUS_DONE);
    // The driver never resumes a worker that has reported STATUS_DONE.
    std::abort();
}

}  // namespace encode
