// Starting the decoder inside a stream: at a bit of its first byte, positions counted from an
// offset, and a distance before the start taken, refused or read through as the options say.
#include <gtest/gtest.h>

#include "inflate/decoder.h"
#include "tests/support/deflate_writer.h"

using namespace test_support;

namespace {

inflate::DecoderState state;
std::uint8_t output[worker::BUFFER_SIZE];
inflate::ListRecord records[16];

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
        inflate::start_decoder(state, output,
                               {inflate::Listing::BLOCKS, c.strict, c.first_bit, c.history_unknown,
                                records, 100, nullptr});
        std::vector<std::uint8_t> decoded;
        std::vector<inflate::ListRecord> listed;
        inflate::run_decoder(
            state,
            [&](worker::StreamContext& context) {
                context.end_of_input = context.in_begin != nullptr ? 1 : 0;
                context.in_pos = context.in_begin = writer.bytes.data();
                context.in_end = context.in_pos + (context.end_of_input ? 0 : writer.bytes.size());
                return 0;
            },
            [&](std::span<const std::uint8_t> bytes, bool) {
                decoded.insert(decoded.end(), bytes.begin(), bytes.end());
                const std::span<const inflate::ListRecord> taken = inflate::take_records(state);
                listed.insert(listed.end(), taken.begin(), taken.end());
                return 0;
            });
        const inflate::DecodeOutcome outcome = inflate::decoder_report(state).outcome;
        SCOPED_TRACE(testing::Message() << "first bit " << c.first_bit);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.read_through, c.read_through);
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed.front().position, 8 * 100 + c.first_bit);
        // A strict decoder ends at the match, after the literal before it.
        EXPECT_EQ(decoded.size(), c.result == 0 ? 5u : 1u);
        if (!c.known.empty()) {
            EXPECT_EQ(decoded, c.known);
        }
    }
}

}  // namespace
