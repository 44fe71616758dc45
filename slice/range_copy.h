// The range copy of byteslice: moving the range's bytes from one stream to another through
// the one copy buffer, once the input stands at the range's start (files/file_offset.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "files/file_offset.h"

namespace slice {

// Moves length bytes from input to output through buffer, of files::COPY_BUFFER_SIZE bytes,
// one chunk at a time; a short read ends the copy after its bytes are written.
files::CopyResult copy_range(std::FILE* input, std::FILE* output, std::uint64_t length,
                             std::uint8_t* buffer);

}  // namespace slice
