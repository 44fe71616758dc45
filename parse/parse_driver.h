// The parser's driver: reads the input segment by segment, finds every segment's matches,
// runs the passes, and writes the tokens of each segment's cheapest pass. Its state is
// static: one parse at a time in a process.
#pragma once

#include <cstdint>
#include <cstdio>

#include "parse/parse_state.h"

namespace parse {

enum class ParseOutcome { finished, read_failed, write_failed };

struct ParseResult {
    ParseOutcome outcome;
    int error;  // the error number of a failed read or write, else 0
    // The passes each segment ran (1 for the lazy parse), and what each pass's tokens take,
    // summed over the segments, in bits under the Huffman codes of each segment's own counts.
    unsigned passes;
    std::uint64_t pass_bits[MOST_PASSES];
    std::uint64_t kept_bits;  // the same for the tokens written: each segment's cheapest pass
    std::uint64_t input_size;
    std::uint64_t token_count;
};

// Parses input as mode says and writes the tokens to output; the caller flushes and closes
// it. Stops at the first failed read, after writing the tokens of every segment before it,
// or at the first failed write.
ParseResult parse_file(std::FILE* input, std::FILE* output, ParseMode mode);

}  // namespace parse
