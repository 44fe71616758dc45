// tokdeflate's containers: the fields of a gzip member (RFC 1952) and an RFC 1950 stream
// around the coded stream, read here byte by byte, and the checksums of the data.
#include <gtest/gtest.h>

#include "container/checksums.h"
#include "tests/encode/tokdeflate_checks.h"
#include "tests/support/generated_inputs.h"

namespace {

std::uint32_t number(const Bytes& bytes, std::size_t at, bool little_endian) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k)
        value |= std::uint32_t{bytes[at + k]} << 8 * (little_endian ? k : 3 - k);
    return value;
}

TEST(TokdeflateContainers, FieldsAndChecksumsFollowTheRfcs) {
    const Bytes text = generated_input(InputKind::text, 300'000 / ROUND_TRIP_SHARE, 7);
    // A bad token ends the data after the tokens before it: the trailer covers those.
    Bytes bad = token_file({{0, 'a'}, {0, 'b'}, {1, 5}});
    const Bytes bad_tail = token_file({{9, 3}});
    bad.insert(bad.end(), bad_tail.begin(), bad_tail.end());
    const struct {
        Bytes tokens, data;
        std::string mode;
        int status;
    } cases[] = {
        {lztokens_of(text, 6), text, "", 0},
        {lztokens_of(text, 6), text, "fixed", 0},  // no replay for stored blocks in this mode
        {lztokens_of(text, 6), text, "stored", 0},
        {{}, {}, "", 0},
        {bad, text_bytes("abbbbbb"), "dynamic", 1},
    };
    for (const auto& c : cases) {
        for (const bool gzip : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << c.mode << (gzip ? " gzip " : " rfc1950 ") << c.data.size());
            TempDir folder;
            write_file(folder.file("tokens"), c.tokens);
            std::vector<std::string> arguments = {gzip ? "--gzip" : "--rfc1950",
                                                  folder.file("tokens"), folder.file("out")};
            if (!c.mode.empty()) arguments.push_back(c.mode);
            ASSERT_EQ(run_program(TOKDEFLATE_PROGRAM, arguments).exit_status, c.status);
            const Bytes out = read_file(folder.file("out"));
            const std::size_t head = gzip ? 10 : 2, tail = gzip ? 8 : 4;
            ASSERT_GT(out.size(), head + tail);
            if (gzip) {
                // ID1 ID2 CM FLG, MTIME 0 (none), XFL 0, OS 255 (unknown).
                EXPECT_EQ(Bytes(out.begin(), out.begin() + 10),
                          (Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 255}));
                EXPECT_EQ(number(out, out.size() - 8, true), container::crc32(c.data));
                EXPECT_EQ(number(out, out.size() - 4, true), c.data.size());
            } else {
                // CM 8, CINFO 7 (a 32 KiB window), no FDICT, CMF FLG a multiple of 31.
                EXPECT_EQ(out[0], 0x78);
                EXPECT_EQ(out[1] & 0x20, 0);
                EXPECT_EQ((out[0] * 256 + out[1]) % 31, 0);
                EXPECT_EQ(number(out, out.size() - 4, false), container::adler32(c.data));
            }
            write_file(folder.file("raw"), Bytes(out.begin() + head, out.end() - tail));
            ASSERT_EQ(run_program(RAWINFLATE_PROGRAM, {folder.file("raw"), folder.file("data")})
                          .exit_status,
                      0);
            EXPECT_EQ(read_file(folder.file("data")), c.data);
        }
    }
}

}  // namespace
