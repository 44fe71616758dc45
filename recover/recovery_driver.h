// rawrecover's driver: decodes a raw DEFLATE stream with the kit's decoder, and after every
// fault searches the input bit by bit for a block where decoding can pick up again. Its
// decoders, buffers and the look's scratch memory are static: one recovery at a time in a
// process.
#pragma once

#include <cstdint>
#include <cstdio>

#include "recover/input_window.h"
#include "recover/recovered_output.h"
#include "worker/driver_loop.h"

namespace recover {

struct RecoveryResult {
    worker::DriveOutcome outcome;  // finished, or the read or write that failed
    int error;                     // the error number of a failed read or write, else 0
    std::uint64_t bits_skipped;
    std::uint32_t places_skipped;
};

// Decodes the stream that window's file holds from its start into out, to the final block or
// the end of the input. The decoder is strict: what rawinflate reads through is damage here. Each block's statistics line, and a "skipped @P-@Q <fault>" line for
// each place skipped, go to lines as they happen.
RecoveryResult recover_stream(InputWindow& window, RecoveredOutput& out, std::FILE* lines);

}  // namespace recover
