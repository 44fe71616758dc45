// tokdeflate's --split cost and --costs: blocks cut by cost still decode to the data with the decoder's
// lines, and each costs line names the cheapest coding, which the block then has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "tests/encode/tokdeflate_checks.h"
#include "tests/support/generated_inputs.h"

using namespace test_support;

namespace {

// Each input goes through lztokens at level 3. The tokens are then coded twice: once with the cost
// split alone, and once in best mode with the costs lines added. The second run is checked against
// the first.
TEST(TokdeflateSplit, CostCutsDecodeAndEachCostsLineNamesTheBlocksCoding) {
    // The data run from repeating text through mixed and random bytes down to a single byte, so
    // the split cuts very different token runs.
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"text", generated_input(InputKind::text, 400'000, 31)},
        {"binary", generated_input(InputKind::mixed, 200'000, 32)},
        {"noise", random_input(100'000, 33)},
        {"one byte", {0x42}},
    };
    for (const auto& [name, data] : inputs) {
        const Bytes tokens = lztokens_of(data, 3);
        // An empty mode passes no mode argument, so this run uses tokdeflate's own default.
        const CodedRun split = code_and_decode(tokens, "", {"--split", "cost"});
        EXPECT_EQ(split.coder.exit_status, 0) << name << ": " << split.coder.standard_error;
        EXPECT_TRUE(split.decoded == data) << name;
        // Both the coder and rawinflate print one line per block, so equal lines show that the
        // decoder saw the same cuts.
        EXPECT_EQ(split.coder.standard_output, split.inflater.standard_output) << name;

        const CodedRun costed = code_and_decode(tokens, "best", {"--costs", "--split", "cost"});
        // --costs may only add lines: the stream must match the split run's stream byte for byte,
        // which makes that run the reference.
        EXPECT_TRUE(costed.stream == split.stream) << name << ": --costs changed the stream";
        std::istringstream lines(costed.coder.standard_output);
        std::string line;
        std::string block_lines;
        const char* expected_type = nullptr;
        // A costs line sets the type that the next block line must start with. Every other line is
        // a block line and is kept for the final comparison.
        while (std::getline(lines, line)) {
            std::uint64_t stored = 0;
            std::uint64_t fixed = 0;
            std::uint64_t dynamic = 0;
            // %15s leaves room for the terminating null in the 16-byte buffer.
            char chosen[16] = "";
            if (std::sscanf(line.c_str(),
                            "costs stored=%" SCNu64 " fixed=%" SCNu64 " dynamic=%" SCNu64
                            " chosen=%15s",
                            &stored, &fixed, &dynamic, chosen) == 4) {
                // On a tie any of the cheapest codings passes: stored=900 fixed=700 dynamic=700
                // with chosen=fixed gives 700 == 700.
                const std::uint64_t least = std::min({stored, fixed, dynamic});
                const std::string choice = chosen;
                // Any choice other than stored or fixed is read as dynamic.
                EXPECT_EQ(choice == "stored"  ? stored
                          : choice == "fixed" ? fixed
                                              : dynamic,
                          least)
                    << name << ": " << line;
                // The types follow DEFLATE's BTYPE: 0 stored, 1 fixed, 2 dynamic.
                expected_type = choice == "stored"  ? "type=0"
                                : choice == "fixed" ? "type=1"
                                                    : "type=2";
                continue;
            }
            // The test stops here, since without an earlier costs line there is no type to check
            // against.
            ASSERT_NE(expected_type, nullptr) << name << ": a block line before any costs line";
            // rfind from position 0 can only match at 0, so this checks that the line starts with
            // the type.
            EXPECT_EQ(line.rfind(expected_type, 0), 0u) << name << ": " << line;
            block_lines += line + "\n";
        }
        // With the costs lines taken out, the rest must be exactly the plain split run's lines, in
        // the same order.
        EXPECT_EQ(block_lines, split.coder.standard_output) << name;
    }
}

}  // namespace
