// The strict reading of byteslice's numbers, on its own: what is a number and what it is worth.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "files/hex_number.h"

using namespace files;

namespace {

// Digits may be in either case and may follow a single 0x or 0X. A prefix with no digits, a lone
// x, a second zero before the x, a sign, a trailing newline or a byte outside ASCII all give no
// value.
TEST(HexNumber, OneToSixteenDigitsAfterAnOptionalPrefix) {
    // value is empty where the text must be refused.
    const struct {
        const char* text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 0},
        {"a", 0xA},
        {"DeadBeef", 0xDEADBEEF},
        {"ffffffff", 0xFFFFFFFF},
        {"00000001", 1},
        {"0x12345678", 0x12345678},
        {"0X0", 0},
        {"0x00000000", 0},
        {"x1", std::nullopt},
        {"0x", std::nullopt},
        {"", std::nullopt},
        {"123456789", 0x123456789},
        {"0x000000000", 0},
        {"FfffFFFFffffFFFF", UINT64_MAX},
        {"12345678123456789", std::nullopt},
        {"00x1", std::nullopt},
        {"-0", std::nullopt},
        {"1\n", std::nullopt},
        {"\xff", std::nullopt},
    };
    // The quotes in the failure message make the empty and newline cases visible.
    for (const auto& c : cases)
        EXPECT_EQ(hex_number(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
