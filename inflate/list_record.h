// What a listing decoder tells its driver, part by part, as it reads a stream: plain records
// that the driver turns into lines. A decoder that lists nothing never writes one.
#pragma once

#include <cstdint>

namespace inflate {

// How much a decoder tells. The decoder is compiled once per level, so that a decoder that
// lists nothing carries no listing code in its loops.
enum class Listing : std::uint8_t {
    NONE,    // rawinflate, the scanner
    BLOCKS,  // block headers, code descriptions, stored blocks, statistics
    ITEMS,   // all of BLOCKS, and every literal, match and end-of-block code
    // All of ITEMS, and what only a reader who follows every bit needs: each code-length
    // symbol of a dynamic header, and the bits after the final block. Other readers of ITEMS
    // see the records they always saw.
    EXPLAIN,
};

enum class RecordKind : std::uint8_t {
    BLOCK,             // value: block number, final bit, type
    STORED,            // value: LEN, NLEN, padding bits before LEN: their count and value
    HEADER,            // value: literal/length, distance and code-length code counts
    CODE_LENGTHS,      // lengths by symbol of the code-length code; value[0]: how many stored
    LITLEN_LENGTHS,    // lengths of the literal/length code; value[0]: their count
    DISTANCE_LENGTHS,  // lengths of the distance code; value[0]: their count (no position)
    LITERAL,           // value[0]: the byte; code[0]
    MATCH,             // value: length, distance, length symbol, distance symbol; code[0..1]
    END_OF_BLOCK,      // code[0]
    STATISTICS,        // value: the block's statistics line: type, h.size, c.size, d.size
    // EXPLAIN only. A code-length symbol as read: value: the symbol, the index of the first
    // length it gives (literal/length and distance lengths as one sequence), how many it
    // gives, their length; code[0] its code, code[1] its extra bits (as a number) and count.
    CODE_LENGTH_SYMBOL,
    // EXPLAIN only, after the final block: value: the count of bits left in the stream's
    // last byte, and their value.
    STREAM_END,
};

// A code as it was read: its bits, first bit most significant, and how many there are.
struct CodeBits {
    std::uint16_t bits;
    std::uint8_t length;
};

struct ListRecord {
    // The record's first bit, counted from the stream's first byte: 8 * byte + bit, bit 0
    // the byte's least significant.
    std::uint64_t position;
    // The three lengths records point at the decoder's own array, which stays as it is until
    // the driver resumes the worker: a decoder yields at once after making one.
    const std::uint16_t* lengths;
    std::uint32_t value[4];
    CodeBits code[2];  // literal/length (or end-of-block) code, distance code
    RecordKind kind;
    // MATCH: the distance reaches before the start of the output; STORED: NLEN is not the
    // complement of LEN. Both are read through, as rawinflate does.
    std::uint8_t fault_read_through;
};

}  // namespace inflate
