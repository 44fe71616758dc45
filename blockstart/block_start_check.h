// A quick look at the first blocks of a stream held in memory, without the worker: for a
// scan that tries many offsets where a stream might start, most of which cannot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "worker/stream_context.h"

namespace blockstart {

// One symbol of the code-length code: its code's bits, and the run of lengths it stands for,
// run_base plus the extra bits after the code (extra_mask) long, of value, or of the previous
// length for value 16.
struct LengthStep {
    std::uint8_t code_bits;
    std::uint8_t used;  // code and extra bits
    std::uint8_t extra_mask;
    std::uint8_t run_base;
    std::uint8_t value;
};

// The code-length code by its next bits, as many as its longest code has (mask), each step
// at all the entries whose first bits are its code.
struct CodeLengthTable {
    std::array<LengthStep, 128> steps;
    unsigned mask;
};

// The memory a look works in, owned by its caller: one for each thread that looks. Its
// contents carry nothing from one look to the next that changes an answer; the cache only
// saves building a table again.
struct LookScratch {
    // Tables built before, by the code they were built for: in machine code the same few
    // instruction sequences pass for a code-length code over and over.
    struct CachedTable {
        std::uint64_t key;  // the 3-bit lengths, the last ones 0 when fewer are sent; 0 for none
        bool usable;        // some length from 1 to 15 has a code
        CodeLengthTable table;
    };
    static constexpr unsigned CACHED_TABLE_BITS = 3;
    std::array<CachedTable, 1u << CACHED_TABLE_BITS> cached_tables;
    // The earlier places of the four bytes at each position of the decoded bytes that
    // encoder_wrote_fixed_blocks looks at, by a hash: the last one plus one, and before each
    // position the one before it, plus one.
    static constexpr unsigned OCCURRENCE_BITS = 12;
    std::array<std::uint32_t, 1u << OCCURRENCE_BITS> occurrences;
    std::array<std::uint32_t, worker::BUFFER_SIZE> previous_occurrence;
};

// How far a look goes: a container whose first block alone earns a line needs only that
// one; a stream that must reach its final block fails at a fault in any.
enum class CheckedBlocks { first, until_final };

// False when a strict decoder that starts a stream at bytes faults in its first block, or,
// with until_final, in a later one: block type 3; a stored block whose NLEN is not the
// complement of LEN; in a fixed-code block, literal/length symbol 286 or 287, distance
// symbol 30 or 31, or a distance before the start; a dynamic block's code description that
// read_dynamic_header rejects. Looks at the data of fixed-code and stored blocks only, and
// at up to 16 blocks and 16,384 fixed-code items. True otherwise, also when bytes end before
// the look does: the decoder then decides.
bool may_start_stream(LookScratch& scratch, std::span<const std::uint8_t> bytes, CheckedBlocks checked);

// What the raw looks of one scan found where their walks through fixed-code blocks went:
// looks at neighbouring starts fall into step, and in text may walk hundreds of items each.
// An item boundary where a walk passed that went on to a fault, or to the end of a final
// block with too few bytes decoded, is kept by its bit in the file and its block's final bit,
// with the bytes decoded before it. A walk that reaches it with no more decoded meets the same
// end: its items and blocks from there are the same, each distance reaches as far or further
// back, and a stored or dynamic block's look does not depend on what was decoded.
struct FaultMemo {
    static constexpr std::size_t PLACES = 4096;
    struct Place {
        std::uint64_t bit;  // twice the bit in the file, plus the final bit, plus one
        std::uint32_t decoded;
        std::uint32_t scan;  // the scan that kept it
    };
    std::array<Place, PLACES> places;
    std::uint32_t scan;  // what the places of this scan hold
};

// Makes memo hold nothing of earlier scans, for a scan of the file that may differ.
void start_fault_memo(FaultMemo& memo);

struct OpenWalks;

// As may_start_stream with until_final, for a raw stream at bytes, which lie at offset in the
// file: also false where its final block ends within the look with fewer than fewest_decoded
// bytes decoded, and where memo shows either. Keeps in memo what the look finds. With walks,
// where its bit start is open, the walk through the first block goes on from there.
bool may_start_raw_stream(LookScratch& scratch, std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint64_t fewest_decoded,
                          FaultMemo& memo, const OpenWalks* walks = nullptr, unsigned start = 0);

// As may_start_stream for the first block only, for a block that starts at bit first_bit of
// bytes inside a stream whose earlier bytes are not known: its distances may reach as far
// back as the format allows.
bool may_start_block(LookScratch& scratch, std::span<const std::uint8_t> bytes, std::size_t first_bit);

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
    std::uint64_t open;  // one bit for each start with a walk to go on from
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

// The later starts that fail with start, one of walks, when the look at start failed.
std::uint64_t failing_with(const OpenWalks& walks, unsigned start);

// Whether a dynamic block's counts lie within the alphabets and its code-length code fills
// the code space exactly, as read_dynamic_header takes them, for a block header at bit k (0
// to 7) of at; 11 bytes are read.
bool dynamic_counts_sound(const std::uint8_t* at, unsigned k);

// Whether the stored and fixed-code blocks that start the sound stream at bytes, up to its
// first dynamic block, are as an encoder writes them: data that a fixed code does not make
// smaller go stored, and a match is as long as the bytes allow. decoded holds the stream's
// first decoded bytes. True where bytes end before the look does.
bool encoder_wrote_fixed_blocks(LookScratch& scratch, std::span<const std::uint8_t> bytes,
                                std::span<const std::uint8_t> decoded);

}  // namespace blockstart
