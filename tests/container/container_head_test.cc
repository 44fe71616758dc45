// Recognising each container at byte 0, what its head says, and PNG's decoded size.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "container/checksums.h"
#include "container/container_formats.h"
#include "container/container_head.h"
#include "tests/support/container_writer.h"

using namespace container;
using namespace test_support;

namespace {

// DATA is the payload the writers wrap and, as the last case, a plain text that must match no
// container.
const Bytes DATA = {'h', 'e', 'l', 'l', 'o'};
const Bytes RAW = {0xCB, 0x48, 0xCD, 0xC9, 0xC9, 0x07, 0x00};  // stands for a stream
// FLG 0x08 is FNAME, so the header's 10 bytes are followed by "a.txt" and its zero byte, and the
// stream starts at 16 with 0xCB.
const Bytes GZIP = {0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3, 'a', '.', 't', 'x', 't', 0, 0xCB};

// The bytes are taken by value, so each case changes its own copy and the shared constants stay as
// they are.
Bytes with_byte(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// The head is value-initialised, so every field other than kind and start is zero or false in the
// expected result.
ContainerHead head_of(ContainerKind kind, std::uint64_t start) {
    ContainerHead head{};
    head.kind = kind;
    head.stream_start = start;
    return head;
}

TEST(ContainerHead, EachKindAtByteZeroAndNothingElse) {
    const Bytes png = png_file_bytes(rfc1950_stream_bytes(RAW, DATA), 8);
    const Bytes zip = zip_entry_bytes("a.txt", RAW, DATA, ZipSizes::in_header);
    // 35 is zip's 30-byte local header plus the five bytes of "a.txt"; 5 and 7 match the lengths
    // of DATA and RAW.
    ContainerHead zip_head = {
        ContainerKind::zip, 35, true, crc32(DATA), true, 5, true, 7, false, false};
    ContainerHead png_head = head_of(ContainerKind::png, 33);
    png_head.size_recorded = true;
    // One filter byte plus one 8-bit sample.
    png_head.size = 2;  // 1 x 1 grey, 8 bits
    const struct {
        const char* what;
        Bytes bytes;
        std::optional<ContainerHead> expected;
    } cases[] = {
        {"gzip, FNAME", GZIP, head_of(ContainerKind::gzip, 16)},
        {"RFC 1950", rfc1950_stream_bytes(RAW, DATA), head_of(ContainerKind::rfc1950, 2)},
        {"zip, sizes in header", zip, zip_head},
        {"PNG", png, png_head},
        {"gzip, name cut", Bytes(GZIP.begin(), GZIP.begin() + 14), std::nullopt},
        {"gzip, reserved flag", with_byte(GZIP, 3, 0x28), std::nullopt},
        {"RFC 1950, check fails", {0x78, 0x9D, 0}, std::nullopt},
        {"zip, no name", with_byte(zip, 26, 0), std::nullopt},
        {"PNG, IHDR CRC fails", with_byte(png, 32, png[32] ^ 1), std::nullopt},
        {"text", DATA, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_container_head(c.bytes), c.expected) << c.what;
}

TEST(PngDecodedSize, ScanlinesOfEachGeometry) {
    const struct {
        std::uint32_t width, height;
        std::uint8_t depth, color_type, compression, interlace;
        // Each row is a filter byte plus its pixel bits rounded up to bytes: 3 RGB pixels at 8
        // bits make 9 bytes, 2 RGBA pixels at 16 bits make 16, 10 grey pixels at 1 bit make 2.
        std::optional<std::uint64_t> expected;  // worked by hand
    } cases[] = {
        {3, 2, 8, 2, 0, 0, 2 * (1 + 9)},
        {10, 1, 1, 0, 0, 0, 1 + 2},
        {2, 2, 16, 6, 0, 0, 2 * (1 + 16)},
        // Adam7 on 8 x 8 grey: passes of 1x1, 1x1, 2x1, 2x2, 4x2, 4x4, 8x4 pixels.
        {8, 8, 8, 0, 0, 1, 2 + 2 + 3 + 2 * 3 + 2 * 5 + 4 * 5 + 4 * 9},
        // 3 x 2 palette, 4 bits: passes 2, 3 and 5 are empty; pass 7 is one row of 3 pixels.
        {3, 2, 4, 3, 0, 1, 2 + 2 + 2 + (1 + 2)},
        {0x7FFFFFFF, 0x7FFFFFFF, 16, 6, 0, 0, std::nullopt},  // past 2^64
        {0, 1, 8, 0, 0, 0, std::nullopt},
        {0x80000000, 1, 8, 0, 0, 0, std::nullopt},
        {1, 1, 4, 2, 0, 0, std::nullopt},
        {1, 1, 16, 3, 0, 0, std::nullopt},
        {1, 1, 8, 0, 1, 0, std::nullopt},
        {1, 1, 8, 0, 0, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        // IHDR holds width and height as four big-endian bytes each, then depth, colour type,
        // compression, filter (kept 0) and interlace.
        std::array<std::uint8_t, PNG_IHDR_SIZE> ihdr{
            0, 0, 0, 0, 0, 0, 0, 0, c.depth, c.color_type, c.compression, 0, c.interlace};
        for (int i = 0; i < 4; ++i) {
            ihdr[i] = static_cast<std::uint8_t>(c.width >> (24 - 8 * i));
            ihdr[4 + i] = static_cast<std::uint8_t>(c.height >> (24 - 8 * i));
        }
        // Each rejected case breaks one field: width 0, width 2^31 above PNG's limit of 2^31 - 1,
        // 4-bit truecolour, 16-bit palette, compression 1 and interlace 2.
        EXPECT_EQ(png_decoded_size(ihdr), c.expected) << c.width << " x " << c.height;
    }
}

}  // namespace
