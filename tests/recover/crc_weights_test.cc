// The CRC weights against a direct CRC-32: outputs made of literals and copies, changed at a few
// places (the copies carrying each change on), or with a span of their items replaced by others
// as a repair's guess replaces them; the CRC that the weights predict must be the changed
// output's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "container/checksums.h"
#include "recover/crc_weights.h"

namespace {

// An item: literal bytes, or a copy of length bytes from distance back.
struct Piece {
    std::string literal;
    std::uint16_t length = 0;
    std::uint16_t distance = 0;
};

struct Expanded {
    std::vector<std::uint8_t> output;
    std::vector<recover::Copy> copies;
    std::vector<std::size_t> starts;  // each piece's output offset
};

Expanded expand(const std::vector<Piece>& pieces) {
    Expanded e;
    for (const Piece& piece : pieces) {
        e.starts.push_back(e.output.size());
        e.output.insert(e.output.end(), piece.literal.begin(), piece.literal.end());
        if (piece.length == 0) continue;
        e.copies.push_back(
            {static_cast<std::uint32_t>(e.output.size()), piece.length, piece.distance});
        for (std::uint16_t q = 0; q < piece.length; ++q)
            e.output.push_back(e.output[e.output.size() - piece.distance]);
    }
    return e;
}

std::vector<std::uint32_t> weights(const Expanded& e) {
    std::vector<std::uint32_t> weight(e.output.size());
    recover::weigh_output(e.copies, weight);
    return weight;
}

const std::vector<Piece> TEXT = {{"abcdefgh"}, {"", 5, 8}, {"x"}, {"", 12, 3}, {"yz", 4, 20}};
// Copies that overlap themselves, and a copy of a copy of a copy.
const std::vector<Piece> RUNS = {{"q"}, {"", 30, 1}, {"rs"}, {"", 7, 2}, {"t", 40, 39}};

// The literal byte at output offset at XORed with change: the copies carry it on.
struct ByteChange {
    std::size_t piece;
    std::size_t index;  // in the piece's literal
    std::uint8_t change;
};

TEST(CrcWeights, ChangedLiteralsMoveTheCrcByTheirWeights) {
    struct Case {
        const std::vector<Piece>* pieces;
        std::vector<ByteChange> changes;
    };
    const Case cases[] = {{&TEXT, {{0, 0, 0x01}}},
                          {&TEXT, {{0, 7, 0x80}, {2, 0, 0x5A}}},
                          {&TEXT, {{4, 1, 0xFF}}},
                          {&RUNS, {{0, 0, 0x10}}},
                          {&RUNS, {{2, 1, 0x03}, {4, 0, 0x81}}}};
    for (const Case& c : cases) {
        const Expanded before = expand(*c.pieces);
        const std::vector<std::uint32_t> weight = weights(before);
        std::vector<Piece> changed = *c.pieces;
        std::uint32_t predicted = container::crc32(before.output);
        for (const ByteChange& b : c.changes) {
            changed[b.piece].literal[b.index] ^= static_cast<char>(b.change);
            predicted ^=
                container::crc32_byte_change(weight[before.starts[b.piece] + b.index], b.change);
        }
        EXPECT_EQ(predicted, container::crc32(expand(changed).output));
    }
}

TEST(CrcWeights, ReplacedItemsMoveTheCrcByTheirBytesWeighed) {
    // Pieces [first, last) are replaced by others that make as many bytes.
    struct Case {
        const std::vector<Piece>* pieces;
        std::size_t first, last;
        std::vector<Piece> by;
    };
    const Case cases[] = {{&TEXT, 1, 3, {{"ABCDEF"}}},
                          {&TEXT, 2, 4, {{"m", 12, 1}}},
                          {&RUNS, 1, 4, {{"uvw", 35, 2}, {"n"}}},
                          {&RUNS, 3, 4, {{"", 7, 9}}}};
    for (const Case& c : cases) {
        const Expanded before = expand(*c.pieces);
        const std::vector<std::uint32_t> weight = weights(before);
        std::vector<Piece> changed(c.pieces->begin(), c.pieces->begin() + c.first);
        changed.insert(changed.end(), c.by.begin(), c.by.end());
        changed.insert(changed.end(), c.pieces->begin() + c.last, c.pieces->end());
        const Expanded after = expand(changed);
        ASSERT_EQ(after.output.size(), before.output.size());
        const std::size_t begin = before.starts[c.first];
        const std::size_t end =
            c.last < before.starts.size() ? before.starts[c.last] : before.output.size();
        std::vector<std::uint32_t> reach(end - begin, 0);
        for (const recover::Copy& copy : before.copies)
            if (copy.out >= begin && copy.out < end)
                recover::add_copy_reach(copy, begin, weight.data(), reach.data());
        const std::uint32_t change =
            recover::weighed_change(std::span(before.output).subspan(begin, end - begin),
                                    std::span(after.output).subspan(begin, end - begin),
                                    weight.data() + begin, reach.data());
        EXPECT_EQ(container::crc32(before.output) ^ change, container::crc32(after.output));
    }
}

}  // namespace
