// The input as rawrecover holds it: the coded bytes of the stream, read from the file through
// their container (a PNG's image data joined across its chunks), in a window of the last few
// MiB, so that the search after a fault can go back to the start of the block that failed,
// also on standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace recover {

// Large enough to hold the block that failed, the search after it and the trial of a block
// where decoding may pick up, for blocks of any usual size (a block that starts further back
// is searched from the window's start); and a repair's region with all of the stream after
// it, which each candidate that passes the failing place decodes to the end.
inline constexpr std::size_t WINDOW_SIZE = std::size_t{64} << 20;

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

// Where the coded bytes come from: the file from an offset on, at most limit of them; or a
// PNG's chunks from the first one after its header, the image data chunks' data only.
// A coded source's change_at where no byte is changed: past every byte.
inline constexpr std::uint64_t NO_CHANGE = ~std::uint64_t{0};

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
};

// Readies source for the raw bytes of file from offset on, at most limit: prefix holds the
// first of them, and file stands after it.
void start_plain_source(CodedSource& source, std::FILE* file, std::uint64_t offset,
                        std::span<const std::uint8_t> prefix, std::uint64_t limit);
// Readies source for a PNG's chunks from offset on, the first chunk after the header; prefix
// as above.
void start_png_source(CodedSource& source, std::FILE* file, std::uint64_t offset,
                      std::span<const std::uint8_t> prefix);

// The file offset of coded byte at (for a PNG, of the chunk data that hold it).
std::uint64_t file_offset_of(const CodedSource& source, std::uint64_t at);

struct InputWindow {
    CodedSource* source;
    std::uint64_t start;  // coded offset of bytes[0]
    std::size_t size;     // bytes held
    bool ended;           // the input has no byte after the last one held
    int error;            // the error number of a failed read, else 0
    std::uint8_t bytes[WINDOW_SIZE];
};

// Readies window for source, holding no byte yet.
void start_window(InputWindow& window, CodedSource& source);

// Coded offset just past the last byte held.
inline std::uint64_t window_end(const InputWindow& window) { return window.start + window.size; }

// Reads until the window holds the bytes before offset until, or the input ends, dropping
// bytes before keep when it is full, and all it holds when keep lies past them; a PNG's chunk
// in hand to its end, where the window has room. False on a read error (then error says
// which).
bool extend_window(InputWindow& window, std::uint64_t keep, std::uint64_t until);

// The byte at coded offset at, which the window holds.
inline std::uint8_t window_byte(const InputWindow& window, std::uint64_t at) {
    return window.bytes[at - window.start];
}

}  // namespace recover
