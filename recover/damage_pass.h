// The damage pass: a decoding of a damaged stream from its first bit that stops at each piece
// of evidence and at each fault, skips the damaged range, and goes on at the pick-up point
// after it, to the final block or the end of the input.
#pragma once

#include <cstdio>

#include "recover/recovery_memory.h"
#include "recover/recovery_passes.h"

namespace recover {

// Decodes the stream that memory's window holds, from request.first_bit, into memory.output.
// The decoder is strict: what rawinflate reads through is damage here. Each block's statistics
// line, and a "skipped @P-@Q <what>" line for each place skipped, go to lines (null: none) as
// they happen, positions in the file's bits.
PassResult damage_pass(RecoveryMemory& memory, std::FILE* lines, const StreamRequest& request);

}  // namespace recover
