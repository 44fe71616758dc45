// The damage pass as a loop over its state: each decoding begun and its records taken up to
// the evidence or fault it stops at; after each, the place skipped (skipped_place.cc).
#include "recover/damage_pass.h"

#include <algorithm>

#include "deflate/statistics_line.h"
#include "recover/damage_pass_state.h"

namespace recover {

namespace {

using inflate::Overloaded;

// A byte of the decoding in hand's output by offset, where it is still at hand; -1 where not.
// The records before the one in hand are taken already, so that what is known of their bytes
// is known here.
struct OutputAtHand {
    const RecoveredOutput& out;
    const RecentBytes& recent;
    std::span<const std::uint8_t> bytes;  // made by the records now taken
    std::uint64_t base;                   // the offset of bytes[0] in the decoding

    int operator()(std::uint64_t offset) const {
        if (!byte_known(out, out.decoding_start + offset)) return -1;
        if (offset >= base) return offset - base < bytes.size() ? bytes[offset - base] : -1;
        const std::uint64_t absolute = out.decoding_start + offset;
        if (recent.count - absolute > sizeof recent.ring) return -1;
        return recent.ring[absolute % sizeof recent.ring];
    }
};

// Readies the next decoding: afresh from pass.start, or going on with the one that stopped.
void begin_decoding(DamagePass& pass) {
    RecoveredOutput& out = pass.memory.output;
    DamageMemory& damage = pass.memory.damage;
    if (pass.continuing) {
        continue_decoding(out);
    } else {
        start_decoding(out, pass.start.bit != pass.request.first_bit);
        damage.recent.first = damage.recent.count = out.written;
        pass.block_bit = pass.start.bit;
    }
    pass.keep = pass.block_bit / 8;
    pass.codes_known = pass.start.codes != nullptr;
    if (pass.start.codes != nullptr) damage.codes = *pass.start.codes;
    pass.next =
        next_evidence(pass.memory.window, pass.evidence_from, pass.request.chunks_tell_damage);
    pass.reached = {};
    pass.previous_item_bit = NONE;
    pass.stop = {};
}

// Whether the item at position reaches the next place of evidence: it may span the place's
// first bit. Then pass.reached says where the decoding stops.
bool reach_evidence(DamagePass& pass, std::uint64_t position) {
    InputWindow& window = pass.memory.window;
    EvidencePlace& next = pass.next;
    while (position + LONGEST_ITEM_BITS >= next.bit) {
        if (next.kind == EvidenceKind::none) {
            const EvidencePlace later =
                next_evidence(window, next.bit / 8, pass.request.chunks_tell_damage);
            // Nothing more in the window yet. A chunk judged since may fail from the very bit
            // where the last scan ended: that is evidence reached.
            if (later.kind == EvidenceKind::none && later.bit == next.bit) return false;
            next = later;
            continue;
        }
        // A run that began before this block (in a stored block's bytes, or before a pick-up)
        // is not this block's damage.
        if (next.kind == EvidenceKind::run && next.bit < pass.block_bit) {
            next = next_evidence(window, run_end(window, next.bit / 8),
                                 pass.request.chunks_tell_damage);
            continue;
        }
        // Damage before the block's codes were read may lie in its header; the item before
        // this one spans the place's first bit where this one starts past it.
        const bool previous_damaged =
            pass.codes_known && position > next.bit && pass.previous_item_bit != NONE;
        pass.reached = {next.kind,
                        !pass.codes_known  ? pass.block_bit
                        : previous_damaged ? pass.previous_item_bit
                                           : position,
                        previous_damaged, pass.codes_known};
        return true;
    }
    return false;
}

// Takes a literal or a match of length bytes; false where it reached evidence or broke the
// parse, which stops the decoding before it.
bool take_item(DamagePass& pass, const ListRecord& record, std::uint32_t length, std::uint64_t& at,
               const OutputAtHand& value_at) {
    if (reach_evidence(pass, record.position)) return false;
    PassResult& result = pass.result;
    // Judged where every byte is known; not in a PNG, whose chunks' CRCs tell damage exactly.
    if (!pass.request.chunks_tell_damage && result.parse_judged) {
        const MatchStop before_item = pass.stop;
        const Parse parse = parse_breaks(pass.stop, record, at, value_at);
        if (parse == Parse::sound) ++result.sound_matches;
        if (parse == Parse::broken && result.sound_matches < SOUND_MATCHES_TO_TRUST)
            result.parse_judged = false;
        if (parse == Parse::broken && result.parse_judged) {
            pass.reached = {EvidenceKind::parse, before_item.bit, true, false};
            return false;
        }
    } else {
        pass.stop = {};
        at += length;
    }
    pass.previous_item_bit = record.position;
    return true;
}

// A block's statistics: its line, and whether decoding after a pick-up is now in step: once
// a block after the pick-up's own has ended that noise does not make, a dynamic or stored
// one, as a pick-up point must be.
void take_statistics(DamagePass& pass, const inflate::StatisticsRecord& statistics) {
    pass.block_bit = statistics.position;
    deflate::print_statistics_line(
        pass.lines, deflate::BlockSizes{statistics.type, statistics.header_bytes,
                                        statistics.data_bytes, statistics.decoded_bytes});
    if (pass.unconfirmed_from != NONE &&
        (pass.confirm_bit == NONE
             ? ++pass.blocks_since_pick_up >= 2 && statistics.type != deflate::FIXED_BLOCK
             : statistics.position >= pass.confirm_bit))
        pass.unconfirmed_from = NONE;
}

// Takes one record of the decoding in hand that starts at output offset at; false where the
// decoding stops before it.
bool take_record(DamagePass& pass, const ListRecord& record, std::uint64_t& at,
                 const OutputAtHand& value_at) {
    DamageMemory& damage = pass.memory.damage;
    return inflate::visit_record(
        record,
        Overloaded{
            [&](const inflate::BlockRecord& block) {
                pass.block_bit = block.position;
                pass.codes_known = take_codes(damage.codes, record);
                damage.recent_blocks[pass.block_count++ % RECENT_BLOCKS] = {
                    block.position, pass.memory.output.decoding_start + at};
                return true;
            },
            [&](const inflate::LengthsRecord& lengths) {
                if (lengths.kind != RecordKind::CODE_LENGTHS)
                    pass.codes_known = take_codes(damage.codes, record);
                return true;
            },
            [&](const inflate::StatisticsRecord& statistics) {
                take_statistics(pass, statistics);
                return true;
            },
            [&](const inflate::LiteralRecord&) { return take_item(pass, record, 1, at, value_at); },
            [&](const inflate::MatchRecord& match) {
                return take_item(pass, record, match.length, at, value_at);
            },
            [&](const inflate::StoredRecord& stored) {
                pass.stop = {};
                at += stored.len;
                return true;
            }},
        true);
}

// The decoder's take: the records and bytes of the decoding in hand, up to the evidence it
// reaches; STOPPED there.
int take_decoded(DamagePass& pass, std::span<const std::uint8_t> bytes) {
    RecoveredOutput& out = pass.memory.output;
    RecentBytes& recent = pass.memory.damage.recent;
    const std::span<const ListRecord> taken = inflate::take_records(pass.memory.decoding.state);
    // The output offset in the decoding of the item in hand.
    std::uint64_t at = out.accounted;
    const OutputAtHand value_at{out, recent, bytes, out.written - out.decoding_start};
    std::size_t used = 0;
    // The output the records account for before the last one taken: where evidence reached
    // at an item stops the bytes, the item before it may span the damage's start too.
    std::uint64_t before_previous = out.accounted;
    for (; used < taken.size(); ++used) {
        if (used > 0) {
            before_previous = out.accounted;
            take_records(out, taken.subspan(used - 1, 1));
        }
        if (!take_record(pass, taken[used], at, value_at)) break;
    }
    const Reached& reached = pass.reached;
    if (reached.kind == EvidenceKind::none) {
        pass.keep = pass.block_bit / 8;
        // The last record taken.
        if (used > 0) take_records(out, taken.subspan(used - 1, 1));
        keep_recent(recent, bytes);
        return write_recovered(out, bytes);
    }
    pass.keep = std::min(pass.block_bit, reached.bit) / 8;
    // Only the bytes of the items before the one that reached the evidence, and not those of
    // the one before it where that spans the damage's start.
    const std::uint64_t through = reached.previous_damaged ? before_previous : out.accounted;
    const std::uint64_t made = through - std::min(through, out.written - out.decoding_start);
    const auto before = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), made));
    keep_recent(recent, bytes.first(before));
    if (const int error = write_recovered(out, bytes.first(before)); error != 0) return error;
    return STOPPED;
}

}  // namespace

