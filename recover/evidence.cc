// Finding the evidence ahead of a decoding in the coded bytes, and judging a run an encoder
// may have written.
#include "recover/evidence.h"

#include <algorithm>

namespace recover {

// Offsets in are bytes and places out are bits, eight to the byte. With chunks_tell_damage the
// recorded chunk places are judged, else the window's bytes are scanned for a run; a place of kind
// none tells the caller where to look next.
EvidencePlace next_evidence(const InputWindow& window, std::uint64_t from_byte,
                            bool chunks_tell_damage) {
    from_byte = std::max(from_byte, window.start);
    if (chunks_tell_damage) {
        const CodedSource& source = *window.source;
        // Only the first MAX_CHUNK_PLACES chunks have places; later ones are never judged here.
        const std::size_t kept =
            static_cast<std::size_t>(std::min<std::uint64_t>(source.chunk_count, MAX_CHUNK_PLACES));
        // The chunk whose data are still being read has no verdict yet.
        const std::size_t judged = source.chunk_left > 0 && kept > 0 ? kept - 1 : kept;
        for (std::size_t i = 0; i < judged; ++i) {
            const ChunkPlace& chunk = source.chunks[i];
            const std::uint64_t end = chunk.coded_start + chunk.length;
            // A failed chunk that began before from_byte is given from from_byte on: a chunk at
            // 100 of length 50, with from_byte 120, gives bits 960 to 1200.
            if (end <= from_byte || chunk.crc_matches) continue;
            return {8 * std::max(chunk.coded_start, from_byte), 8 * end, EvidenceKind::bad_chunk};
        }
        const std::uint64_t unjudged =
            judged < kept ? source.chunks[judged].coded_start : source.coded_read;
        // At least from_byte + 1, so each call moves the caller on.
        return {8 * std::max(unjudged, from_byte + 1), NONE, EvidenceKind::none};
    }
    const std::uint64_t end = window_end(window);
    std::uint64_t length = 0;
    for (std::uint64_t at = from_byte; at < end; ++at) {
        // A run is counted only from from_byte. With equal bytes at 10 through 73, length reaches
        // RUN_BYTES at 73 and the run starts at bit 8 * 10 = 80.
        length = at > from_byte && window_byte(window, at) == window_byte(window, at - 1)
                     ? length + 1
                     : 1;
        if (length == RUN_BYTES) return {8 * (at + 1 - RUN_BYTES), NONE, EvidenceKind::run};
    }
    // No run before the window's end: scan again from where one may still begin.
    const std::uint64_t again = end > from_byte + RUN_BYTES ? end - RUN_BYTES : from_byte + 1;
    // A run begun in the last RUN_BYTES - 1 bytes may go on past end, so the next scan starts
    // RUN_BYTES back, or one byte on where the window holds too few.
    return {8 * again, NONE, EvidenceKind::none};
}

// Asks for SEARCH_AHEAD more bytes each time the window runs out, keeping bytes from start on; the
// input's end or a failed read ends the run where the window stopped.
std::uint64_t run_end(InputWindow& window, std::uint64_t start) {
    const std::uint8_t value = window_byte(window, start);
    std::uint64_t at = start;
    for (;;) {
        if (at >= window_end(window) && !extend_window(window, start, at + SEARCH_AHEAD)) return at;
        // After a read that added nothing, at is still past the window's end.
        if (at >= window_end(window) || window_byte(window, at) != value) return at;
        ++at;
    }
}

void count_failed_chunks(const CodedSource& source, std::size_t& counted, std::uint64_t end_bit,
                         std::uint64_t& failed) {
    const std::size_t kept =
        static_cast<std::size_t>(std::min<std::uint64_t>(source.chunk_count, MAX_CHUNK_PLACES));
    // counted persists across calls, so each chunk is counted once as end_bit grows.
    for (; counted < kept && 8 * source.chunks[counted].coded_start <= end_bit; ++counted)
        if (!source.chunks[counted].crc_matches) ++failed;
}

// Block and statistics records are skipped. Each item followed by one that starts past
// run_start_bit, and so reaches into the run, must be a longest match.
bool run_is_sound(DecodingMemory& memory, InputWindow& window, const BlockCodes& codes,
                  std::uint64_t bit, std::uint64_t run_start_bit, std::uint64_t run_end_bit) {
    bool sound = true;
    bool passed = false;
    // The item before the one in hand, judged once the one in hand shows where it ends: a
    // match of the longest length or not.
    bool previous = false;
    bool previous_longest = false;
    std::uint64_t keep = bit / 8;
    decode_from(
        memory, window, {bit, &codes, true}, Listing::ITEMS, TRIAL_RECORD_CAPACITY, keep,
        [&](std::span<const std::uint8_t>, bool) {
            for (const ListRecord& record : inflate::take_records(memory.state)) {
                if (record.kind == RecordKind::BLOCK || record.kind == RecordKind::STATISTICS)
                    continue;
                if (previous && record.position > run_start_bit && !previous_longest) {
                    sound = false;
                    return STOPPED;
                }
                if (record.position >= run_end_bit) {
                    passed = true;
                    return STOPPED;
                }
                previous = true;
                previous_longest = inflate::visit_record(
                    record,
                    [](const inflate::MatchRecord& match) {
                        return match.length == deflate::MATCH_LENGTH_MAX;
                    },
                    false);
            }
            return 0;
        });
    // A decoding that ends before run_end_bit leaves passed false.
    return sound && passed && window.error == 0;
}

}  // namespace recover
