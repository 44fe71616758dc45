// The records a look at block starts works in, owned by its caller: the scratch memory of
// one thread's looks, and the memo of one scan's raw looks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

// What the raw looks of one scan found where their walks through fixed-code blocks went:
// looks at neighbouring starts fall into step, and in text may walk hundreds of items each.
// An item boundary where a walk passed that went on to a fault, or to the end of a final
// block with too few bytes decoded, is kept by its bit in the file and its block's final bit,
// as is one where a look passed whose stream's trial decode then met a fault, the input's
// end, or such a final block,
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
    // The places that the last look that passed walked, from the start at pending_offset, for
    // keep_failed_raw_walk once its trial decode fails: in a run of one byte value every
    // start decodes to the input's end, past any look.
    static constexpr std::size_t PENDING_MOST = 512;
    std::array<Place, PENDING_MOST> pending;
    std::size_t pending_count;
    std::uint64_t pending_offset;
};

// Makes memo hold nothing of earlier scans, for a scan of the file that may differ.
void start_fault_memo(FaultMemo& memo);

}  // namespace blockstart
