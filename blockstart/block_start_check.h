// A quick look at the first blocks of a stream held in memory, without the worker: for a
// scan that tries many offsets where a stream might start, most of which cannot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "blockstart/encoder_plausibility.h"
#include "blockstart/look_scratch.h"
#include "blockstart/many_starts.h"

namespace blockstart {

// How far a look goes: a container whose first block alone earns a line needs only that
// one; a stream that must reach its final block fails at a fault in any.
enum class CheckedBlocks { first, until_final };

// False when a strict decoder that starts a stream at bytes faults in its first block, or,
// with until_final, in a later one: block type 3; a stored block whose NLEN is not the
// complement of LEN; in a fixed-code block, literal/length symbol 286 or 287, distance
// symbol 30 or 31, or a distance before the start; a dynamic block's code description that
// read_dynamic_header rejects. Looks at the data of fixed-code and stored blocks only, and
// at up to 16 blocks and 16,384 fixed-code items. True otherwise, also when bytes end before
// the look does: the decoder then decides.
bool may_start_stream(LookScratch& scratch, std::span<const std::uint8_t> bytes,
                      CheckedBlocks checked);

// A start of a raw stream to look at: the bytes from there, which lie at offset in the file,
// the fewest bytes its stream must decode, and the walk through its first block that the
// look at many left open there, if it did.
struct RawStart {
    std::span<const std::uint8_t> bytes;
    std::uint64_t offset;
    std::uint64_t fewest_decoded;
    std::optional<OpenWalk> walked;
};

// As may_start_stream with until_final, for the raw stream at start: also false where its
// final block ends within the look with fewer than fewest_decoded bytes decoded, and where
// memo shows either. Keeps in memo what the look finds. With a walk, the look at the first
// block goes on from it.
bool may_start_raw_stream(LookScratch& scratch, const RawStart& start, FaultMemo& memo);

// Keeps in memo, as places that fail, those before the file's bit end_bit that the last look
// at a raw stream walked where it passed, when that look was at offset: for a stream whose
// trial decode from there then met a fault or the input's end, or ended its final block with
// too few bytes decoded; or whose first block too many items pass over a repeat in, before
// end_bit (encoder_wrote_fixed_blocks).
void keep_failed_raw_walk(std::uint64_t offset, std::uint64_t end_bit, FaultMemo& memo);

// For the raw stream at start, whose look passed and whose trial decode then met a fault or
// the input's end far past the look: walks its blocks through all of start.bytes and keeps
// in memo, as places that fail, places spread over the walk, so that a run of one byte
// value many times the look's reach needs few trial decodes.
void keep_failed_raw_stream(LookScratch& scratch, const RawStart& start, FaultMemo& memo);

// As may_start_stream for the first block only, for a block that starts at bit first_bit of
// bytes inside a stream whose earlier bytes are not known: its distances may reach as far
// back as the format allows.
bool may_start_block(LookScratch& scratch, std::span<const std::uint8_t> bytes,
                     std::size_t first_bit);

}  // namespace blockstart
