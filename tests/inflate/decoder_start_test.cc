// Starting the decoder inside a stream: at a bit of its first byte, positions counted from an
// offset, and a distance before the start taken, refused or read through as the options say.
#include <gtest/gtest.h>

#include "inflate/decoder.h"
#include "tests/support/deflate_writer.h"

using namespace test_support;
using enum inflate::RecordKind;

namespace {

inflate::DecoderState state;
std::uint8_t output[worker::BUFFER_SIZE];
inflate::ListRecord records[16];

// Filled by decode, which lists items; the records' lengths are copied.
std::vector<std::uint8_t> out;
std::vector<std::pair<inflate::ListRecord, std::vector<std::uint16_t>>> listed;

inflate::DecodeOutcome decode(std::span<const std::uint8_t> bytes, inflate::DecoderOptions options,
                              inflate::Listing level = inflate::Listing::ITEMS) {
    options.level = level, options.records = records;
    worker::StreamContext& context = inflate::start_decoder(state, output, options);
    context.in_pos = context.in_begin = bytes.data(), context.in_end = bytes.data() + bytes.size();
    out.clear(), listed.clear();
    inflate::run_decoder(
        state, [](auto&) { return 0; },
        [](auto made, bool) {
            out.insert(out.end(), made.begin(), made.end());
            for (const inflate::ListRecord& r : inflate::take_records(state)) {
                const bool has = r.kind == LITLEN_LENGTHS || r.kind == DISTANCE_LENGTHS;
                listed.emplace_back(
                    r, std::vector(r.lengths, r.lengths + (has ? as_lengths(r).count : 0)));
            }
            return 0;
        });
    return inflate::decoder_report(state).outcome;
}

// The first bit, history unknown, strict; the result, the fault read through, and the
// decoded bytes where the history is known.
struct StartCase {
    std::uint32_t first_bit;
    bool history_unknown, strict;
    std::int32_t result, read_through;
    std::vector<std::uint8_t> known;
};

TEST(DecoderStart, StartsAtTheFirstBitWithTheHistoryAsTold) {
    const StartCase cases[] = {
        {0, true, true, 0, 0, {}},
        {3, true, true, 0, 0, {}},
        {7, true, false, 0, 0, {}},
        {5, false, true, inflate::ERR_DISTANCE_TOO_FAR, 0, {}},
        {6, false, false, 0, inflate::ERR_DISTANCE_TOO_FAR, {'a', 0, 0, 0, 'b'}},
    };
    for (const StartCase& c : cases) {
        BitWriter writer;
        put_bits(writer, 0x55, c.first_bit);  // the end of what came before
        const LzItem items[] = {literal('a'), match(3, 4), literal('b')};
        put_fixed_block(writer, true, items);
        const inflate::DecodeOutcome outcome =
            decode(writer.bytes, {.strict = c.strict,
                                  .first_bit = c.first_bit,
                                  .history_unknown = c.history_unknown,
                                  .input_offset = 100});
        SCOPED_TRACE(testing::Message() << "first bit " << c.first_bit);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.read_through, c.read_through);
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed.front().first.position, 8 * 100 + c.first_bit);
        // A strict decoder ends at the match, after the literal before it.
        EXPECT_EQ(out.size(), c.result == 0 ? 5u : 1u);
        if (!c.known.empty()) {
            EXPECT_EQ(out, c.known);
        }
    }
}

