// The decoder's driver: runs the worker through the driver loop, refilling its input from a
// file and writing its output to one. Its decoder and buffers are static: one decode_file at a
// time in a process.
#pragma once

#include <cstdint>
#include <cstdio>

#include "inflate/decode_outcome.h"
#include "worker/driver_loop.h"

namespace inflate {

struct DecodeFileResult {
    worker::DriveOutcome outcome;  // finished, or the read or write that failed
    int error;                     // the error number of a failed read or write, else 0
    DecodeOutcome decode;          // how decoding ended, when finished
    std::uint64_t stream_bytes;    // input bytes the stream took, to the byte of its last bit
};

// Decodes the raw DEFLATE stream of input into output, one statistics line per block to
// statistics (null: none). finished means the worker ended, at the final block or at a
// fault: decode says which. It stops at the first failed read or write, after writing what
// was decoded before it; the caller flushes and closes output. It may run again in the same
// process with fresh files.
DecodeFileResult decode_file(std::FILE* input, std::FILE* output, std::FILE* statistics);

}  // namespace inflate
