// The stream placed in its container: the container read at the offset (or none, for raw
// DEFLATE), the coded source readied for its coded bytes, and what the passes need to know of
// those bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "container/container_head.h"
#include "recover/recovery_memory.h"

namespace recover {

struct InputRequest {
    std::FILE* input;
    std::uint64_t at;  // where the container (or the raw stream) starts
    bool raw;          // raw DEFLATE, whatever the bytes at the offset look like
    // Where the container records a checksum: find and undo one flipped bit or one changed
    // byte that the checksum then certifies.
    bool repair = false;
};

struct StreamRequest {
    std::uint64_t first_bit;  // the coded bit where the stream's first block starts
    // Bytes after the final block that belong to it: a container's trailer.
    std::uint64_t trailer_size;
    // Whether the coded bytes are the stream's alone, so that the final block ends at their
    // end (a zip entry of recorded size, a PNG's image data), save the trailer.
    bool bytes_end_with_stream;
    // Whether the coded bytes have no run of one value that is not damage: a PNG's image
    // data, whose chunks' CRCs tell damage exactly.
    bool chunks_tell_damage;
    // Whether the stream lies in a container, whose blocks end before another one's head.
    bool in_container;
    // The bytes the first place skipped took, where an earlier pass learned it from the size
    // the container records; NONE where not known.
    std::uint64_t first_gap = NONE;
};

// The stream's place: the container read at the offset, and what the passes need to know of
// the coded bytes.
struct Stream {
    std::optional<container::ContainerHead> head;  // none: raw
    StreamRequest request;
};

// Reads the head bytes at the offset into memory.head_bytes, head_size of them (reading past
// the bytes before it where the input cannot seek); 0, or the error number of a failed read.
int read_head(RecoveryMemory& memory, const InputRequest& request, bool seekable,
              std::size_t& head_size);

// What a pass reads the coded source with: no change, or one coded byte read as another
// (the source's change) and an image data chunk whose CRC differs by crc_difference taken as
// sound (the source's taken_crc_difference): a repair's change.
struct SourceChange {
    std::uint64_t at = container::NO_CHANGE;
    std::uint8_t to = 0;
    std::uint32_t crc_difference = 0;
};

// Readies a pass again from the stream's start: memory.output afresh for file (null: nothing
// written), emptied first where it was written to, and the stream placed again where the
// window let its first bytes go or a change is to be read (or was). 0, or the error number of
// what failed.
int start_again(RecoveryMemory& memory, std::FILE* file, const InputRequest& request,
                Stream& stream, std::size_t head_size, const SourceChange& change = {});

// Readies memory's source for the coded bytes of the container whose head bytes (head_size of
// them) were read at the offset.
Stream place_stream(RecoveryMemory& memory, const InputRequest& request, std::size_t head_size);

}  // namespace recover
