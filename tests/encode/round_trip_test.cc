// Data to tokens to DEFLATE and back: lztokens at several levels, tokdeflate in every mode,
// rawinflate. The bytes come back, both programs print the same lines, and the best mode
// is never larger than a forced one.
#include <gtest/gtest.h>

#include <algorithm>

#include "encode/coder_state.h"
#include "tests/encode/tokdeflate_checks.h"
#include "tests/support/generated_inputs.h"

using namespace test_support;

namespace {

// best comes first so best_size is set before the forced modes are compared with it.
const std::vector<std::string> MODES = {"best", "dynamic", "fixed", "stored"};

struct RoundTripInput {
    std::string name;
    Bytes data;
};

std::vector<RoundTripInput> round_trip_inputs() {
    constexpr std::size_t share = ROUND_TRIP_SHARE;
    // Sizes are divided by ROUND_TRIP_SHARE. The last input has 3 + 258 * (BLOCK_TOKEN_BOUND - 3)
    // bytes, so three literals and BLOCK_TOKEN_BOUND - 3 matches of 258 make exactly
    // BLOCK_TOKEN_BOUND tokens.
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"text", generated_input(InputKind::text, 300'000 / share, 7)},
        {"binary", generated_input(InputKind::mixed, 200'000 / share, 8)},
        {"long runs", generated_input(InputKind::runs, 300'000 / share, 9)},
        {"noise", random_input(150'000 / share, 10)},
        // Equal bytes give three literals, then matches of 258: exactly one full block.
        {"a block of exactly the bound",
         Bytes(3 + std::size_t{encode::MATCH_LENGTH_MAX} * (encode::BLOCK_TOKEN_BOUND - 3), 'z')},
    };
}

TEST(TokdeflateRoundTrip, EveryModeDecodesToTheInputWithTheDecodersLines) {
    for (const RoundTripInput& input : round_trip_inputs()) {
        for (const int level : {0, 3, 9}) {
            const Bytes tokens = lztokens_of(input.data, level);
            // A token file holds 4 bytes per token, so any other size means a broken file.
            ASSERT_EQ(tokens.size() % 4, 0u) << input.name;
            if (input.name == "a block of exactly the bound") {
                // The count is checked at every level, including 0.
                ASSERT_EQ(tokens.size() / 4, encode::BLOCK_TOKEN_BOUND) << "level " << level;
            }
            std::size_t best_size = 0;
            for (const std::string& mode : MODES) {
                const std::string where =
                    input.name + ", level " + std::to_string(level) + ", " + mode;
                const CodedRun run = code_and_decode(tokens, mode);
                EXPECT_EQ(run.coder.exit_status, 0) << where << ": " << run.coder.standard_error;
                EXPECT_EQ(run.inflater.exit_status, 0)
                    << where << ": " << run.inflater.standard_error;
                // EXPECT_TRUE on == keeps a failure from printing both byte vectors in full.
                EXPECT_TRUE(run.decoded == input.data) << where << ": the decoded bytes differ";
                // Both programs print one line per block, and the lines must be equal.
                EXPECT_EQ(run.coder.standard_output, run.inflater.standard_output) << where;
                if (mode == "best")
                    best_size = run.stream.size();
                else
                    EXPECT_LE(best_size, run.stream.size()) << where << ": best is larger";
            }
        }
    }
}

TEST(TokdeflateRoundTrip, BlocksHoldAtMostTheBoundAndOnlyTheLastIsFinal) {
    constexpr std::size_t bound = encode::BLOCK_TOKEN_BOUND;
    // Literal tokens of noise-like bytes: one token per byte, so the block count is exact.
    for (const std::size_t count : {bound - 1, bound, bound + 1, 2 * bound}) {
        // The count doubles as the seed, so each size gets its own data.
        const Bytes data = random_input(count, count);
        std::vector<HandToken> tokens;
        for (const std::uint8_t byte : data)
            tokens.push_back({0, byte});
        for (const std::string& mode : MODES) {
            const CodedRun run = code_and_decode(token_file(tokens), mode);
            const std::string where = std::to_string(count) + " tokens, " + mode;
            EXPECT_EQ(run.coder.exit_status, 0) << where;
            EXPECT_EQ(run.inflater.exit_status, 0) << where;
            EXPECT_TRUE(run.decoded == data) << where;
            EXPECT_EQ(run.coder.standard_output, run.inflater.standard_output) << where;
            // Each printed line stands for one block.
            const auto blocks = std::ranges::count(run.coder.standard_output, '\n');
            EXPECT_EQ(static_cast<std::size_t>(blocks), (count + bound - 1) / bound) << where;
        }
    }
}

TEST(TokdeflateRoundTrip, EmptyTokenFileGivesTheShortestStream) {
    for (const std::string& mode : MODES) {
        // Even stored mode must give this stream.
        const CodedRun run = code_and_decode({}, mode);
        // A final fixed-code block: 1, 01, then the 7-bit end-of-block code 0000000.
        EXPECT_EQ(run.stream, (Bytes{0x03, 0x00})) << mode;
        EXPECT_EQ(run.coder.standard_output, "type=1 h.size=    1 c.size=    1 d.size=    0\n")
            << mode;
        EXPECT_EQ(run.inflater.exit_status, 0) << mode;
    }
}

}  // namespace
