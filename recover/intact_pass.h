// The intact pass: the stream decoded strictly (a fault rawinflate reads through ends it), every
// byte written to the output and each block's statistics kept in the caller's list, printed
// only once the container's record certifies the stream.
#pragma once

#include <cstdio>

#include "recover/recovery_memory.h"
#include "recover/recovery_passes.h"

namespace recover {

// Decodes the stream from request.first_bit into memory.output, the blocks' statistics into
// memory.intact. ended: intact, that is, the final block ended without a fault within the
// blocks the list holds (end_bit the bit after it); not intact, the output holds bytes to
// drop.
PassResult intact_pass(RecoveryMemory& memory, const StreamRequest& request);

// The intact pass with its verdict, for a stream read with a repair's change: the result's
// outcome, error and end, and the recovery's check. True when the record certifies the output.
bool certified_intact_pass(RecoveryMemory& memory, const Stream& stream, Recovery& recovery);

// Prints the statistics lines of the blocks the last intact pass kept.
void print_intact_lines(std::FILE* lines, const IntactBlocks& intact);

}  // namespace recover
