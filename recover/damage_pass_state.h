// The damage pass's state record, shared by its two halves: the decodings and their records
// taken (damage_pass.cc), and the place skipped after each with the pick-up point after it
// (skipped_place.cc).
#pragma once

#include <cstdio>

#include "recover/evidence.h"
#include "recover/recovery_memory.h"
#include "recover/recovery_passes.h"

namespace recover {

// Where the decoding in hand stopped at evidence: its kind, the bit of the item that spans
// the evidence's first bit (or of its block, where the block's codes were not yet known),
// whether the item before that one is damaged too, and whether the codes were known.
struct Reached {
    EvidenceKind kind = EvidenceKind::none;
    std::uint64_t bit = 0;
    bool previous_damaged = false;
    bool with_codes = false;
};

// The damage pass's state, kept from one decoding to the next, and that of the decoding in
// hand.
struct DamagePass {
    RecoveryMemory& memory;
    std::FILE* lines;
    const StreamRequest& request;
    PassResult result;
    Start start;
    // The same decoding, started afresh where it stopped (after a run that an encoder wrote),
    // with its history; and the byte from which evidence is looked for.
    bool continuing;
    std::uint64_t evidence_from;
    // After a pick-up, decoding is not yet known to be the stream's: inside a damaged block,
    // until the block and a dynamic or stored one after it have ended; at a block's start,
    // until CONFIRM_BITS later (a block of another stream written over this one's bytes
    // decodes soundly until that stream's bytes end). Where decoding began, in the output,
    // and where a later pick-up is searched from if damage comes first.
    std::uint64_t unconfirmed_from;
    std::uint64_t damage_end;
    std::uint32_t blocks_since_pick_up;
    std::uint64_t confirm_bit;    // NONE: inside a block
    std::uint64_t block_bit;      // where the block in hand began
    std::uint64_t block_count;    // blocks begun, the last of them in memory.damage.recent_blocks
    std::uint64_t skipped_until;  // the end of the last place skipped
    std::size_t chunks_counted;   // a PNG's chunks up to the last failed one reached
    // The decoding in hand: the coded offset the window keeps, whether the block's codes are
    // known (its first item was read), the next place of evidence, the evidence reached, the
    // bit of the last item and the match that may break the parse.
    std::uint64_t keep;
    bool codes_known;
    EvidencePlace next;
    Reached reached;
    std::uint64_t previous_item_bit;
    MatchStop stop;
};

// What the pass does after a decoding stopped: skips a place, goes on with a new decoding,
// is done, or a read failed (the window holds its error).
enum class Next : std::uint8_t { skip, go_on, done, read_failed };

// Judges where the decoding in hand stopped, skips the place and readies the decoding from the
// pick-up point after it.
Next after_decoding(DamagePass& pass, const Decoded& decoded);

}  // namespace recover
