// rawrecover's driver: decodes a DEFLATE stream with the kit's decoder, finds damage by what
// the input itself holds (a fault, a run of one byte value that no encoder writes, an image
// data chunk whose CRC fails), and after damage picks decoding up again: inside the damaged
// block where its codes are known and decoding falls back into step, else at a later block.
// Its decoders, buffers and the look's scratch memory are static: one recovery at a time in a
// process.
#pragma once

#include <cstdint>
#include <cstdio>

#include "recover/input_window.h"
#include "recover/recovered_output.h"
#include "worker/driver_loop.h"

namespace recover {

// A run of this many bytes of one value in Huffman-coded data is damage unless it decodes as
// matches of the longest length: there an encoder writes a match, not a literal or a shorter
// match, again and again, so no encoder that matches writes it (one that codes literals
// only, as some image encoders do, may; its data are rarely damaged in runs this long).
// A zeroed 512-byte sector is one; noise holds one once in 2^504 places.
inline constexpr std::uint64_t RUN_BYTES = 64;
inline constexpr std::uint64_t NO_GAP = ~std::uint64_t{0};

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
    // The bytes the first place skipped took, where an earlier recovery learned it from the
    // size the container records; NO_GAP where not known.
    std::uint64_t first_gap = NO_GAP;
};

struct RecoveryResult {
    worker::DriveOutcome outcome;  // finished, or the read or write that failed
    int error;                     // the error number of a failed read or write, else 0
    std::uint64_t bits_skipped;
    std::uint32_t places_skipped;
    bool ended;            // the final block ended; end_bit is the bit after it
    std::uint64_t end_bit;
    bool cut;              // the input ended inside the stream
    std::uint64_t chunks_met;  // image data chunks whose CRC failed that decoding met
    // Where the first place skipped began, when a fault began it: the part of the stream in
    // which the decoder found the fault, in coded bits; NO_GAP when none did.
    std::uint64_t first_fault_bit = NO_GAP;
    std::uint64_t first_fault_noticed = NO_GAP;  // the bit where decoding stopped at it
    // The decoder's fault there, which depends on the coded bits and the output's length
    // alone; 0 for a broken parse, which depends on the bytes.
    std::int32_t first_fault_result = 0;
    // Whether the stream's parse is judged: no match broke before enough were sound; and
    // how many were.
    bool parse_judged = true;
    std::uint64_t sound_matches = 0;
};

// Decodes the stream that window's source holds, from request.first_bit, into out, to the
// final block or the end of the input. The decoder is strict: what rawinflate reads through
// is damage here. Each block's statistics line, and a "skipped @P-@Q <what>" line for each
// place skipped, go to lines as they happen, positions in the file's bits.
RecoveryResult recover_stream(InputWindow& window, RecoveredOutput& out, std::FILE* lines,
                              const StreamRequest& request);

// Decodes the stream as rawinflate would, strict, writing every byte to out and each block's
// statistics into a list that print_intact_lines prints: the quick way for a stream that is
// intact, which the container's checksum then certifies. Not intact: a fault, the input's
// end, or more blocks than the list holds; then nothing was printed, and the output holds
// bytes to drop.
struct IntactResult {
    worker::DriveOutcome outcome;
    int error;
    bool intact;
    std::uint64_t end_bit;  // the bit after the final block
};
IntactResult decode_intact(InputWindow& window, RecoveredOutput& out, const StreamRequest& request);
void print_intact_lines(std::FILE* lines);

}  // namespace recover
