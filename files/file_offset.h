// Reaching an offset in an input, by seeking where it can be positioned and by reading
// through a buffer where it cannot: byteslice and deflatelist reach their offsets alike.
#pragma once

#include <cstdint>
#include <cstdio>

namespace files {

// Every read and every write of a skip or a copy moves at most this many bytes.
constexpr std::uint32_t COPY_BUFFER_SIZE = 1048576;
static_assert(COPY_BUFFER_SIZE == 1u << 20, "the copy buffer is exactly 1 MiB");

enum CopyStatus {
    COPY_COMPLETE,     // every byte asked for was moved
    COPY_INPUT_ENDED,  // the input ended first; what existed was moved
    COPY_READ_FAILED,
    COPY_WRITE_FAILED,
};

struct CopyResult {
    CopyStatus status;
    int error_number;  // errno of the failed call, 0 unless the status is a failure
};

// Bytes to move next when position of length bytes are handled: at most one buffer and at
// most what is left of the range.
std::uint32_t next_chunk_size(std::uint64_t position, std::uint64_t length);

// What a read that came up short means: the end of input, or a read error with the errno it
// left (read_errno).
CopyResult short_read(std::FILE* input, int read_errno);

// Positions input at offset from its start, with a 64-bit file offset so that offsets of
// 2 GiB and more work; an offset the input cannot be positioned at, beyond the largest file
// offset there can be, leaves it at its end. False when the input cannot be positioned at
// all (a pipe or a FIFO).
bool seek_to_offset(std::FILE* input, std::uint64_t offset);

// Reaches offset in an input that cannot be positioned by reading and discarding that many
// bytes through buffer, of COPY_BUFFER_SIZE bytes.
CopyResult skip_by_reading(std::FILE* input, std::uint64_t offset, std::uint8_t* buffer);

}  // namespace files
