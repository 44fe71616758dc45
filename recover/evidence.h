// The evidence of damage, what the input itself shows of where damage lies: a run of one value
// that no encoder writes, an image data chunk whose CRC fails, a match that stops where its
// source goes on. The damage pass stops at each; the decoder's faults are the fourth kind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "deflate/alphabet.h"
#include "recover/decoding.h"
#include "recover/input_window.h"

namespace recover {

// A run of this many bytes of one value in Huffman-coded data is damage unless it decodes as
// matches of the longest length: there an encoder writes a match, not a literal or a shorter
// match, again and again, so no encoder that matches writes it (one that codes literals
// only, as some image encoders do, may; its data are rarely damaged in runs this long).
// A zeroed 512-byte sector is one; noise holds one once in 2^504 places.
inline constexpr std::uint64_t RUN_BYTES = 64;
// The search for a run's end or a pick-up point keeps at least this much input ahead of the
// bit it has reached.
inline constexpr std::uint64_t SEARCH_AHEAD = 1 << 16;

// An encoder takes a match as long as its source goes on: a byte after a match that goes on
// with its source is a parse no encoder makes (none in 3.1 million matches of the machine's
// gzip members and zip entries; one PNG encoder makes them). The last match shorter than the
// longest: where it ends in the output, its distance and its bit; distance 0 for none.
struct MatchStop {
    std::uint64_t end = 0;
    std::uint32_t distance = 0;
    std::uint64_t bit = 0;
};

// What an item says of the match before it.
enum class Parse : std::uint8_t { unjudged, sound, broken };

// Takes the item record (a literal or a match) that starts at output offset at, and moves at
// past it. value_at(offset) gives an output byte, or -1 where it is not known. broken when the
// match before it stopped where its source went on: then stop.bit is that match's bit.
template <typename ValueAt>
Parse parse_breaks(MatchStop& stop, const ListRecord& record, std::uint64_t& at,
                   ValueAt&& value_at) {
    const bool literal = record.kind == RecordKind::LITERAL;
    const inflate::MatchRecord match = literal ? inflate::MatchRecord{} : inflate::as_match(record);
    Parse parse = Parse::unjudged;
    if (stop.distance != 0 && stop.end == at) {
        // The item's first byte: a literal's own, a match's its source's.
        const int next = literal ? static_cast<int>(inflate::as_literal(record).byte)
                                 : (match.distance <= at ? value_at(at - match.distance) : -1);
        const int source = value_at(stop.end - stop.distance);
        if (next >= 0 && next == source)
            parse = Parse::broken;
        else if (next >= 0 && source >= 0)
            parse = Parse::sound;
    }
    stop = {};
    if (literal) {
        at += 1;
        return parse;
    }
    if (match.length < deflate::MATCH_LENGTH_MAX && match.distance <= at)
        stop = {at + match.length, match.distance, match.position};
    at += match.length;
    return parse;
}

// Matches judged sound in a stream before a broken one counts as damage: an encoder that
// stops its matches early (one PNG encoder does; a test's made-up parse may) shows it long
// before, and the stream's parse is then not judged at all.
inline constexpr std::uint32_t SOUND_MATCHES_TO_TRUST = 1000;

// What evidence a decoding stopped at: none, a run, a failed chunk, a broken parse.
enum class EvidenceKind : std::uint8_t { none, run, bad_chunk, parse };

// The next place of evidence at which a decoding must stop: where it begins, and where it
// ends (a failed chunk's; NONE for a run's, found when reached).
struct EvidencePlace {
    std::uint64_t bit;
    std::uint64_t end;
    EvidenceKind kind;
};

// The next run's start, or image data chunk that failed its CRC where chunks_tell_damage, at
// or after from_byte. Only bytes the window holds are scanned, and it is not moved: a
// decoder may be running on them. Where the bytes in it end, a place of kind none says from
// where to scan again.
EvidencePlace next_evidence(const InputWindow& window, std::uint64_t from_byte,
                            bool chunks_tell_damage);

// The coded offset just past the run of one value that starts at start (reading on as far as
// the run goes; a read error leaves it in window).
std::uint64_t run_end(InputWindow& window, std::uint64_t start);

// Counts into failed the chunks whose CRC failed, from the chunk counted (which it moves on)
// to those starting at or before end_bit: a chunk whose head was lost counts as one at the
// place where the chunks broke off.
void count_failed_chunks(const CodedSource& source, std::size_t& counted, std::uint64_t end_bit,
                         std::uint64_t& failed);

// Whether the items decoded with codes from bit, from the first that reached a run starting at
// run_start_bit to the first past its end run_end_bit, decode as an encoder writes such a run:
// matches of the longest length.
bool run_is_sound(DecodingMemory& memory, InputWindow& window, const BlockCodes& codes,
                  std::uint64_t bit, std::uint64_t run_start_bit, std::uint64_t run_end_bit);

}  // namespace recover
