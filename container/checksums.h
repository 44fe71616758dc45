// The two checksums that DEFLATE's containers record over the decoded bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace container {

// CRC-32 as gzip (RFC 1952) and zip record it: the reflected polynomial 0xEDB88320. Pass the
// result of an earlier call as crc to continue over a longer sequence in pieces.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// Adler-32 as RFC 1950 streams record it; a fresh sum starts from 1.
inline constexpr std::uint32_t ADLER32_START = 1;
std::uint32_t adler32(std::span<const std::uint8_t> bytes, std::uint32_t adler = ADLER32_START);

// The CRC-32 of A followed by B from the CRCs of A and B and B's length, in O(log length_b):
// crc32_shift(crc_a, length_b), crc_a times x^(8 length_b) modulo the polynomial, is A's share
// of the whole's CRC, and B's own CRC adds to it.
std::uint32_t crc32_shift(std::uint32_t crc, std::uint64_t length);
std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b);

// The Adler-32 of A followed by B from those of A and B and B's length.
std::uint32_t adler32_combine(std::uint32_t adler_a, std::uint32_t adler_b, std::uint64_t length_b);

// The CRC-32 as a sum over the bytes: changing the byte at position j of n by XOR e changes
// the CRC by crc32_byte_change(weight, e), where weight is x^(8 (n - 1 - j)) modulo the
// polynomial. The last byte's weight is CRC32_LAST_BYTE_WEIGHT, and crc32_weight_before
// gives the weight of the byte before one. Weights add (XOR) where one change reaches
// several places, as a byte copied to later places does.
inline constexpr std::uint32_t CRC32_LAST_BYTE_WEIGHT = 0x80000000;  // x^0
std::uint32_t crc32_weight_before(std::uint32_t weight);
std::uint32_t crc32_weight_after(std::uint32_t weight);
std::uint32_t crc32_byte_change(std::uint32_t weight, std::uint8_t change);
// a times b modulo the polynomial, both in the register's order: a weight times a sum of byte
// changes moves them by as many places.
std::uint32_t crc32_multiply(std::uint32_t a, std::uint32_t b);

// Many byte changes summed before one reduction, for speed: add each with
// crc32_add_byte_change to a sum that starts at 0, and crc32_change_of gives what they change
// the CRC by. A byte's remainder is x^32 times its bits as a polynomial of degree 7 at most, so
// weight times those bits fits 64 bits unreduced, and the factor x^32 is taken once.
inline std::uint64_t crc32_add_byte_change(std::uint64_t sum, std::uint32_t weight,
                                           std::uint8_t change) {
    // x^0 in bit 63: a shift right multiplies by x. The byte's bit k stands for x^(7 - k).
    const std::uint64_t wide = std::uint64_t{weight} << 32;
#pragma GCC unroll 8
    for (unsigned k = 0; k < 8; ++k)
        sum ^= (wide >> (7 - k)) & (0 - std::uint64_t{(change >> k) & 1u});
    return sum;
}
std::uint32_t crc32_change_of(std::uint64_t sum);

// The one flipped bit that explains why the CRC-32 of bytes differs from recorded: its index
// 8 * byte + bit (bit 0 the least significant of the byte) when it lies in bytes, or
// 8 * bytes.size() + k for bit k of recorded itself (bit 0 its least significant), which is
// where the bit sits when the CRC follows the bytes least significant byte first, as gzip
// and zip store it. Nothing when the CRCs agree or no single flip explains the difference.
// x has order 2^32 - 1 modulo the polynomial, so every single flip in bytes and CRC together
// is caught and told apart from every other while they hold fewer than 2^32 - 1 bits; beyond
// that, the flip nearest the end that explains it is returned. O(bytes.size()) time.
std::optional<std::uint64_t> crc32_single_bit_error(std::span<const std::uint8_t> bytes,
                                                    std::uint32_t recorded);

// The changed bytes that explain why the CRC-32 of bytes differs from recorded, each a byte
// whose value was XORed with a nonzero value: how many fit, and the one of them nearest the
// end, its index numbered as crc32_single_bit_error numbers bits (bytes.size() + k for byte k
// of recorded, least significant first; that byte fits when the difference lies in it alone).
// A flipped bit is the change whose value has one bit. Bytes before from are covered by the
// CRC but are not taken as the change: a caller knows them right. Unlike single flips,
// changed bytes far enough apart can explain the same difference: in n bytes about one other
// fits by chance in 2^32 / (255 n). Nothing fits where the CRCs agree. O(bytes.size()) time.
struct CrcByteError {
    std::uint64_t fits;
    std::uint64_t byte;
    std::uint8_t difference;
};
CrcByteError crc32_single_byte_error(std::span<const std::uint8_t> bytes, std::uint32_t recorded,
                                     std::size_t from = 0);

}  // namespace container
