// CRC-32 eight bytes at a time with eight tables, in four lanes at once, and Adler-32 with its modulo deferred as
// long as the sums cannot overflow; joining checksums of pieces, and the syndrome of one
// flipped bit or changed byte, by arithmetic on polynomials over GF(2) modulo CRC-32's.
#include "container/checksums.h"

#include <array>
#include <bit>
#include <cstddef>

namespace container {

namespace {

// CRC_TABLES[0][n]: the remainder of byte value n, from the reflected polynomial of RFC 1952,
// section 8; CRC_TABLES[k][n]: the same byte followed by k zero bytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr std::uint32_t CRC_POLYNOMIAL = 0xEDB88320;

// The register holds a polynomial of degree below 32 with x^0 in bit 31 and x^31 in bit 0
// (the reflected order that RFC 1952 uses). A shift right multiplies by x; the x^31 term
// that leaves bit 0 becomes x^32, which is the polynomial's lower terms:
//
//     c            x^0 .. x^31 of c     c * x
//     0x80000000   1                    0x40000000 (x)
//     0x00000001   x^31                 0xEDB88320 (x^32 mod P)
constexpr std::uint32_t times_x(std::uint32_t c) {
    return (c & 1) != 0 ? CRC_POLYNOMIAL ^ (c >> 1) : c >> 1;
}

// The step back: c * x had bit 31 set exactly when c had bit 0 set, since c >> 1 clears it.
constexpr std::uint32_t times_x_inverse(std::uint32_t c) {
    return (c & 0x80000000) != 0 ? (CRC_POLYNOMIAL ^ c) << 1 | 1 : c << 1;
}

// a * b mod P: b times each power of x that a holds, from x^0 up.
constexpr std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t term = 0x80000000; term != 0; term >>= 1) {
        if ((a & term) != 0) product ^= b;
        b = times_x(b);
    }
    return product;
}

constexpr std::uint32_t X_TO_THE_1 = 0x40000000;

// X_TO_THE_2_TO_THE[k] = x^(2^k) mod P, by squaring; enough for 8 times any 64-bit length.
constexpr int CRC_POWERS = 64 + 3;
using CrcPowers = std::array<std::uint32_t, CRC_POWERS>;

constexpr CrcPowers make_crc_powers() {
    CrcPowers powers{};
    powers[0] = X_TO_THE_1;
    for (int k = 1; k < CRC_POWERS; ++k)
        powers[k] = multiply(powers[k - 1], powers[k - 1]);
    return powers;
}

constexpr CrcPowers X_TO_THE_2_TO_THE = make_crc_powers();
static_assert(X_TO_THE_2_TO_THE[4] == 0x00008000 && X_TO_THE_2_TO_THE[5] == CRC_POLYNOMIAL,
              "x^16 in bit 15, and x^32 reduced to the polynomial's lower terms");

constexpr CrcTables make_crc_tables() {
    CrcTables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = times_x(c);
        tables[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t n = 0; n < 256; ++n)
            tables[k][n] = tables[0][tables[k - 1][n] & 0xFF] ^ (tables[k - 1][n] >> 8);
    return tables;
}

constexpr CrcTables CRC_TABLES = make_crc_tables();

// c * x^8: eight steps at once, as the byte loop of crc32 makes them for a zero byte.
constexpr std::uint32_t times_x_to_the_8(std::uint32_t c) {
    return CRC_TABLES[0][c & 0xFF] ^ (c >> 8);
}
static_assert(times_x_inverse(times_x(0x12345679)) == 0x12345679 &&
              times_x_to_the_8(0x00000001) == multiply(0x00000001, 0x00800000));

// c * x^-8: c's terms x^8 .. x^31 move down to x^0 .. x^23, a shift left; its terms x^0 ..
// x^7, the top byte, go back eight steps each, from a table.
using CrcByteTable = std::array<std::uint32_t, 256>;

