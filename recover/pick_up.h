// The pick-up point after damage, and the in-step test: where decoding picks up at a later
// block (the look at block starts, then a trial decoding), and where inside the damaged block
// the step trials from the bits after the damaged range fall into step.
#pragma once

#include <cstdint>

#include "recover/recovery_memory.h"
#include "recover/stream_place.h"

namespace recover {

// How far past a pick-up at a block's start decoding must get before it counts as the
// stream's: well past a sector's worth of another stream's blocks.
inline constexpr std::uint64_t CONFIRM_BITS = 8 * 16384;

// Whether a final block that ends in byte end_byte ends the stream where the input says it
// may: its trailer, then the input's end, zeros to the input's end, or another container.
// keep: the coded offset the window must hold on to.
bool final_block_fits(InputWindow& window, std::uint64_t keep, std::uint64_t end_byte,
                      const StreamRequest& request);

// The first bit from bit from on, before limit, where decoding can pick up at a block's
// start, or NONE when the input ends first, or in a container the next container starts (or a
// read fails: the window then holds the error). end: where the search ended without one.
std::uint64_t find_pick_up(RecoveryMemory& memory, std::uint64_t from, const StreamRequest& request,
                           std::uint64_t& end, std::uint64_t limit = NONE);

// Where decoding falls back into step inside the damaged block, whose codes are given, after
// its damaged range ends at bit end: the step trials from each bit where the first whole code
// may start are decoded, and the first code boundary that every one of them that decodes
// soundly passes is taken. The true decoding is among them, so it passes that boundary too,
// and from there the block decodes exactly. NONE when they do not meet within STEP_ITEMS
// items.
std::uint64_t step_point(RecoveryMemory& memory, const BlockCodes& codes, std::uint64_t end);

// The bit after the end-of-block code of the block that decoding inside it from bit reaches,
// NONE when it fails first.
std::uint64_t block_end_from(RecoveryMemory& memory, const BlockCodes& codes, std::uint64_t bit);

}  // namespace recover
