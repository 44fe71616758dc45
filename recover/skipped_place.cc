// The place a damage pass skips: where the decoding stopped judged (a broken parse, a run or
// a failed chunk, a fault), its line printed and its bits counted, and the decoding readied
// from the pick-up point after it.
#include "recover/damage_pass_state.h"

#include <algorithm>

#include "deflate/bit_position.h"
#include "inflate/decoder.h"
#include "recover/pick_up.h"

namespace recover {

namespace {

// Damage that decodes without a fault (another stream's bytes, noise) runs on for up to a
// sector, and a fault ends it: the blocks within this many bits before a fault are suspect.
constexpr std::uint64_t FAULT_REACH_BITS = 8 * 8192;

// A place skipped: where it began, the bit after the damaged range where known, what it is
// (and a run's length and value).
struct Skip {
    std::uint64_t from = 0;
    std::uint64_t resume_from = NONE;
    const char* what = nullptr;
    std::uint64_t run_bytes = 0;
    int run_value = -1;
};

// The bit of the file that coded bit is.
std::uint64_t file_bit(const InputWindow& window, std::uint64_t bit) {
    return 8 * container::file_offset_of(*window.source, bit / 8) + bit % 8;
}

void print_skipped(std::FILE* lines, const InputWindow& window, std::uint64_t to,
                   const Skip& skip) {
    if (lines == nullptr) return;
    char text[64];
    char* at = deflate::put_position(text, file_bit(window, skip.from));
    *at++ = '-';
    at = deflate::put_position(at, file_bit(window, to));
    std::fprintf(lines, "skipped %.*s %s", static_cast<int>(at - text), text, skip.what);
    if (skip.run_value >= 0)
        std::fprintf(lines, " %llu bytes of %02X", static_cast<unsigned long long>(skip.run_bytes),
                     skip.run_value);
    std::fputc('\n', lines);
}

void print_cut(std::FILE* lines, const InputWindow& window, std::uint64_t at) {
    if (lines == nullptr) return;
    char text[32];
    char* const end = deflate::put_position(text, file_bit(window, at));
    std::fprintf(lines, "cut %.*s input ends\n", static_cast<int>(end - text), text);
}

// The decoding stopped at a match that stops where its source goes on.
void stop_at_parse(DamagePass& pass, Skip& skip) {
    RecoveredOutput& out = pass.memory.output;
    // Damage lies before the match, anywhere: the bytes it changed may have been copied on
    // and on before one of the copies broke the parse. Nothing this decoding made is known.
    fail_block(out);
    mark_suspect(out, out.decoding_start);
    if (pass.result.places_skipped == 0)
        pass.result.first_fault_bit = pass.result.first_fault_noticed = pass.reached.bit;
    skip.what = "a match stops where its source goes on";
    skip.from = pass.block_bit;
}

// The decoding stopped at a run or a failed chunk. An encoder's run goes on (go_on).
Next stop_at_evidence(DamagePass& pass, Skip& skip) {
    RecoveryMemory& memory = pass.memory;
    InputWindow& window = memory.window;
    DamageMemory& damage = memory.damage;
    const Reached& reached = pass.reached;
    skip.from = reached.bit;
    if (reached.kind == EvidenceKind::bad_chunk) {
        skip.resume_from = pass.next.end;
        skip.what = "image data chunk CRC fails";
        count_failed_chunks(*window.source, pass.chunks_counted, pass.next.end,
                            pass.result.chunks_found);
    } else {
        const std::uint64_t end = run_end(window, pass.next.bit / 8);
        if (window.error != 0) return Next::read_failed;
        skip.resume_from = 8 * end;
        skip.run_bytes = end - pass.next.bit / 8;
        skip.run_value = window_byte(window, pass.next.bit / 8);
        skip.what = "a run of";
        if (reached.with_codes && run_is_sound(memory.decoding, window, damage.codes, reached.bit,
                                               pass.next.bit, skip.resume_from)) {
            // An encoder's run: the same decoding goes on from the item that reached it, with
            // the history it had.
            damage.resumed = damage.codes;
            pass.start = {reached.bit, &damage.resumed, pass.start.history_unknown,
                          recent_history(damage.recent, damage.history),
                          memory.output.written - memory.output.decoding_start};
            pass.continuing = true;
            pass.evidence_from = end;
            return Next::go_on;
        }
        if (window.error != 0) return Next::read_failed;
    }
    // The damaged block's bytes before the damage are known: nothing speaks against them.
    // Without its codes, the block before it may have ended where damage made it.
    if (!reached.with_codes) fail_block(memory.output);
    return Next::skip;
}

// Damage that decodes without a fault may have gone on for a sector before one: the blocks
// that lie within FAULT_REACH_BITS before the fault are suspect too.
void suspect_blocks_before(DamagePass& pass, std::uint64_t fault) {
    RecoveredOutput& out = pass.memory.output;
    const std::uint64_t reach = fault > FAULT_REACH_BITS ? fault - FAULT_REACH_BITS : 0;
    for (std::uint64_t k = pass.block_count; k > 0 && pass.block_count - k < RECENT_BLOCKS; --k) {
        const RecentBlock& block = pass.memory.damage.recent_blocks[(k - 1) % RECENT_BLOCKS];
        if (block.out < out.decoding_start) break;
        mark_suspect(out, block.out);
        if (block.bit <= reach) break;
    }
}

// The decoder stopped by itself: at the stream's end (done, where it fits), at the input's end
// (a cut), or at a fault.
Next stop_at_fault(DamagePass& pass, const Decoded& decoded, Skip& skip) {
    InputWindow& window = pass.memory.window;
    PassResult& result = pass.result;
    const inflate::DecodeOutcome outcome = decoded.report.outcome;
    // After a pick-up, a final block must end where the stream may: else what decoded since is
    // another stream's, or damage's.
    const bool fits =
        outcome.result == 0 &&
        (pass.unconfirmed_from == NONE ||
         final_block_fits(window, pass.block_bit / 8, (pass.block_bit + 7) / 8, pass.request));
    if (fits) {
        result.ended = true;
        result.end_bit = pass.block_bit;
        return Next::done;
    }
    if (outcome.result == inflate::ERR_INPUT_ENDED && pass.unconfirmed_from == NONE) {
        // A cut: what decoded before the input's end is the stream's.
        result.cut = true;
        print_cut(pass.lines, window, 8 * window_end(window));
        return Next::done;
    }
    if (window.error != 0) return Next::read_failed;
    fail_block(pass.memory.output);
    suspect_blocks_before(pass, decoded.report.fault_position);
    if (result.places_skipped == 0) {
        result.first_fault_bit = decoded.report.fault_position;
        // The bits the decoder had fetched and not used lie after the place.
        result.first_fault_noticed = decoded.read_to_bit;
        result.first_fault_result = outcome.result;
    }
    skip.what = outcome.result == 0 ? "a final block where the stream goes on"
                                    : inflate::fault_text(outcome.result, outcome.invalid_symbol);
    skip.from = pass.block_bit;
    return Next::skip;
}

// Where decoding picks up after a place skipped: a bit, NONE where the search ended first (at
// search_end); inside the damaged block or at a later block's start.
struct PickUp {
    std::uint64_t bit;
    bool inside;
    std::uint64_t search_end;
};

// Finds where decoding picks up after skip; false on a read error.
bool pick_up_after(DamagePass& pass, const Skip& skip, PickUp& pick_up) {
    RecoveryMemory& memory = pass.memory;
    InputWindow& window = memory.window;
    const BlockCodes& codes = memory.damage.codes;
    pick_up = {NONE, false, 8 * window_end(window)};
    const EvidenceKind kind = pass.reached.kind;
    if ((kind == EvidenceKind::run || kind == EvidenceKind::bad_chunk) && pass.reached.with_codes &&
        codes.type != deflate::STORED_BLOCK) {
        pick_up.bit = step_point(memory, codes, skip.resume_from);
        pick_up.inside = pick_up.bit != NONE;
        if (window.error != 0) return false;
        // The damage may have taken the block's end and the next block's header, and the codes
        // decode the blocks after it nearly right: where a block starts before the block in
        // hand would end from there, the damage took its end, and decoding picks up at that
        // block.
        if (pick_up.inside) {
            const std::uint64_t block_end = block_end_from(memory, codes, pick_up.bit);
            std::uint64_t ignored = 0;
            const std::uint64_t later =
                find_pick_up(memory, skip.resume_from, pass.request, ignored,
                             block_end == NONE ? pick_up.bit + 1 : block_end);
            if (window.error != 0) return false;
            if (later != NONE || block_end == NONE) {
                pick_up.bit = later;
                pick_up.inside = false;
            }
        }
    }
    if (pick_up.bit == NONE) {
        // Not at the failing block itself, even when it failed only for a distance before the
        // start: decoded again with unknown history, damage in it would pass for known bytes.
        // A block that began before the bytes the window still holds is searched from there.
        const std::uint64_t from = skip.resume_from != NONE ? skip.resume_from : pass.block_bit + 1;
        pick_up.bit = find_pick_up(memory, std::max(from, 8 * window.start), pass.request,
                                   pick_up.search_end);
        if (window.error != 0) return false;
    }
    return true;
}

// Prints and counts the place skipped, and readies the decoding from the pick-up point: done
// where there is none (or filling the gap failed).
Next skip_place(DamagePass& pass, const Skip& skip, const PickUp& pick_up) {
    RecoveryMemory& memory = pass.memory;
    RecoveredOutput& out = memory.output;
    DamageMemory& damage = memory.damage;
    PassResult& result = pass.result;
    const std::uint64_t to = pick_up.bit != NONE ? pick_up.bit : pick_up.search_end;
    print_skipped(pass.lines, memory.window, to, skip);
    // A place that begins inside the one before (a pick-up not in step) counts its bits once.
    result.bits_skipped += to - std::min(to, std::max(skip.from, pass.skipped_until));
    pass.skipped_until = std::max(pass.skipped_until, to);
    result.places_skipped += 1;
    if (pick_up.bit == NONE) return Next::done;
    pass.evidence_from = pick_up.bit / 8;
    if (pass.request.first_gap != NONE && result.places_skipped == 1) {
        // The gap's length is known: the output lines up with the stream's data, and the
        // bytes before the gap stay within reach of the matches after it.
        if (const int error = fill_gap(out, pass.request.first_gap); error != 0) {
            result.outcome = worker::DriveOutcome::write_failed;
            result.error = error;
            return Next::done;
        }
        keep_zeros(damage.recent, pass.request.first_gap);
        if (pick_up.inside) damage.resumed = damage.codes;
        pass.start = {pick_up.bit, pick_up.inside ? &damage.resumed : nullptr,
                      pass.start.history_unknown, recent_history(damage.recent, damage.history),
                      out.accounted};
        pass.continuing = true;
    } else if (pick_up.inside) {
        damage.resumed = damage.codes;
        pass.start = {pick_up.bit, &damage.resumed, true};
    } else {
        pass.start = {pick_up.bit, nullptr, true};
    }
    pass.unconfirmed_from = out.written;
    pass.damage_end = pick_up.inside ? skip.resume_from : pick_up.bit + 1;
    pass.blocks_since_pick_up = 0;
    pass.confirm_bit = pick_up.inside ? NONE : pick_up.bit + CONFIRM_BITS;
    return Next::go_on;
}

}  // namespace

// Judges where the decoding stopped and goes on from the place after it.
Next after_decoding(DamagePass& pass, const Decoded& decoded) {
    Skip skip{};
    const EvidenceKind kind = pass.reached.kind;
    Next next = Next::skip;
    if (kind == EvidenceKind::parse)
        stop_at_parse(pass, skip);
    else if (kind != EvidenceKind::none)
        next = stop_at_evidence(pass, skip);
    else
        next = stop_at_fault(pass, decoded, skip);
    if (next != Next::skip) return next;
    if (pass.unconfirmed_from != NONE) {
        // Decoding after a pick-up inside a block reached damage before it was seen to be in step:
        // what it made is suspect, and a later block is searched from the end of the damage
        // that it followed.
        mark_suspect(pass.memory.output, pass.unconfirmed_from);
        skip.from = std::min(skip.from, pass.damage_end);
        if (skip.resume_from == NONE || kind == EvidenceKind::none || kind == EvidenceKind::parse)
            skip.resume_from = pass.damage_end;
        pass.unconfirmed_from = NONE;
    }
    PickUp pick_up{};
    if (!pick_up_after(pass, skip, pick_up)) return Next::read_failed;
    return skip_place(pass, skip, pick_up);
}

}  // namespace recover
