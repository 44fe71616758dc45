// Joining checksums of pieces, and finding one flipped bit or changed byte from a CRC-32,
// against the checksums of whole byte sequences.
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

// Splitting one buffer at each offset, combining the two pieces' checksums with only the second
// piece's length must give the checksum of the whole. Splits 0 and 70000 leave one piece empty, so
// combining with an empty piece must hand back the other piece's checksum unchanged.
TEST(Checksums, CombinedPiecesEqualTheWhole) {
    // Past 65521 bytes, so that Adler-32's modulus of the length counts.
    const std::vector<std::uint8_t> data = test_support::random_input(70000, 7);
    const std::span<const std::uint8_t> all(data);
    for (const std::size_t split : {0, 1, 7, 5552, 65521, 65536, 69999, 70000}) {
        const auto a = all.first(split);
        const auto b = all.subspan(split);
        // The combine calls never see the bytes of b, only its length; a wrong length would shift
        // the first CRC by the wrong number of bytes.
        EXPECT_EQ(crc32_combine(crc32(a), crc32(b), b.size()), crc32(all)) << split;
        EXPECT_EQ(adler32_combine(adler32(a), adler32(b), b.size()), adler32(all)) << split;
    }
}

// CRC-32 is linear over XOR, so the difference two byte changes make to the CRC must equal the sum
// of each change scaled by the weight of its place.
TEST(Checksums, ByteChangesWeighedByTheirPlaceAddUp) {
    const std::vector<std::uint8_t> data = test_support::random_input(3000, 3);
    std::vector<std::uint32_t> weight(data.size());
    // Weights are built from the last byte backwards: byte 2999 gets CRC32_LAST_BYTE_WEIGHT, and
    // each earlier byte gets crc32_weight_before of the weight after it.
    std::uint32_t place = CRC32_LAST_BYTE_WEIGHT;
    // The test j-- > 0 runs j from size - 1 down to 0 without wrapping below zero, and place moves
    // one byte back only after each assignment.
    for (std::size_t j = data.size(); j-- > 0; place = crc32_weight_before(place))
        weight[j] = place;
    struct Changes {
        std::size_t a, b;
        std::uint8_t change_a, change_b;
    };
    // The cases cover both ends of the data, two places far apart, and two neighbouring bytes with
    // the same change.
    for (const Changes& c : {Changes{0, 2999, 0x01, 0x80}, Changes{100, 2000, 0xFF, 0x5A},
                             Changes{7, 8, 0x10, 0x10}}) {
        std::vector<std::uint8_t> changed = data;
        changed[c.a] ^= c.change_a;
        changed[c.b] ^= c.change_b;
        // The changes accumulate from 0, and crc32_change_of turns the sum into the XOR
        // difference; for equal-length data the CRC's start and end inversions cancel in
        // crc32(changed) ^ crc32(data).
        EXPECT_EQ(crc32_change_of(crc32_add_byte_change(
                      crc32_add_byte_change(0, weight[c.a], c.change_a), weight[c.b], c.change_b)),
                  crc32(changed) ^ crc32(data))
            << c.a;
    }
}

// Each size is checked against a plain bit-at-a-time CRC-32 register, with sizes just below, at
// and past multiples of 4096 and one size not a multiple of anything tried.
TEST(Checksums, Crc32MatchesTheBitwiseRegisterAcrossLaneStrides) {
    const std::vector<std::uint8_t> data = test_support::random_input(9000, 5);
    for (const std::size_t size : {0, 9, 4095, 4096, 4103, 8192, 9000}) {
        // CRC-32 keeps its register inverted, so continuing from a CRC of 0x5EED starts the
        // register at its complement; for size 0 the result must come back as 0x5EED.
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
    // The four CRC bytes are appended least significant first, so bits 24000 to 24031 of the
    // buffer belong to the CRC.
    for (int i = 0; i < 4; ++i)
        buffer.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    const auto found = [&](const std::vector<std::uint8_t>& bytes) {
        return crc32_single_bit_error(std::span(bytes).first(size), little_endian_32(&bytes[size]));
    };
    EXPECT_EQ(found(buffer), std::nullopt) << "nothing flipped";
    // Bits 0 to 23999 lie in the data, 24000 is the CRC's first bit and 24031 its last.
    for (const std::uint64_t bit :
         {0, 1, 7, 8, 12345, 8 * 3000 - 1, 8 * 3000, 8 * 3000 + 13, 8 * 3000 + 31}) {
        std::vector<std::uint8_t> flipped = buffer;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
        EXPECT_EQ(found(flipped), bit);
        // The second flip lands at (bit + 4321) mod 24000, always in the data and never on the
        // first flip's bit; for bit 24000 it is bit 4321.
        flipped[(bit + 4321) % (size * 8) / 8] ^= 0x10;
        EXPECT_EQ(found(flipped), std::nullopt) << "two flips, at " << bit;
    }
}

TEST(Checksums, OneChangedByteIsFoundWithItsValueInTheDataOrInTheCrc) {
    const std::size_t size = 3000;
    std::vector<std::uint8_t> buffer = test_support::random_input(size, 12);
    const std::uint32_t crc = crc32(buffer);
    for (int i = 0; i < 4; ++i)
        buffer.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    // from is passed through to crc32_single_byte_error, which is expected to skip candidates in
    // the data before it.
    const auto found = [&](const std::vector<std::uint8_t>& bytes, std::size_t from = 0) {
        return crc32_single_byte_error(std::span(bytes).first(size), little_endian_32(&bytes[size]),
                                       from);
    };
    EXPECT_EQ(found(buffer).fits, 0u) << "nothing changed";
    // Bytes 3000 and 3003 are the first and last bytes of the stored CRC.
    for (const std::size_t byte : {0, 1, 1234, 2999, 3000, 3003})
        for (const int value : {0x01, 0x80, 0x5A, 0xFF}) {
            std::vector<std::uint8_t> changed = buffer;
            changed[byte] ^= static_cast<std::uint8_t>(value);
            const CrcByteError error = found(changed);
            EXPECT_EQ(error.fits, 1u) << byte << " " << value;
            EXPECT_EQ(error.byte, byte) << value;
            EXPECT_EQ(error.difference, value) << byte;
            // Not taken before from; the CRC's own bytes stay candidates.
            EXPECT_EQ(found(changed, byte + 1).fits, byte >= size ? 1u : 0u) << byte;
            // The second change lands at (byte + 777) mod 3000, always in the data and never on a
            // changed data byte; for byte 3003 it is byte 780.
            changed[(byte + 777) % size] ^= 0x11;
            EXPECT_EQ(found(changed).fits, 0u) << "two changes, at " << byte << " " << value;
        }
}

}  // namespace
