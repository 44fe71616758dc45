// The range copy of byteslice. Positions within the range are unsigned 64-bit, like the
// offset and the length themselves, on 32-bit platforms too; a chunk is at most one buffer.
#include "slice/range_copy.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace slice {

files::CopyResult copy_range(std::FILE* input, std::FILE* output, std::uint64_t length,
                             std::uint8_t* buffer) {
    for (std::uint64_t position = 0; position < length;) {
        const std::uint32_t chunk = files::next_chunk_size(position, length);
        const std::size_t got = std::fread(buffer, 1, chunk, input);
        // Kept before the write, which may change errno even when it succeeds.
        const int read_errno = errno;
        if (std::fwrite(buffer, 1, got, output) != got) return {files::COPY_WRITE_FAILED, errno};
        if (got < chunk) return files::short_read(input, read_errno);
        position += chunk;
    }
    return {files::COPY_COMPLETE, 0};
}

}  // namespace slice