PassResult damage_pass(RecoveryMemory& memory, std::FILE* lines, const StreamRequest& request) {
    DamagePass pass{.memory = memory,
                    .lines = lines,
                    .request = request,
                    .result = {},
                    .start = {request.first_bit, nullptr, false},
                    .continuing = false,
                    .evidence_from = request.first_bit / 8,
                    .unconfirmed_from = NONE,
                    .damage_end = 0,
                    .blocks_since_pick_up = 0,
                    .confirm_bit = NONE,
                    .block_bit = request.first_bit,
                    .block_count = 0,
                    .skipped_until = 0,
                    .chunks_counted = 0,
                    .keep = 0,
                    .codes_known = false,
                    .next = {},
                    .reached = {},
                    .previous_item_bit = NONE,
                    .stop = {}};
    for (;;) {
        begin_decoding(pass);
        const Decoded decoded =
            decode_from(memory.decoding, memory.window, pass.start, Listing::ITEMS, RECORD_CAPACITY,
                        pass.keep, [&pass](std::span<const std::uint8_t> bytes, bool) {
                            return take_decoded(pass, bytes);
                        });
        pass.continuing = false;
        if (decoded.driven.outcome == worker::DriveOutcome::read_failed ||
            (decoded.driven.outcome == worker::DriveOutcome::write_failed &&
             decoded.driven.error != STOPPED)) {
            pass.result.outcome = decoded.driven.outcome;
            pass.result.error = decoded.driven.error;
            return pass.result;
        }
        if (memory.window.error != 0) break;
        const Next next = after_decoding(pass, decoded);
        if (next == Next::done) return pass.result;
        if (next == Next::read_failed) break;
    }
    pass.result.outcome = worker::DriveOutcome::read_failed;
    pass.result.error = memory.window.error;
    return pass.result;
}

}  // namespace recover
