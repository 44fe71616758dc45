// A stream's parse as tokens, in the format lztokens writes: each literal and match of the
// records, in order, so that tokdeflate can code a stream found anywhere again, or one parse
// can be set against another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "inflate/list_record.h"
#include "worker/stream_context.h"

namespace listing {

// A stored block's bytes become literals, taken from the decoded bytes: those of one hand-over
// may end inside the block, whose rest comes first in the next.
struct TokenOutput {
    std::FILE* file;
    std::size_t used;
    std::uint64_t accounted;    // decoded bytes that the records so far stand for
    std::uint64_t delivered;    // decoded bytes handed over before the current ones
    std::uint64_t stored_next;  // the next stored byte still to write as a literal
    std::uint64_t stored_left;
    std::uint8_t bytes[worker::BUFFER_SIZE];
};

// Starts a parse written to file.
void begin_tokens(TokenOutput& output, std::FILE* file);

// Appends the tokens of one hand-over: its records' literals and matches, and its decoded
// bytes where they are a stored block's. Writes out every full buffer. Returns 0, or the
// error number of a failed write.
int write_tokens(TokenOutput& output, std::span<const inflate::ListRecord> records,
                 std::span<const std::uint8_t> decoded);

// Writes out what the buffer holds. Returns 0, or the error number of a failed write.
int flush_tokens(TokenOutput& output);

}  // namespace listing
