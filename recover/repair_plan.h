// The repair plan: which search looks for the one change the record certifies, and where (a
// PNG's failing chunk by its CRC's syndrome, the weighed search over a gzip or zip stream that
// decodes to its end, the nearby search before the failing place or over a short stream), and
// the stream decoded again with the change it found.
#pragma once

#include <cstddef>
#include <cstdio>

#include "recover/recovery_memory.h"
#include "recover/recovery_passes.h"
#include "recover/stream_place.h"
#include "recover/stream_record.h"

namespace recover {

// Looks for one change that the record certifies after the search pass, whose result and
// judged record recovery and judged hold, and where there is exactly one, decodes the stream
// with it into file: true when that made the output whole (or a read or write failed, which
// recovery then holds).
bool try_repair(RecoveryMemory& memory, std::FILE* file, std::FILE* lines,
                const InputRequest& request, Stream& stream, std::size_t head_size,
                const JudgedRecord& judged, Recovery& recovery);

}  // namespace recover
