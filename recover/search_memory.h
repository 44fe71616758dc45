// The memory of the two repair searches, the nearby search and the weighed search: one record
// that the caller owns and passes down, as large as the searches' largest streams need.
#pragma once

#include <cstddef>
#include <cstdint>

#include "deflate/alphabet.h"
#include "recover/crc_weights.h"
#include "recover/decoding.h"

namespace recover {

// The nearby search keeps the output from the history of its first guess to where its guesses
// end, and the code boundaries and block codes there.
inline constexpr std::size_t NEARBY_KEPT_BYTES = std::size_t{16} << 20;
inline constexpr std::size_t NEARBY_MAX_BOUNDARIES = std::size_t{1} << 20;
inline constexpr std::size_t NEARBY_MAX_BLOCKS = 256;
// The checksums run this far behind the forward decoding, so that the sum of the output
// before the kept bytes can be taken once the first guessed bit's item shows where they start.
inline constexpr std::size_t BEHIND_BYTES = std::size_t{1} << 17;
inline constexpr std::size_t RECENT_RING = 2 * BEHIND_BYTES;
// What a guess decoded from a boundary has made, most recent last.
inline constexpr std::size_t GUESS_RING = 2 * deflate::LARGEST_DISTANCE;

// A code boundary where guesses start: where an item or a block starts, the output before it,
// and the block whose codes decode it (NO_CODES: a block's header starts there).
inline constexpr std::uint32_t NO_CODES = ~std::uint32_t{0};

struct Boundary {
    std::uint64_t bit;
    std::uint64_t out;
    std::uint32_t block;
};

struct NearbyMemory {
    std::uint8_t recent[RECENT_RING];  // the output not yet summed, by its offset in the ring
    std::uint8_t kept[NEARBY_KEPT_BYTES];
    Boundary boundaries[NEARBY_MAX_BOUNDARIES];
    BlockCodes blocks[NEARBY_MAX_BLOCKS];
    std::uint8_t guess_ring[GUESS_RING];
};

// What the weighed search holds: a 10 MB coded text member decodes to some 40 MB.
inline constexpr bool WIDE_ADDRESSES = sizeof(void*) >= 8;
inline constexpr std::size_t WEIGHED_OUTPUT_CAPACITY =
    WIDE_ADDRESSES ? std::size_t{64} << 20 : std::size_t{8} << 20;
// Matches are three bytes long at the least, and in real data far longer on average.
inline constexpr std::size_t WEIGHED_MATCH_CAPACITY = WEIGHED_OUTPUT_CAPACITY / 4;
inline constexpr std::size_t WEIGHED_BLOCK_CAPACITY =
    WIDE_ADDRESSES ? std::size_t{1} << 14 : std::size_t{1} << 11;
inline constexpr std::size_t WEIGHED_ITEM_CAPACITY = std::size_t{1} << 20;  // of one block
// The most output a guess makes before it falls back in step.
inline constexpr std::size_t DETOUR_CAPACITY = 4096;

struct BlockPlace {
    std::uint64_t data_bit;  // its first item, or its stored bytes; NONE: no data
    std::uint64_t end_bit;   // past its end-of-block code or its stored bytes
    std::uint64_t out;       // output before it
    std::uint32_t type;
};

// An item of the block in hand: its bit, and its output offset with, for a match, its length
// and distance (length 0 for a literal and for the end-of-block code, the last). Where the
// size must change (see SizeChangeSums), the sums at the item's output offset p: place(p),
// prefix(p) and moved(p), reduced.
struct Item {
    std::uint64_t bit;
    Copy copy;
    std::uint32_t place;
    std::uint32_t prefix;
    std::uint32_t moved;
};

struct WeighedMemory {
    std::uint8_t output[WEIGHED_OUTPUT_CAPACITY];
    std::uint32_t weight[WEIGHED_OUTPUT_CAPACITY];
    Copy copies[WEIGHED_MATCH_CAPACITY];
    BlockPlace blocks[WEIGHED_BLOCK_CAPACITY];
    BlockCodes codes[WEIGHED_BLOCK_CAPACITY];
    Item items[WEIGHED_ITEM_CAPACITY + 1];
    std::uint8_t detour[DETOUR_CAPACITY + deflate::MATCH_LENGTH_MAX];
    std::uint32_t correction[DETOUR_CAPACITY + deflate::MATCH_LENGTH_MAX];
};

struct SearchMemory {
    NearbyMemory nearby;
    WeighedMemory weighed;
};

}  // namespace recover
