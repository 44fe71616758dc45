// Positions within a range are unsigned 64-bit, like the offset and the length themselves,
// on 32-bit platforms too; a chunk is at most one buffer.
#include "files/file_offset.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

static_assert(sizeof(off_t) >= 8, "offsets past 4 GiB need a 64-bit file offset");

namespace files {

CopyResult short_read(std::FILE* input, int read_errno) {
    if (std::ferror(input)) return {COPY_READ_FAILED, read_errno};
    return {COPY_INPUT_ENDED, 0};
}

std::uint32_t next_chunk_size(std::uint64_t position, std::uint64_t length) {
    // Taken from what is left rather than from position + COPY_BUFFER_SIZE: that sum wraps
    // to a small number in the last chunk of a range ending near 2^64, and the range would
    // then never end.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(length - position, COPY_BUFFER_SIZE));
}

bool seek_to_offset(std::FILE* input, std::uint64_t offset) {
    // Beyond the largest offset of off_t or of the file system (EINVAL), which no file
    // reaches, the end of the input is as good as the offset, and reading the whole input
    // to get there would gain nothing. A pipe refuses both seeks.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return fseeko(input, 0, SEEK_END) == 0;
    if (fseeko(input, static_cast<off_t>(offset), SEEK_SET) == 0) return true;
    return errno == EINVAL && fseeko(input, 0, SEEK_END) == 0;
}

CopyResult skip_by_reading(std::FILE* input, std::uint64_t offset, std::uint8_t* buffer) {
    for (std::uint64_t position = 0; position < offset;) {
        const std::uint32_t chunk = next_chunk_size(position, offset);
        const std::size_t got = std::fread(buffer, 1, chunk, input);
        if (got < chunk) return short_read(input, errno);
        position += chunk;
    }
    return {COPY_COMPLETE, 0};
}

}  // namespace files
