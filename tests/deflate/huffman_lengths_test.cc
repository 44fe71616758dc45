// The length-limited code lengths of deflate/huffman_lengths.h: small alphabets worked by
// hand, the limit and completeness on a skewed one, and scratch memory used again.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "deflate/code_rules.h"
#include "deflate/huffman_lengths.h"

namespace {

// The caller's scratch is passed straight through, so one scratch can serve many calls.
std::vector<std::uint8_t> lengths_of(const std::vector<std::uint32_t>& counts, unsigned limit,
                                     deflate::LengthScratch& scratch) {
    std::vector<std::uint8_t> lengths(counts.size());
    deflate::limited_code_lengths(counts.data(), static_cast<unsigned>(counts.size()), limit,
                                  lengths.data(), scratch);
    return lengths;
}

// One scratch is shared across every test in the file, so each run also starts from what an
// earlier call left in it.
deflate::LengthScratch scratch;

TEST(HuffmanLengths, SmallAlphabetsGetTheirOptimalLengths) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> counts;
        unsigned limit;
        std::vector<std::uint8_t> lengths;
    };
    // Counts {1, 1, 2, 4} merge as 1 + 1, then 2 + 2, then 4 + 4, giving 3, 3, 2 and 1; a limit of
    // 2 forces all four to 2 bits. One counted symbol still gets 1 bit, and with nothing counted
    // every length stays 0.
    const std::vector<Case> cases = {
        {"unlimited", {1, 1, 2, 4}, 15, {3, 3, 2, 1}},
        {"limited to 2 bits", {1, 1, 2, 4}, 2, {2, 2, 2, 2}},
        {"ties by symbol", {3, 3, 3}, 15, {2, 2, 1}},
        {"a single counted symbol", {0, 5, 0}, 15, {0, 1, 0}},
        {"nothing counted", {0, 0}, 15, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lengths_of(c.counts, c.limit, scratch), c.lengths) << c.name;
}

TEST(HuffmanLengths, SkewedCountsStayWithinTheLimitAndComplete) {
    // Fibonacci counts want lengths up to 19 without a limit.
    std::vector<std::uint32_t> counts = {1, 1};
    // The counts grow 1, 1, 2, 3, 5 and on to twenty entries.
    while (counts.size() < 20)
        counts.push_back(counts[counts.size() - 1] + counts[counts.size() - 2]);
    for (const unsigned limit : {5u, 7u, 15u}) {
        const std::vector<std::uint8_t> lengths = lengths_of(counts, limit, scratch);
        EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), limit) << limit;
        const deflate::CodeFill fill = deflate::code_fill(lengths.data(), 20);
        // Completeness is measured on MAX_CODE_LENGTH's scale whatever the limit, so the lengths
        // must fill the code space exactly.
        EXPECT_TRUE(deflate::code_complete(fill.filled_space, deflate::MAX_CODE_LENGTH)) << limit;
    }
}

TEST(HuffmanLengths, ScratchUsedAgainOrAnotherGivesTheSameLengths) {
    const std::vector<std::uint32_t> first = {7, 1, 0, 3, 3, 9, 1, 1};
    const std::vector<std::uint32_t> second = {1, 2, 4, 8, 16, 32, 64, 128, 256};
    const std::vector<std::uint8_t> before = lengths_of(first, 4, scratch);
    // The second call writes different lengths through the same scratch before the first input is
    // run again.
    const std::vector<std::uint8_t> between = lengths_of(second, 6, scratch);
    EXPECT_EQ(lengths_of(first, 4, scratch), before);
    deflate::LengthScratch other;
    // A fresh scratch must agree with the reused one, so nothing left in a scratch may change a
    // result.
    EXPECT_EQ(lengths_of(second, 6, other), between);
}

}  // namespace
