// Token records to LZ items to fixed-code blocks, through the test stream writer.
#include "bench/token_streams.h"

#include <algorithm>
#include <stdexcept>

#include "tests/support/deflate_writer.h"

using namespace test_support;

namespace {

// Each token is four bytes: a 16-bit little-endian distance, then a 16-bit little-endian value.
constexpr std::size_t TOKEN_SIZE = 4;
constexpr std::size_t MAX_STORED_BLOCK = 65535;  // LEN is 16 bits, RFC 1951 section 3.2.4
constexpr unsigned MIN_MATCH = 3;
constexpr unsigned MAX_MATCH = 258;
constexpr unsigned MAX_DISTANCE = 32768;
constexpr unsigned BYTE_VALUES = 256;

LzItem item_of_token(std::span<const std::uint8_t, TOKEN_SIZE> token) {
    // Example: bytes 04 00 0A 00 give distance 4 and value 10, a match of length 10 that reaches 4
    // bytes back. Distance 0 makes the value a literal byte.
    const unsigned distance = token[0] | token[1] << 8;
    const unsigned value = token[2] | token[3] << 8;
    if (distance == 0) {
        if (value >= BYTE_VALUES) throw std::runtime_error("literal token above 255");
        return literal(static_cast<std::uint8_t>(value));
    }
    if (value < MIN_MATCH || value > MAX_MATCH || distance > MAX_DISTANCE)
        throw std::runtime_error("match token outside RFC 1951's lengths and distances");
    return match(value, distance);
}

}  // namespace

std::vector<std::uint8_t> fixed_block_stream(std::span<const std::uint8_t> tokens) {
    // A length that is not a multiple of 4 is rejected before any block is written.
    if (tokens.size() % TOKEN_SIZE != 0) throw std::runtime_error("token file cut inside a token");
    const std::size_t count = tokens.size() / TOKEN_SIZE;
    BitWriter writer;
    std::vector<LzItem> block;
    block.reserve(ITEMS_PER_BLOCK);
    // An empty token stream still needs its one final block.
    std::size_t next = 0;
    // The do-while writes at least one block, so an empty token stream gives one final, empty
    // fixed-code block. Each block takes up to ITEMS_PER_BLOCK tokens and is final when it takes
    // the last one.
    do {
        block.clear();
        const std::size_t end = std::min(count, next + ITEMS_PER_BLOCK);
        for (; next < end; ++next)
            block.push_back(item_of_token(tokens.subspan(next * TOKEN_SIZE).first<TOKEN_SIZE>()));
        put_fixed_block(writer, next == count, block);
    } while (next < count);
    return std::move(writer.bytes);
}

std::vector<std::uint8_t> stored_block_stream(std::span<const std::uint8_t> data) {
    BitWriter writer;
    std::size_t next = 0;
    // Each block takes at most 65,535 bytes: 70,000 bytes give one block of 65,535 and a final one
    // of 4,465. Empty data gives one final, empty stored block.
    do {
        const std::size_t size = std::min(MAX_STORED_BLOCK, data.size() - next);
        put_stored_block(writer, next + size == data.size(), data.subspan(next, size));
        next += size;
    } while (next < data.size());
    return std::move(writer.bytes);
}