TEST(DecoderStart, ResumedAtEachItemOfABlockMakesTheRestOfTheOutput) {
    std::vector<LzItem> items = literals("abcdefgh");
    items.insert(items.end(), {match(6, 3), literal('x'), match(20, 9), match(258, 1)});
    const BlockCodeLengths codes = code_lengths_for(items);
    BitWriter writer;  // a fixed block reaching into the history, then two dynamic ones
    put_fixed_block(writer, false, std::vector{literal('q'), match(4, 8)});
    put_dynamic_block(writer, false, codes.litlen, codes.distance, items);
    put_dynamic_block(writer, true, codes.litlen, codes.distance, items);
    // The history, bytes_before and the result of the whole run and of every run resumed in it.
    const std::tuple<std::string_view, std::uint64_t, std::int32_t> cases[] = {
        {"0123456789", 0x100000005, 0},
        {"3456789", 7, 0},
        {"456789", 6, inflate::ERR_DISTANCE_TOO_FAR}};
    for (const auto& [given, bytes_before, result] : cases) {
        std::vector<std::uint8_t> history(given.begin(), given.end());
        ASSERT_EQ(
            decode(writer.bytes, {.strict = true, .history = history, .bytes_before = bytes_before})
                .result,
            result);
        history.insert(history.end(), out.begin(), out.end());
        const auto whole = listed;
        inflate::ResumeBlock block{};
        std::size_t done = given.size();  // bytes of history before the record
        for (const auto& [r, lengths] : whole) {
            if (r.kind == BLOCK) block = {as_block(r).type, as_block(r).final, {}, {}};
            if (r.kind == LITLEN_LENGTHS) block.litlen_lengths = lengths;
            if (r.kind == DISTANCE_LENGTHS) block.distance_lengths = lengths;
            if (r.kind != LITERAL && r.kind != MATCH && r.kind != END_OF_BLOCK) continue;
            EXPECT_EQ(decode(std::span(writer.bytes).subspan(r.position / 8),
                             {.strict = true,
                              .first_bit = static_cast<std::uint32_t>(r.position % 8),
                              .input_offset = r.position / 8,
                              .resume = &block,
                              .history = std::span(history).first(done),
                              .bytes_before = bytes_before - given.size() + done})
                          .result,
                      result);
            EXPECT_EQ(out, std::vector(history.begin() + done, history.end())) << r.position;
            EXPECT_EQ(listed.back().first.position, whole.back().first.position);
            done += r.kind == LITERAL ? 1 : r.kind == MATCH ? as_match(r).length : 0;
        }
    }
}

// An explained listing's extra records give back every bit a listing of items leaves out: the
// padding before LEN, each code-length symbol with its run, the bits after the final block.
TEST(DecoderStart, ExplainedRecordsCoverTheBitsItemsLeaveOut) {
    std::vector<std::uint8_t> litlen(257, 0), distance(3, 0);
    litlen['a'] = litlen[256] = 1, distance[2] = 1;
    BitWriter writer;
    put_fixed_block(writer, false, std::vector{literal('q')});
    put_block_header(writer, false, deflate::STORED_BLOCK);  // at bit 18
    put_bits(writer, 0b101, 3);  // the rest of the header's byte, not zeros
    put_bytes(writer, std::vector<std::uint8_t>{1, 0, 0xFE, 0xFF, 's'});
    put_dynamic_block(writer, true, litlen, distance, std::vector{literal('a')});
    const std::uint64_t last_bits = writer.bit_length % 8;
    put_bits(writer, 0b11, 2);  // two set bits after the stream's end
    decode(writer.bytes, {}, inflate::Listing::EXPLAIN);
    std::vector<std::uint16_t> sequence, described;
    std::vector<std::uint32_t> stream_end, padding;
    for (const auto& [r, lengths] : listed) {
        if (r.kind == STORED) padding = {as_stored(r).padding_count, as_stored(r).padding};
        if (r.kind == LITLEN_LENGTHS || r.kind == DISTANCE_LENGTHS)
            described.insert(described.end(), lengths.begin(), lengths.end());
        if (r.kind == CODE_LENGTH_SYMBOL) {
            EXPECT_EQ(as_code_length_symbol(r).first, sequence.size());
            sequence.insert(sequence.end(), as_code_length_symbol(r).count,
                            static_cast<std::uint16_t>(as_code_length_symbol(r).length));
        }
        if (r.kind == STREAM_END) stream_end = {as_stream_end(r).bit_count, as_stream_end(r).bits};
    }
    EXPECT_EQ(sequence, described);
    EXPECT_EQ(padding, (std::vector<std::uint32_t>{3, 0b101}));
    EXPECT_EQ(stream_end[0], last_bits == 0 ? 0 : 8 - last_bits);
    EXPECT_EQ(stream_end[1], 0b11u & ((1u << stream_end[0]) - 1));
}

}  // namespace
