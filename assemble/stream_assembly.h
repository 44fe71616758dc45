// A listing assembled into the raw DEFLATE stream it describes, line by line: the values of
// its lines coded with each block's canonical codes, every rule of RFC 1951 checked on the
// way, so that a listing that breaks the stream is refused at its line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "assemble/length_coding.h"
#include "assemble/listing_line.h"
#include "deflate/alphabet.h"

namespace assemble {

// Where the assembly stands in the listing.
enum class Stage : std::uint8_t {
    before_stream,  // no block yet
    block_header,   // a dynamic block's line: its header line comes next
    description,    // a dynamic block's header line read: its lengths lines come
    items,          // a Huffman-coded block's items
    stored_data,    // a stored block's explained lines and data
    between_blocks,
};

// The bits written so far, first bit of each byte its lowest.
struct BitSink {
    std::vector<std::uint8_t> bytes;
    std::uint64_t held;  // bits not yet a whole byte, in the low count bits
    unsigned count;
};

// Why the assembly stopped: the line (from 1) and the reason, or line 0 when it did not.
struct Refusal {
    std::uint64_t line;
    char reason[160];
};

struct Assembly {
    BitSink sink;
    Stage stage;
    Refusal refusal;
    std::uint64_t line;         // the line in hand
    std::uint64_t output_size;  // bytes the stream decodes to so far
    std::uint32_t block;        // the block in hand, from 1
    bool final;
    std::uint32_t type;
    std::uint64_t block_line;

    // A dynamic block's description as its lines give it.
    std::uint32_t litlen_count;    // 257 + HLIT
    std::uint32_t distance_count;  // 1 + HDIST
    std::uint32_t code_length_count;
    bool code_length_lengths_read;
    bool litlen_given;
    std::uint64_t litlen_line;
    std::uint8_t code_length_lengths[deflate::CODE_LENGTH_SYMBOLS];
    std::uint8_t sequence[MOST_SEQUENCE_LENGTHS];  // litlen, then distance lengths
    LengthCoding given;                            // the explained code-length symbols
    LengthCoding chosen;                           // the assembler's own, where those do not fit

    // The codes of the block in hand, reversed as the stream holds them.
    std::uint8_t litlen_length[deflate::FIXED_LITLEN_SYMBOLS];
    std::uint16_t litlen_code[deflate::FIXED_LITLEN_SYMBOLS];
    std::uint8_t distance_length[deflate::DISTANCE_SYMBOLS];
    std::uint16_t distance_code[deflate::DISTANCE_SYMBOLS];

    // A match waits for the explained line that may name its length symbol.
    bool match_waits;
    std::uint32_t match_length;
    std::uint32_t match_distance;
    std::uint64_t match_line;
    bool length_symbol_284;  // 258 as symbol 284 with extra 31

    // A stored block: its LEN, whether its LEN and NLEN are written, its data so far.
    std::uint32_t stored_length;
    std::uint64_t stored_line;
    bool stored_open;
    std::uint32_t stored_bytes;
    std::int32_t padding_bits;   // the explained padding, -1 for none
    std::int32_t trailing_bits;  // the explained trailing bits, -1 for none
    unsigned padding_count;
    unsigned trailing_count;

    ListingLine parsed;
};

// Makes assembly ready for a listing's first line.
void start_assembly(Assembly& assembly);

// Takes one line of the listing (without its newline). False once the assembly is refused,
// with assembly.refusal telling where and why.
bool take_line(Assembly& assembly, std::string_view text);

// Ends the listing: the last block must be final and ended. True with the whole stream in
// assembly.sink.bytes; false with assembly.refusal.
bool end_assembly(Assembly& assembly);

struct FileAssembly {
    bool assembled;
    int read_error;  // the error number of a failed read, else 0
};

// Reads input to its end and assembles it, stopping at the first refusal.
FileAssembly assemble_file(std::FILE* input, Assembly& assembly);

}  // namespace assemble