constexpr CrcByteTable make_back_8_table() {
    CrcByteTable table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n << 24;
        for (int k = 0; k < 8; ++k)
            c = times_x_inverse(c);
        table[n] = c;
    }
    return table;
}

constexpr CrcByteTable BACK_8 = make_back_8_table();

constexpr std::uint32_t times_x_to_the_minus_8(std::uint32_t c) {
    return (c << 8) ^ BACK_8[c >> 24];
}
static_assert(times_x_to_the_minus_8(times_x_to_the_8(0x12345679)) == 0x12345679);

// The byte whose remainder CRC_TABLES[0][n] has the top byte t: the top bytes of the 256
// remainders differ, for the reflected polynomial's x^32 reduces to terms from x^0 on, so
// that byte value n's lowest term x^i times x^8 leaves x^i as its lowest term.
using ByteOfRemainder = std::array<std::uint8_t, 256>;

constexpr ByteOfRemainder make_byte_of_remainder() {
    ByteOfRemainder byte{};
    for (std::uint32_t n = 0; n < 256; ++n)
        byte[CRC_TABLES[0][n] >> 24] = static_cast<std::uint8_t>(n);
    return byte;
}

constexpr ByteOfRemainder BYTE_OF_REMAINDER = make_byte_of_remainder();

constexpr bool every_remainder_found() {
    for (std::uint32_t n = 0; n < 256; ++n)
        if (BYTE_OF_REMAINDER[CRC_TABLES[0][n] >> 24] != n) return false;
    return true;
}
static_assert(every_remainder_found());
// crc32 runs four lanes of CRC_LANE_BYTES side by side: one register's chain of table loads
// leaves the processor waiting, four keep it busy. The lanes after the first start from a
// zero register, and the registers join as a register carried over a run of B bytes becomes
// r * x^(8 B) plus B's own register from zero:
//
//     bytes     lane 0 (from c)   lane 1 (from 0)   lane 2 (from 0)   lane 3 (from 0)
//     register  a                 b                 d                 e
//     joined    ((a * K + b) * K + d) * K + e, with K = x^(8 CRC_LANE_BYTES)
//
// Multiplying by K is linear in the register, so four tables of its bytes' products do it.
constexpr std::size_t CRC_LANE_BYTES = 1024;
constexpr std::size_t CRC_LANES = 4;
constexpr std::uint32_t CRC_LANE_SHIFT = X_TO_THE_2_TO_THE[13];
static_assert(std::size_t{1} << 13 == 8 * CRC_LANE_BYTES && CRC_LANE_BYTES % 8 == 0);

// CRC_LANE_TABLES[k][n]: byte value n in byte k of a register (bits 8k to 8k + 7), times K.
using CrcLaneTables = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr CrcLaneTables make_crc_lane_tables() {
    CrcLaneTables tables{};
    for (std::size_t k = 0; k < 4; ++k)
        for (std::uint32_t n = 0; n < 256; ++n)
            tables[k][n] = multiply(n << (8 * k), CRC_LANE_SHIFT);
    return tables;
}

constexpr CrcLaneTables CRC_LANE_TABLES = make_crc_lane_tables();

constexpr std::uint32_t times_lane_shift(std::uint32_t c) {
    return CRC_LANE_TABLES[0][c & 0xFF] ^ CRC_LANE_TABLES[1][(c >> 8) & 0xFF] ^
           CRC_LANE_TABLES[2][(c >> 16) & 0xFF] ^ CRC_LANE_TABLES[3][c >> 24];
}
static_assert(times_lane_shift(0x12345679) == multiply(0x12345679, CRC_LANE_SHIFT));

