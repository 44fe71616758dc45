// The coded bytes of a stream read from a file through their container: the file from the
// stream's first byte, or a PNG's image data chunks joined, each chunk's CRC checked as it
// is read; and the container recognised at a file offset, with the source readied for it.
// rawrecover and deflatelist read their input through this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#include "container/container_formats.h"
#include "container/container_head.h"

namespace container {

// An image data chunk of a PNG: where its data lie in the joined coded bytes and in the file,
// and whether its CRC matched.
struct ChunkPlace {
    std::uint64_t coded_start;
    std::uint64_t file_offset;
    std::uint32_t length;
    bool crc_matches;
    std::uint32_t crc_difference;  // the recorded CRC against the one computed: the syndrome
};

// Chunks whose places are kept; a PNG of more image data chunks has the rest counted and
// checked, but positions in them are told as in the last kept one.
inline constexpr std::size_t MAX_CHUNK_PLACES = 1 << 16;

// The search for the next chunk's head where damage took one: the bytes it scans at a time,
// and the most it hands over again, those read after the head found and the prefix after them.
inline constexpr std::size_t CHUNK_SEARCH_BYTES = std::size_t{1} << 16;
inline constexpr std::size_t CHUNK_SEARCH_AGAIN = std::size_t{1} << 18;

// A coded source's change_at where no byte is changed: past every byte.
inline constexpr std::uint64_t NO_CHANGE = ~std::uint64_t{0};

// Where the coded bytes come from: the file from an offset on, at most limit of them; or a
// PNG's chunks from the first one after its header, the image data chunks' data only.
struct CodedSource {
    std::FILE* file;
    // Bytes already read from the file, handed over before it is read on.
    std::span<const std::uint8_t> prefix;
    std::uint64_t file_offset;  // of the next byte handed over from the file
    std::uint64_t coded_read;   // coded bytes handed over so far
    std::uint64_t limit;        // coded bytes there are at most
    bool png;
    // A PNG's walk: data left in the image data chunk in hand, its running CRC, whether the
    // image data have begun and ended (a later chunk came, or the chunks broke off), and
    // the chunks seen.
    std::uint32_t chunk_left;
    std::uint32_t chunk_crc;
    bool image_data_begun;
    bool image_data_ended;
    std::uint32_t bad_chunks;
    std::uint64_t chunk_count;
    // A repair: the coded byte at change_at reads as change_to (none where change_at is
    // NO_CHANGE), and a chunk whose CRC differs by forgive_crc_difference (not 0) counts as
    // matching.
    std::uint64_t change_at;
    std::uint8_t change_to;
    std::uint32_t forgive_crc_difference;
    ChunkPlace chunks[MAX_CHUNK_PLACES];
    // The search for a chunk's head after damage: its window over the file, and the bytes it
    // hands over again, at which prefix then points.
    std::uint8_t search_window[CHUNK_SEARCH_BYTES];
    std::uint8_t search_again[CHUNK_SEARCH_AGAIN];
};

// Readies source for the raw bytes of file from offset on, at most limit: prefix holds the
// first of them, and file stands after it.
void start_plain_source(CodedSource& source, std::FILE* file, std::uint64_t offset,
                        std::span<const std::uint8_t> prefix, std::uint64_t limit);
// Readies source for a PNG's chunks from offset on, the first chunk after the header (or an
// image data chunk's head); prefix as above.
void start_png_source(CodedSource& source, std::FILE* file, std::uint64_t offset,
                      std::span<const std::uint8_t> prefix);

// The file offset of coded byte at (for a PNG, of the chunk data that hold it).
std::uint64_t file_offset_of(const CodedSource& source, std::uint64_t at);

// One read of coded bytes into into: up to size of them, fewer only at their end (count 0).
// A PNG's read ends with an image data chunk, whose CRC is then judged. 0, or the error
// number of a failed read.
int read_coded(CodedSource& source, std::uint8_t* into, std::size_t size, std::size_t& count);

// The bytes from a container's offset in which its head is looked for: a gzip header's extra
// field and name fit, in all but made-up members.
inline constexpr std::size_t CONTAINER_HEAD_BYTES = std::size_t{1} << 17;
// The bytes before an offset that tell an image data chunk's start: its length and type, and
// the RFC 1950 header that the image data begin with.
inline constexpr std::size_t IMAGE_DATA_LEAD = PNG_CHUNK_HEADER_SIZE + RFC1950_HEADER_SIZE;

struct PlacedContainer {
    std::optional<ContainerHead> head;  // none: raw DEFLATE from the offset
    std::uint64_t head_offset;          // the file offset of the container's first byte
    // A PNG entered at its first image data chunk, without signature and IHDR: at the chunk's
    // data (the RFC 1950 header) or just after its RFC 1950 header. head_offset is the
    // chunk's, and head->stream_start 0.
    bool image_data_chunk;
};

// Recognises the container at file offset at from bytes read there, bytes[lead] the one at
// at (lead bytes from before it, at most IMAGE_DATA_LEAD), and readies source for its coded
// bytes: from the stream's first byte (a zip entry's compressed size at most, where its header
// records it), or a PNG's image data chunks. The file stands after bytes. raw: no container
// is looked for.
PlacedContainer place_container(CodedSource& source, std::FILE* file, std::uint64_t at,
                                std::span<const std::uint8_t> bytes, std::size_t lead, bool raw);

}  // namespace container
