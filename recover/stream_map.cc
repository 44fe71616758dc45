// The records of one forward decoding taken into the weighed search's memory.
#include "recover/stream_map.h"

#include <cstring>

namespace recover {

// Returns true only when the decoding finished without a fault, nothing overflowed memory's
// capacities, and the bytes the records account for equal the bytes the callback copied; the
// records fill blocks, codes and copies while the output bytes are copied alongside.
bool map_stream(DecodingMemory& decoding, WeighedMemory& memory, InputWindow& window,
                std::uint64_t first_bit, StreamMap& map) {
    using inflate::Overloaded;
    map = {0, 0, 0};
    // This is the output offset that each record is placed at; at the end it must equal
    // map.output, or the records and the bytes disagree.
    std::uint64_t out = 0;  // the output the records account for
    bool over = false;
    BlockCodes codes{};
    std::uint64_t keep = first_bit / 8;
    const auto take_record = [&](const ListRecord& record) {
        // Null until the first block header is taken; every other record belongs to the last block
        // taken.
        BlockPlace* const block = map.blocks > 0 ? &memory.blocks[map.blocks - 1] : nullptr;
        const auto item = [&](std::uint64_t bit) {
            // Only the first item of a block sets data_bit, so it marks where the block's coded
            // items begin.
            if (block->data_bit == NONE) block->data_bit = bit;
        };
        inflate::visit_record(
            record, Overloaded{[&](const inflate::BlockRecord& header) {
                                   // At capacity the header is dropped and over is set, which
                                   // makes the callback stop the decoding.
                                   if (map.blocks == WEIGHED_BLOCK_CAPACITY) {
                                       over = true;
                                       return;
                                   }
                                   // Both bit places start as NONE, to be set by the block's later
                                   // records; out is the block's first output offset.
                                   memory.blocks[map.blocks] = {NONE, NONE, out, header.type};
                                   if (take_codes(codes, record)) memory.codes[map.blocks] = codes;
                                   ++map.blocks;
                               },
                               [&](const inflate::LengthsRecord&) {
                                   // A lengths record updates the codes of the block it follows,
                                   // the last one taken.
                                   if (take_codes(codes, record))
                                       memory.codes[map.blocks - 1] = codes;
                               },
                               [&](const inflate::StoredRecord& stored) {
                                   // The bytes follow LEN and NLEN.
                                   block->data_bit = stored.position + 32;
                                   // The end is 8 bits per stored byte, e.g. LEN 100 gives
                                   // data_bit + 800.
                                   block->end_bit = block->data_bit + 8 * std::uint64_t{stored.len};
                                   out += stored.len;
                               },
                               [&](const inflate::LiteralRecord& literal) {
                                   item(literal.position);
                                   out += 1;
                               },
                               [&](const inflate::MatchRecord& match) {
                                   item(match.position);
                                   if (map.copies == WEIGHED_MATCH_CAPACITY) {
                                       over = true;
                                       return;
                                   }
                                   // Offsets are kept in 32 bits and lengths and distances in 16,
                                   // e.g. a match at output 70000 of length 258 at distance 32768.
                                   memory.copies[map.copies++] = {
                                       static_cast<std::uint32_t>(out),
                                       static_cast<std::uint16_t>(match.length),
                                       static_cast<std::uint16_t>(match.distance)};
                                   out += match.length;
                               },
                               [&](const inflate::EndOfBlockRecord& end) {
                                   item(end.position);
                                   // The block ends at the bit after its end-of-block code.
                                   block->end_bit = end.position + end.code.length;
                               }});
    };
    const Decoded decoded =
        decode_from(decoding, window, {first_bit, nullptr, false}, Listing::ITEMS, RECORD_CAPACITY,
                    keep, [&](std::span<const std::uint8_t> bytes, bool) {
                        // Records are taken before the bytes are copied, so an overflow in them
                        // stops the decoding before any bytes are added.
                        for (const ListRecord& record : inflate::take_records(decoding.state)) {
                            take_record(record);
                            if (over) return STOPPED;
                        }
                        // Written as a subtraction so it cannot overflow: with capacity 1000 and
                        // 990 held, 20 bytes exceed the 10 left.
                        if (bytes.size() > WEIGHED_OUTPUT_CAPACITY - map.output) {
                            over = true;
                            return STOPPED;
                        }
                        std::memcpy(memory.output + map.output, bytes.data(), bytes.size());
                        map.output += bytes.size();
                        return 0;
                    });
    return decoded.driven.outcome == worker::DriveOutcome::finished && !over &&
           decoded.report.outcome.result == 0 && out == map.output;
}

}  // namespace recover