std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// The register c carried over the eight bytes at p.
inline std::uint32_t crc_eight_bytes(std::uint32_t c, const std::uint8_t* p) {
    const std::uint32_t low = c ^ load_le32(p);
    const std::uint32_t high = load_le32(p + 4);
    return CRC_TABLES[7][low & 0xFF] ^ CRC_TABLES[6][(low >> 8) & 0xFF] ^
           CRC_TABLES[5][(low >> 16) & 0xFF] ^ CRC_TABLES[4][low >> 24] ^
           CRC_TABLES[3][high & 0xFF] ^ CRC_TABLES[2][(high >> 8) & 0xFF] ^
           CRC_TABLES[1][(high >> 16) & 0xFF] ^ CRC_TABLES[0][high >> 24];
}

constexpr std::uint32_t ADLER_MODULUS = 65521;
// The most bytes after which the second sum still fits 32 bits unreduced (RFC 1950 section 9).
constexpr std::size_t ADLER_RUN = 5552;

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    // The register runs inverted, so that leading zero bytes change the result.
    std::uint32_t c = ~crc;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= CRC_LANES * CRC_LANE_BYTES;
         n -= CRC_LANES * CRC_LANE_BYTES, p += CRC_LANES * CRC_LANE_BYTES) {
        std::uint32_t a = c, b = 0, d = 0, e = 0;
        for (std::size_t k = 0; k < CRC_LANE_BYTES; k += 8) {
            a = crc_eight_bytes(a, p + k);
            b = crc_eight_bytes(b, p + CRC_LANE_BYTES + k);
            d = crc_eight_bytes(d, p + 2 * CRC_LANE_BYTES + k);
            e = crc_eight_bytes(e, p + 3 * CRC_LANE_BYTES + k);
        }
        c = times_lane_shift(times_lane_shift(times_lane_shift(a) ^ b) ^ d) ^ e;
    }
    for (; n >= 8; n -= 8, p += 8)
        c = crc_eight_bytes(c, p);
    for (; n > 0; --n, ++p)
        c = CRC_TABLES[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}

std::uint32_t adler32(std::span<const std::uint8_t> bytes, std::uint32_t adler) {
    std::uint32_t a = adler & 0xFFFF;
    std::uint32_t b = adler >> 16;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
        const std::size_t run = n < ADLER_RUN ? n : ADLER_RUN;
        for (std::size_t i = 0; i < run; ++i) {
            a += p[i];
            b += a;
        }
        a %= ADLER_MODULUS;
        b %= ADLER_MODULUS;
        p += run;
        n -= run;
    }
    return b << 16 | a;
}

std::uint32_t crc32_shift(std::uint32_t crc, std::uint64_t length) {
    // Times x^(8 * length): one factor x^(2^(k + 3)) for each bit k of length.
    for (int k = 0; length != 0; ++k, length >>= 1)
        if ((length & 1) != 0) crc = multiply(crc, X_TO_THE_2_TO_THE[k + 3]);
    return crc;
}

std::uint32_t crc32_weight_before(std::uint32_t weight) { return times_x_to_the_8(weight); }

std::uint32_t crc32_weight_after(std::uint32_t weight) { return times_x_to_the_minus_8(weight); }

std::uint32_t crc32_multiply(std::uint32_t a, std::uint32_t b) { return multiply(a, b); }

std::uint32_t crc32_byte_change(std::uint32_t weight, std::uint8_t change) {
    return crc32_change_of(crc32_add_byte_change(0, weight, change));
}

std::uint32_t crc32_change_of(std::uint64_t sum) {
    // The high half holds x^0 .. x^31; the low half x^32 .. x^63, that is x^32 times a
    // polynomial in the register's order.
    const auto times_x_to_the_32 = [](std::uint32_t c) {
        return times_x_to_the_8(times_x_to_the_8(times_x_to_the_8(times_x_to_the_8(c))));
    };
    const std::uint32_t reduced =
        static_cast<std::uint32_t>(sum >> 32) ^ times_x_to_the_32(static_cast<std::uint32_t>(sum));
    return times_x_to_the_32(reduced);
}

