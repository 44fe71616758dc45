// The looks that settle many starts at once from the bytes alone: the look at many, at the
// first bit of STARTS_LOOKED_AT bytes, sixteen lanes at a time and one walk per run of 8-bit
// literals through a fixed-code block; and the look at the eight bits of one byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "deflate/alphabet.h"
#include "deflate/code_rules.h"

namespace blockstart {

// The positions one look at many covers, the bytes it reads after each, and the bytes it
// reads from the first of them.
inline constexpr std::size_t STARTS_LOOKED_AT = 64;
inline constexpr std::size_t STARTS_READ_AHEAD = 48;
inline constexpr std::size_t STARTS_BYTES = STARTS_LOOKED_AT + STARTS_READ_AHEAD;

// Where possible_starts left the walk through the first block, a fixed-code one, of each
// start whose walk it stopped at the bytes' end or at the block's end: the bit past the
// start's first byte and the bytes decoded, for the look at that start to go on from.
// The starts of a group go on from one walk, each a byte further on with a byte fewer
// decoded: where the look at one fails, it fails at each later one whose block has the same
// final bit.
struct OpenWalks {
    std::uint64_t open;   // one bit for each start with a walk to go on from
    std::uint64_t ended;  // of those, the ones whose walk reached the block's end
    std::uint64_t final;  // one bit for each start whose block is marked final
    std::array<std::uint16_t, STARTS_LOOKED_AT> bit;
    std::array<std::uint32_t, STARTS_LOOKED_AT> decoded;
    std::array<std::uint64_t, STARTS_LOOKED_AT> group;
};

// One bit for each of the STARTS_LOOKED_AT positions from bytes on, the first lowest, clear
// where may_start_stream, given STARTS_READ_AHEAD bytes or more from there, is sure to return
// false: block type 3, a stored block whose NLEN is not the complement of LEN, a dynamic
// block's counts or the code space of its code-length code, a fixed-code block whose items
// fault within those bytes. Settles most positions of bytes that start no stream with a
// branch on few; the rest of a stream is left to may_start_stream. walks is given where the
// walks it leaves open stopped.
std::uint64_t possible_starts(const std::uint8_t* bytes, OpenWalks& walks);

// Where possible_starts left the walk of one start: the bit past its first byte it stopped
// at, the bytes decoded there, and whether the block ended there.
struct OpenWalk {
    std::uint16_t bit;
    std::uint32_t decoded;
    bool ended;
};

// The walk that walks holds for start, one of its positions or STARTS_LOOKED_AT and beyond
// for none, if it left one open there.
inline std::optional<OpenWalk> open_walk(const OpenWalks& walks, unsigned start) {
    if (start >= STARTS_LOOKED_AT || ((walks.open >> start) & 1) == 0) return std::nullopt;
    return OpenWalk{walks.bit[start], walks.decoded[start], ((walks.ended >> start) & 1) != 0};
}

// The later starts that fail with start, one of walks, when the look at start failed.
std::uint64_t failing_with(const OpenWalks& walks, unsigned start);

// The bytes dynamic_counts_sound reads.
inline constexpr std::size_t DYNAMIC_COUNTS_BYTES = 11;

// Whether a dynamic block's counts lie within the alphabets and its code-length code fills
// the code space exactly, as read_dynamic_header takes them, for a block header at bit k (0
// to 7) of at; DYNAMIC_COUNTS_BYTES bytes are read.
bool dynamic_counts_sound(const std::uint8_t* at, unsigned k);

// One bit for each bit k (0 to 7) of the byte whose word (it and the 7 bytes after it, the
// first lowest) is word, where a dynamic or a stored block may start: the counts of a dynamic
// block within the alphabets, or a stored block's LEN and NLEN complements. For a search
// through every bit, before dynamic_counts_sound and may_start_block.
//   From bit k: BFINAL, BTYPE (2 bits, first bit lowest), HLIT (5), HDIST (5). So bit k of
//   ~(word >> 1) & (word >> 2) is set where BTYPE is 2 (bits k+1, k+2 = 0, 1); a count is 30
//   or 31 where its upper four bits are all set: bits k+4 to k+7 for HLIT, k+9 to k+12 for
//   HDIST. A stored block's LEN is at byte 1 for k <= 5, at byte 2 for k = 6 and 7.
inline std::uint8_t possible_block_starts(std::uint64_t word) {
    const std::uint64_t w = word;
    const std::uint64_t dynamic = ~(w >> 1) & (w >> 2) &
                                  ~((w >> 4) & (w >> 5) & (w >> 6) & (w >> 7)) &
                                  ~((w >> 9) & (w >> 10) & (w >> 11) & (w >> 12));
    const std::uint64_t stored_type = ~(w >> 1) & ~(w >> 2);
    const auto complements = [w](unsigned byte) {
        const std::uint64_t lengths = w >> (8 * byte);
        return ((lengths ^ (lengths >> 16)) & 0xFFFF) == 0xFFFF;
    };
    const std::uint64_t stored =
        stored_type & ((complements(1) ? 0x3F : 0) | (complements(2) ? 0xC0 : 0));
    return static_cast<std::uint8_t>(dynamic | stored);
}

// The counts the bit trick above refuses are those the decoder refuses: HLIT 30 and 31, and
// HDIST 30 and 31.
static_assert(!deflate::counts_acceptable(deflate::FEWEST_LITLEN_CODES + 30,
                                          deflate::FEWEST_DISTANCE_CODES));
static_assert(!deflate::counts_acceptable(deflate::FEWEST_LITLEN_CODES,
                                          deflate::FEWEST_DISTANCE_CODES + 30));
static_assert(deflate::counts_acceptable(deflate::FEWEST_LITLEN_CODES + 29,
                                         deflate::FEWEST_DISTANCE_CODES + 29));

}  // namespace blockstart
