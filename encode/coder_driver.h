// The coder's driver: runs the worker through the driver loop, refilling its tokens from a
// file and writing its stream to one. Its state, buffers and tables are static: one coding at
// a time in a process.
#pragma once

#include <cstdio>

#include "encode/coder_state.h"
#include "worker/driver_loop.h"

namespace encode {

enum class CodeFileOutcome { finished, invalid_token, read_failed, write_failed };

struct CodeFileResult {
    CodeFileOutcome outcome;
    int error;         // the error number of a failed read or write, else 0
    TokenFault fault;  // the first bad token, for invalid_token
};

// Codes the token file input as a raw DEFLATE stream into output, every block as coding
// says, and prints each block's statistics line on lines (none when null). At a bad token
// the stream still ends in a final block, after the tokens before it. It stops at the first
// failed read, after writing every bit coded before it (the last byte padded with zero bits),
// or at the first failed write; the caller flushes and closes output. It may run again in
// the same process with fresh files. In a container, its header comes first, and the trailer
// follows a stream that ended (also before a bad token), with the checksum and size of the
// data the stream holds.
CodeFileResult code_token_file(std::FILE* input, std::FILE* output, std::FILE* lines,
                               BlockCoding coding,
                               OutputContainer container = OutputContainer::raw);

// The same with every choice: split says where blocks end; with cost_lines each block's
// lines follow a line of the three codings' costs (block_writer.h).
struct CodingChoices {
    BlockCoding coding = BlockCoding::best;
    OutputContainer container = OutputContainer::raw;
    BlockSplit split = BlockSplit::every_bound;
    bool cost_lines = false;
};
CodeFileResult code_token_file(std::FILE* input, std::FILE* output, std::FILE* lines,
                               const CodingChoices& choices);

}  // namespace encode
