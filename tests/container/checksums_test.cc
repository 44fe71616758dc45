// Joining checksums of pieces, and finding one flipped bit from a CRC-32, against the
// checksums of whole byte sequences.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "container/checksums.h"
#include "container/container_formats.h"
#include "tests/support/generated_inputs.h"

using namespace container;

namespace {

TEST(Checksums, CombinedPiecesEqualTheWhole) {
    // Past 65521 bytes, so that Adler-32's modulus of the length counts.
    const std::vector<std::uint8_t> data = test_support::random_input(70000, 7);
    const std::span<const std::uint8_t> all(data);
    for (const std::size_t split : {0, 1, 7, 5552, 65521, 65536, 69999, 70000}) {
        const auto a = all.first(split);
        const auto b = all.subspan(split);
        EXPECT_EQ(crc32_combine(crc32(a), crc32(b), b.size()), crc32(all)) << split;
        EXPECT_EQ(adler32_combine(adler32(a), adler32(b), b.size()), adler32(all)) << split;
    }
}

TEST(Checksums, Crc32MatchesTheBitwiseRegisterAcrossLaneStrides) {
    const std::vector<std::uint8_t> data = test_support::random_input(9000, 5);
    for (const std::size_t size : {0, 9, 4095, 4096, 4103, 8192, 9000}) {
        std::uint32_t c = ~0x5EEDu;  // continuing from an earlier CRC of 0x5EED
        for (std::size_t i = 0; i < size; ++i)
            for (int bit = 0; bit < 8; ++bit)
                c = ((c ^ (data[i] >> bit)) & 1) != 0 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
        EXPECT_EQ(crc32(std::span(data).first(size), 0x5EED), ~c) << size;
    }
}

TEST(Checksums, OneFlippedBitIsFoundInTheDataOrInTheCrc) {
    // The data, then its CRC least significant byte first, as gzip and zip follow a stream
    // with it: a flip anywhere in the buffer is reported at its bit in the buffer.
    const std::size_t size = 3000;
    std::vector<std::uint8_t> buffer = test_support::random_input(size, 11);
    const std::uint32_t crc = crc32(buffer);
    for (int i = 0; i < 4; ++i)
        buffer.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    const auto found = [&](const std::vector<std::uint8_t>& bytes) {
        return crc32_single_bit_error(std::span(bytes).first(size), little_endian_32(&bytes[size]));
    };
    EXPECT_EQ(found(buffer), std::nullopt) << "nothing flipped";
    for (const std::uint64_t bit :
         {0, 1, 7, 8, 12345, 8 * 3000 - 1, 8 * 3000, 8 * 3000 + 13, 8 * 3000 + 31}) {
        std::vector<std::uint8_t> flipped = buffer;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
        EXPECT_EQ(found(flipped), bit);
        flipped[(bit + 4321) % (size * 8) / 8] ^= 0x10;
        EXPECT_EQ(found(flipped), std::nullopt) << "two flips, at " << bit;
    }
}

}  // namespace
