// The canonical codes of deflate/canonical_code.h against RFC 1951's own examples and its
// table of the fixed literal/length code.
#include <gtest/gtest.h>

#include <vector>

#include "deflate/canonical_code.h"

namespace {

std::vector<std::uint32_t> codes_of(const std::vector<std::uint8_t>& lengths) {
    // The vector is zeroed and sized to the lengths, one code per symbol.
    std::vector<std::uint32_t> codes(lengths.size());
    deflate::canonical_codes(lengths.data(), static_cast<unsigned>(lengths.size()), codes.data());
    return codes;
}

// Codes are handed out shortest length first and, within a length, in symbol order: for {2, 1, 3,
// 3} the lone 1-bit symbol gets 0, the 2-bit one 10, then 110 and 111.
TEST(CanonicalCode, CodesFollowLengthThenSymbolOrder) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> lengths;
        std::vector<std::uint32_t> codes;
    };
    // Three 1-bit symbols do not fit in one bit, yet no error is raised: the third just gets code
    // 2.
    const std::vector<Case> cases = {
        {"section 3.2.2, A B C D", {2, 1, 3, 3}, {0b10, 0b0, 0b110, 0b111}},
        {"section 3.2.2, A to H",
         {3, 3, 3, 3, 3, 2, 4, 4},
         {0b010, 0b011, 0b100, 0b101, 0b110, 0b00, 0b1110, 0b1111}},
        {"symbols of length 0 take no code", {0, 2, 0, 1, 2}, {0, 0b10, 0, 0b0, 0b11}},
        {"over-subscribed codes go on counting", {1, 1, 1}, {0, 1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codes_of(c.lengths), c.codes) << c.name;
}

// The 7-bit codes of symbols 256 to 279 come first, from 0 to 0010111; the 8-bit codes then start
// at (0010111 + 1) << 1, which is 00110000 for symbol 0.
TEST(CanonicalCode, FixedLiteralLengthCodeIsSection326sTable) {
    const std::vector<std::uint32_t> codes = codes_of(std::vector<std::uint8_t>(
        deflate::FIXED_LITLEN_LENGTHS.begin(), deflate::FIXED_LITLEN_LENGTHS.end()));
    // The first and last symbol of each range and its first and last code.
    const std::uint32_t expected[][2] = {{0, 0b00110000},    {143, 0b10111111}, {144, 0b110010000},
                                         {255, 0b111111111}, {256, 0b0000000},  {279, 0b0010111},
                                         {280, 0b11000000},  {287, 0b11000111}};
    for (const auto& [symbol, code] : expected)
        EXPECT_EQ(codes[symbol], code) << "symbol " << symbol;
}

// Deflate sends a code's most significant bit first, so reversing it lets an LSB-first reader take
// the bits in order: symbol 2's code 100 becomes 001 and symbol 6's 1110 becomes 0111.
TEST(CanonicalCode, ReversedCodesHoldTheFirstBitLowest) {
    const std::uint8_t lengths[] = {3, 3, 3, 3, 3, 2, 4, 4};
    std::uint16_t codes[8];
    deflate::reversed_canonical_codes(lengths, 8, codes);
    const std::uint16_t expected[] = {0b010, 0b110, 0b001, 0b101, 0b011, 0b00, 0b0111, 0b1111};
    for (unsigned s = 0; s < 8; ++s)
        EXPECT_EQ(codes[s], expected[s]) << "symbol " << s;
}

}  // namespace