std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) {
    // The register after A is ~crc_a; B moves it on by x^(8 length_b) and adds B's own part,
    // which is ~crc_b with the moved fresh start ~0 taken out. The inversions cancel.
    return crc32_shift(crc_a, length_b) ^ crc_b;
}

std::uint32_t adler32_combine(std::uint32_t adler_a, std::uint32_t adler_b,
                              std::uint64_t length_b) {
    // B's sums started from 1 instead of A's first sum: its first sum is short by
    // a_a - 1, and its second by that much for every byte of B.
    const std::uint32_t a_a = adler_a & 0xFFFF;
    const std::uint32_t n = static_cast<std::uint32_t>(length_b % ADLER_MODULUS);
    const std::uint32_t a = (a_a + (adler_b & 0xFFFF) + ADLER_MODULUS - 1) % ADLER_MODULUS;
    const std::uint64_t b = (std::uint64_t{adler_a >> 16} + (adler_b >> 16) +
                             std::uint64_t{n} * (a_a + ADLER_MODULUS - 1)) %
                            ADLER_MODULUS;
    return static_cast<std::uint32_t>(b) << 16 | a;
}

std::optional<std::uint64_t> crc32_single_bit_error(std::span<const std::uint8_t> bytes,
                                                    std::uint32_t recorded) {
    const std::uint32_t syndrome = crc32(bytes) ^ recorded;
    if (syndrome == 0) return std::nullopt;
    const std::uint64_t bits = std::uint64_t{bytes.size()} * 8;
    // A flip in the recorded CRC changes it by that one bit.
    if (std::has_single_bit(syndrome))
        return bits + static_cast<std::uint64_t>(std::countr_zero(syndrome));
    // A flip at bit p of the bytes enters the register as x^31 and is carried through the
    // bits - p - 1 bits after it and a last step: it changes the CRC by x^(32 + bits - 1 - p).
    // Walking back a byte at a time, change is that of the byte's bit 7; its bit b changes
    // the CRC by change * x^(7 - b), which is the syndrome when change = syndrome * x^-(7 - b).
    std::array<std::uint32_t, 8> targets{};  // targets[7 - b] = syndrome * x^-(7 - b)
    targets[0] = syndrome;
    for (std::size_t j = 1; j < targets.size(); ++j)
        targets[j] = times_x_inverse(targets[j - 1]);
    std::uint32_t change = CRC_POLYNOMIAL;  // x^32, for the last byte's bit 7
    for (std::uint64_t byte = bytes.size(); byte-- > 0;) {
        for (std::size_t j = 0; j < targets.size(); ++j)
            if (change == targets[j]) return 8 * byte + 7 - j;
        change = times_x_to_the_8(change);
    }
    return std::nullopt;
}

CrcByteError crc32_single_byte_error(std::span<const std::uint8_t> bytes, std::uint32_t recorded,
                                     std::size_t from) {
    const std::uint32_t syndrome = crc32(bytes) ^ recorded;
    CrcByteError found{0, 0, 0};
    if (syndrome == 0) return found;
    // A byte of the recorded CRC changes it in that byte alone.
    for (int k = 0; k < 4; ++k)
        if ((syndrome & ~(0xFFu << 8 * k)) == 0)
            found = {1, bytes.size() + static_cast<std::uint64_t>(k),
                     static_cast<std::uint8_t>(syndrome >> 8 * k)};
    // Byte j XORed with e changes the CRC by CRC_TABLES[0][e] * x^(8 (size - 1 - j)), the
    // flips of its bits added: it fits where the syndrome, walked back a byte for each byte
    // after j, is one of the 256 remainders.
    std::uint32_t target = syndrome;
    for (std::size_t j = bytes.size(); j-- > from;) {
        const std::uint8_t e = BYTE_OF_REMAINDER[target >> 24];
        if (CRC_TABLES[0][e] == target && found.fits++ == 0) found = {1, j, e};
        target = times_x_to_the_minus_8(target);
    }
    return found;
}

}  // namespace container
