// rawrecover on damage that a container's records expose, through its command line, on
// members the test writes: zeros inside a block, damage only the checksum sees, one flipped
// bit repaired, and a PNG whose image data chunk fails its CRC.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cstdio>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <tuple>

#include "container/checksums.h"
#include "container/container_formats.h"
#include "tests/support/container_writer.h"
#include "tests/support/deflate_writer.h"
#include "tests/support/gzip_member.h"
#include "tests/support/program_runner.h"

using namespace test_support;
using namespace deflate;

namespace {

constexpr std::uint64_t GZIP_HEADER_BITS = 80;  // the 10 bytes gzip_member_bytes writes
constexpr std::uint64_t LONGEST_ITEM_BITS = 48;

struct Recovered {
    int status;
    std::string lines;  // standard output
    Bytes output;
    std::string map;
    std::vector<bool> known;  // by output byte: in no line of the map
};

Recovered recover_file(const Bytes& file, bool repair) {
    TempDir dir;
    write_file(dir.file("in"), file);
    std::vector<std::string> arguments = {"--map", dir.file("map"), dir.file("in"),
                                          dir.file("out")};
    if (repair) arguments.insert(arguments.begin(), "--repair");
    const ProgramResult run = run_program(RAWRECOVER_PROGRAM, arguments);
    const Bytes map = read_file(dir.file("map"));
    Recovered r{run.exit_status,
                run.standard_output,
                read_file(dir.file("out")),
                std::string(map.begin(), map.end()),
                {}};
    r.known.assign(r.output.size(), true);
    std::istringstream lines(r.map);
    std::string kind;
    for (std::size_t offset, count; lines >> kind >> offset >> count;)
        for (std::size_t i = offset; i < offset + count; ++i)
            r.known.at(i) = false;  // a run past the output's end throws
    return r;
}

// How many bytes the map leaves known, and how many of those differ from data.
std::pair<std::size_t, std::size_t> known_and_wrong(const Recovered& r, const Bytes& data) {
    std::size_t known = 0, wrong = 0;
    for (std::size_t j = 0; j < r.known.size(); ++j) {
        known += r.known[j];
        wrong += r.known[j] && (j >= data.size() || r.output[j] != data[j]);
    }
    return {known, wrong};
}

// A dynamic block of items with the codes they need. Returns where each item starts, in bits
// of the stream, and last where its end-of-block code starts.
std::vector<std::uint64_t> put_block(BitWriter& w, bool final, const std::vector<LzItem>& items) {
    const BlockCodeLengths lengths = huffman_code_lengths_for(items);
    put_block_header(w, final, DYNAMIC_BLOCK);
    put_dynamic_header(w, dynamic_header_for(lengths.litlen, lengths.distance));
    const HuffmanCode litlen = canonical_code(lengths.litlen),
                      distance = canonical_code(lengths.distance);
    std::vector<std::uint64_t> starts;
    for (const LzItem item : items) {
        starts.push_back(w.bit_length);
        put_item(w, litlen, distance, item);
    }
    starts.push_back(w.bit_length);
    put_symbol(w, litlen, END_OF_BLOCK);
    return starts;
}

// Decodes items onto data; returns where each item's bytes start.
std::vector<std::size_t> decode_items(const std::vector<LzItem>& items, Bytes& data) {
    std::vector<std::size_t> starts;
    for (const LzItem item : items) {
        starts.push_back(data.size());
        if (item.length == 0) data.push_back(static_cast<std::uint8_t>(item.value));
        for (unsigned k = 0; k < item.length; ++k)
            data.push_back(data[data.size() - item.value]);
    }
    return starts;
}

// Text-like items: letters of a sentence, and matches of 3 to 40 bytes within the last 1,000;
// made counts the bytes before them, so that no distance reaches before the output.
std::vector<LzItem> text_items(std::mt19937& random, std::size_t count, std::size_t& made) {
    static constexpr std::string_view LETTERS = "the quick brown fox jumps over a lazy dog.\n";
    std::vector<LzItem> items;
    while (items.size() < count) {
        if (made >= 40 && random() % 3 == 0) {
            const auto length = static_cast<unsigned>(3 + random() % 38);
            items.push_back(match(
                length, static_cast<unsigned>(1 + random() % std::min<std::size_t>(made, 1000))));
            made += length;
        } else {
            items.push_back(literal(static_cast<std::uint8_t>(LETTERS[random() % LETTERS.size()])));
            ++made;
        }
    }
    return items;
}

Bytes gzip_of(const BitWriter& w, const Bytes& data) {
    return gzip_member_bytes(w.bytes,
                             {container::crc32(data), static_cast<std::uint32_t>(data.size())});
}

// Repaired and certified: status 0, the change named by the byte's offset in the file and the
// bit, or the byte's value from and to where more than one bit changed; the data whole.
void expect_repaired(const Recovered& r, std::size_t offset, std::uint8_t mask, const Bytes& data,
                     std::uint8_t from = 0) {
    char line[48];
    if (std::has_single_bit(mask))
        std::snprintf(line, sizeof line, "repaired @%08zX bit %d\n", offset,
                      std::countr_zero(mask));
    else
        std::snprintf(line, sizeof line, "repaired @%08zX byte %02X to %02X\n", offset,
                      unsigned{from}, unsigned{static_cast<std::uint8_t>(from ^ mask)});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.lines.find(line), std::string::npos) << r.lines;
    EXPECT_TRUE(r.lines.ends_with(" check=ok\n"));
    EXPECT_EQ(r.output, data);
    EXPECT_EQ(r.map, "");
}

TEST(RawrecoverDamage, ZerosInsideABlockArePickedUpInItWithTheGapFromTheSize) {
    std::mt19937 random(32);
    std::size_t made = 0;
    BitWriter w;
    std::vector<LzItem> items;
    std::vector<std::uint64_t> starts;  // the long block's items, in bits of the stream
    std::size_t first = 0;              // its first item's index in items
    std::uint64_t block_end = 0;
    for (int block = 0; block < 4; ++block) {
        const std::vector<LzItem> part = text_items(random, block == 1 ? 6000 : 800, made);
        const std::vector<std::uint64_t> at = put_block(w, block == 3, part);
        if (block == 1) starts = at, first = items.size(), block_end = w.bit_length;
        items.insert(items.end(), part.begin(), part.end());
    }
    Bytes data;
    const std::vector<std::size_t> offsets = decode_items(items, data);
    Bytes file = gzip_of(w, data);
    ASSERT_GT(block_end - starts.front(), 8 * 4096);
    ASSERT_EQ(recover_file(file, false).status, 0);

    // 80 zeros a third of the way into the block's items, between bytes that are not zero.
    std::size_t zero = (GZIP_HEADER_BITS + (2 * starts.front() + starts.back()) / 3) / 8;
    while (file[zero - 1] == 0 || file[zero + 80] == 0)
        ++zero;
    const std::uint64_t run_bit = 8 * zero - GZIP_HEADER_BITS, run_end = run_bit + 8 * 80;
    ASSERT_LT(run_end, starts.back());
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(zero), 80, 0);

    // The writer's model: bytes of the items whose bits overlap the zeros, and every byte
    // copied from one, directly or through other copies, are reached by the damage. The
    // decoder lists an item without its end, so the item that met the run is the first that
    // starts within the longest item's bits of it; the bytes of the items before are known.
    std::vector<bool> reached(data.size(), false);
    std::size_t first_hit = starts.size(), known_end = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t k = i - first, end = i + 1 < items.size() ? offsets[i + 1] : data.size();
        const bool in_block = i >= first && k + 1 < starts.size();
        const bool hit = in_block && starts[k] < run_end && starts[k + 1] > run_bit;
        if (hit && first_hit == starts.size()) first_hit = k;
        if (in_block && known_end == 0 && starts[k] + LONGEST_ITEM_BITS >= run_bit)
            known_end = offsets[i];
        for (std::size_t j = offsets[i]; j < end; ++j)
            reached[j] = hit || (items[i].length != 0 && reached[j - items[i].value]);
    }

    const Recovered r = recover_file(file, false);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.lines.ends_with(" 1 places; gzip check=bad\n")) << r.lines;
    ASSERT_EQ(r.output.size(), data.size());
    // Skipped from the item that met the run to a pick-up inside the same block.
    std::smatch m;
    const std::regex skipped(R"(skipped @([0-9A-F]+)\.(\d)-@([0-9A-F]+)\.(\d) a run of 80 bytes )"
                             R"(of 00\ntype=2 h\.size=    0 )");
    ASSERT_TRUE(std::regex_search(r.lines, m, skipped)) << r.lines;
    const std::uint64_t from = 8 * std::stoull(m[1], nullptr, 16) + std::stoull(m[2]) -
                               GZIP_HEADER_BITS,
                        to = 8 * std::stoull(m[3], nullptr, 16) + std::stoull(m[4]) -
                             GZIP_HEADER_BITS;
    EXPECT_TRUE(std::binary_search(starts.begin(), starts.end(), from)) << from;
    EXPECT_GE(from + LONGEST_ITEM_BITS, run_bit);
    EXPECT_LE(from, starts[first_hit]);
    EXPECT_GE(to, run_end);
    EXPECT_LT(to, block_end);
    EXPECT_EQ(known_and_wrong(r, data).second, 0u);
    std::size_t reached_known = 0, lost_before = 0;
    for (std::size_t j = 0; j < data.size(); ++j) {
        reached_known += r.known[j] && reached[j];
        lost_before += j < known_end && !r.known[j];
    }
    EXPECT_EQ(reached_known, 0u);
    EXPECT_EQ(lost_before, 0u);
    EXPECT_GT(known_end, 0u);
}

// A member whose stream decodes without a fault but whose record disagrees: nothing is known,
// every byte unverified, also where --repair searches every bit for a change that fits.
TEST(RawrecoverDamage, DamageOnlyTheChecksumSeesLeavesNothingKnown) {
    std::mt19937 random(5);
    std::size_t made = 0;
    const std::vector<LzItem> items = text_items(random, 300, made);
    BitWriter w;
    put_block(w, true, items);
    Bytes data;
    decode_items(items, data);
    const auto size = static_cast<std::uint32_t>(data.size());
    Bytes rfc1950 = rfc1950_stream_bytes(w.bytes, data);
    rfc1950.back() ^= 0x10;
    const Bytes files[] = {gzip_member_bytes(w.bytes, {container::crc32(data) ^ 0x100, size}),
                           gzip_member_bytes(w.bytes, {container::crc32(data), size + 1}), rfc1950};
    for (const Bytes& file : files) {
        for (const bool repair : {false, true}) {
            SCOPED_TRACE(std::to_string(&file - files) + (repair ? " --repair" : ""));
            const Recovered r = recover_file(file, repair);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.output, data);
            EXPECT_EQ(r.map, "unverified 0 " + std::to_string(size) + "\n");
            EXPECT_NE(r.lines.find(" bytes: 0 known, 0 unknown, 0 suspect, " +
                                   std::to_string(size) + " unverified; "),
                      std::string::npos)
                << r.lines;
            EXPECT_TRUE(r.lines.ends_with(" check=bad\n"));
        }
    }
}

// Into a pipe, where the output cannot be emptied again: an intact member is written from
// what its first decoding held, a damaged one from the search, as into a file.
TEST(RawrecoverDamage, StandardOutputGetsWhatAFileGets) {
    std::mt19937 random(8);
    std::size_t made = 0;
    const std::vector<LzItem> items = text_items(random, 3000, made);
    BitWriter w;
    put_block(w, true, items);
    Bytes data;
    decode_items(items, data);
    for (const std::uint8_t crc_change : {0, 1}) {
        Bytes file = gzip_of(w, data);
        file[file.size() - 8] ^= crc_change;
        TempDir dir;
        write_file(dir.file("in"), file);
        ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
        Bytes piped;
        std::thread reader([&] { piped = read_file(dir.file("pipe")); });
        const ProgramResult run =
            run_program(RAWRECOVER_PROGRAM, {dir.file("in"), dir.file("pipe")});
        reader.join();
        const Recovered r = recover_file(file, false);
        EXPECT_EQ(run.exit_status, r.status) << int{crc_change};
        EXPECT_EQ(piped, r.output);
        EXPECT_EQ(run.standard_output, r.lines);
    }
}

TEST(RawrecoverDamage, OneFlippedBitIsRepairedAndCertified) {
    std::vector<LzItem> items = literals("a flipped bit, found by the checksum: ");
    const std::size_t copy = items.size();
    items.push_back(match(10, 17));  // distance symbol 8, 3 extra bits of 0
    for (const LzItem item : literals(" and undone."))
        items.push_back(item);
    BitWriter w;
    const std::vector<std::uint64_t> starts = put_block(w, true, items);
    Bytes data;
    decode_items(items, data);
    const Bytes file = gzip_of(w, data);

    // Distance 17 made 18 by its first extra bit: no fault, other data.
    const BlockCodeLengths lengths = huffman_code_lengths_for(items);
    const std::uint64_t extra = starts[copy] + lengths.litlen[length_symbol(10).symbol] +
                                length_symbol(10).extra_bits +
                                lengths.distance[distance_symbol(17).symbol];
    // A code-length code length of 0 made 1 over-subscribes the complete code: a fault.
    const DynamicHeader header = dynamic_header_for(lengths.litlen, lengths.distance);
    unsigned unused = 0;
    while (header.code_length_lengths[CODE_LENGTH_ORDER[unused]] != 0)
        ++unused;
    ASSERT_LT(unused, header.hclen + FEWEST_CODE_LENGTH_CODES);
    const std::pair<std::uint64_t, bool> flips[] = {{extra, false},
                                                    {3 + 5 + 5 + 4 + 3 * unused, true}};

    for (const auto& [bit, faults] : flips) {
        const std::size_t offset = (GZIP_HEADER_BITS + bit) / 8;
        const auto mask = static_cast<std::uint8_t>(1 << (GZIP_HEADER_BITS + bit) % 8);
        Bytes flipped = file;
        flipped[offset] ^= mask;
        SCOPED_TRACE(bit);
        const Recovered plain = recover_file(flipped, false);
        EXPECT_EQ(plain.status, 1);
        EXPECT_NE(plain.output, data);
        EXPECT_EQ(plain.lines.find("skipped @") != std::string::npos, faults) << plain.lines;
        expect_repaired(recover_file(flipped, true), offset, mask, data);
    }
}

// A stream far too long for each guess to be decoded whole, whose changes decode without a
// fault: a flipped distance bit, a flipped length bit that makes the size differ, and a changed
// byte in a stored block at its start that later matches copy. Each guess is weighed by
// where its changed bytes are copied.
TEST(RawrecoverDamage, ChangesThatLeaveNoFaultAreFoundAnywhereInALongStream) {
    std::mt19937 random(9);
    Bytes data;
    for (int i = 0; i < 300; ++i)
        data.push_back(static_cast<std::uint8_t>(random()));
    std::size_t made = data.size();
    const std::vector<LzItem> items = text_items(random, 8000, made);
    BitWriter w;
    put_stored_block(w, false, data);
    const std::vector<std::uint64_t> starts = put_block(w, true, items);
    decode_items(items, data);
    const Bytes file = gzip_of(w, data);
    ASSERT_GT(w.bytes.size(), 8192u);

    // The first match whose distance, its lowest extra bit flipped, or whose length, its lowest
    // extra bit set, makes other data: the length makes the output a byte longer.
    const BlockCodeLengths lengths = huffman_code_lengths_for(items);
    const auto first_flip = [&](bool of_length) -> std::uint64_t {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const SymbolWithExtra length = length_symbol(items[i].length ? items[i].length : 3);
            const SymbolWithExtra distance = distance_symbol(items[i].value);
            std::vector<LzItem> changed = items;
            if (items[i].length == 0 ||
                (of_length ? length.extra_bits == 0 || (length.extra & 1) != 0
                           : distance.extra_bits == 0))
                continue;
            if (of_length)
                changed[i].length += 1;
            else
                changed[i].value = DISTANCE_BASE[distance.symbol] + (distance.extra ^ 1);
            Bytes other(data.begin(), data.begin() + 300);
            decode_items(changed, other);
            if (other == data) continue;
            const std::uint64_t bit = starts[i] + lengths.litlen[length.symbol];
            return GZIP_HEADER_BITS +
                   (of_length ? bit : bit + length.extra_bits + lengths.distance[distance.symbol]);
        }
        return 0;
    };
    const std::uint64_t distance_bit = first_flip(false), length_bit = first_flip(true);
    ASSERT_NE(distance_bit * length_bit, 0u);
    // The stored bytes follow the block header's byte and LEN and NLEN; the first match copies
    // the one changed.
    std::size_t first = 0;  // after as many literals, at output 300 + first
    while (items[first].length == 0)
        ++first;
    ASSERT_GT(items[first].value, first);
    const std::size_t byte_offset = GZIP_HEADER_BITS / 8 + 5 + 300 + first - items[first].value;
    const std::pair<std::size_t, std::uint8_t> changes[] = {
        {distance_bit / 8, static_cast<std::uint8_t>(1 << distance_bit % 8)},
        {length_bit / 8, static_cast<std::uint8_t>(1 << length_bit % 8)},
        {byte_offset, 0x81}};
    for (const auto& [offset, mask] : changes) {
        SCOPED_TRACE(offset);
        Bytes changed = file;
        changed[offset] ^= mask;
        EXPECT_EQ(recover_file(changed, false).status, 1);
        expect_repaired(recover_file(changed, true), offset, mask, data, changed[offset]);
    }
}

// A flipped length bit that shortens the output shows only at the last match, which reaches
// back to the first byte: a fault some kilobytes after the change.
TEST(RawrecoverDamage, ChangeThatShortensTheOutputIsFoundFarBeforeItsFault) {
    std::mt19937 random(5);
    std::size_t made = 0;
    std::vector<LzItem> items = text_items(random, 3500, made);
    items.push_back(match(3, static_cast<unsigned>(made)));
    BitWriter w;
    const std::vector<std::uint64_t> starts = put_block(w, true, items);
    Bytes data;
    decode_items(items, data);
    const Bytes file = gzip_of(w, data);
    const BlockCodeLengths lengths = huffman_code_lengths_for(items);
    std::size_t i = 0;  // the first match whose length's lowest extra bit is set
    while (items[i].length == 0 || length_symbol(items[i].length).extra_bits == 0 ||
           (length_symbol(items[i].length).extra & 1) == 0)
        ++i;
    const std::uint64_t bit =
        GZIP_HEADER_BITS + starts[i] + lengths.litlen[length_symbol(items[i].length).symbol];
    ASSERT_GT(w.bytes.size() - bit / 8, 2048u);
    Bytes changed = file;
    const auto mask = static_cast<std::uint8_t>(1 << bit % 8);
    changed[bit / 8] ^= mask;
    EXPECT_NE(recover_file(changed, false).lines.find("distance reaches before"),
              std::string::npos);
    expect_repaired(recover_file(changed, true), bit / 8, mask, data);
}

TEST(RawrecoverDamage, PngChunkThatFailsItsCrcIsTheDamageOrIsRepaired) {
    constexpr std::uint32_t WIDTH = 64, HEIGHT = 48;
    // Each row: filter type 0, then pixels; after the first, half of them copied from above.
    std::vector<LzItem> items;
    for (unsigned row = 0; row < HEIGHT; ++row) {
        items.push_back(literal(0));
        for (unsigned x = 0; x < (row == 0 ? WIDTH : WIDTH / 2); ++x)
            items.push_back(literal(static_cast<std::uint8_t>(row * 37 + x * x)));
        if (row > 0) items.push_back(match(WIDTH / 2, WIDTH + 1));
    }
    BitWriter w;
    put_block(w, true, items);
    Bytes data;
    decode_items(items, data);
    ASSERT_EQ(data.size(), HEIGHT * (WIDTH + 1));
    const Bytes wrapped = rfc1950_stream_bytes(w.bytes, data);
    const Bytes png = png_file_bytes(wrapped, (wrapped.size() + 2) / 3, WIDTH, HEIGHT);
    // The second IDAT chunk's data in the file, after the first's length, type, data and CRC.
    const std::size_t length = (wrapped.size() + 2) / 3,
                      middle = container::PNG_HEAD_SIZE + 12 + length + 8;
    ASSERT_GT(length, 100u);
    const Recovered intact = recover_file(png, false);
    ASSERT_EQ(intact.status, 0);
    ASSERT_EQ(intact.output, data);

    using Damage = std::tuple<std::size_t, std::uint8_t, bool>;  // offset, bits changed, --repair
    for (const auto& [offset, mask, repair] :
         {Damage{middle + length / 2, 0x5A, false}, Damage{middle + length / 3, 0x08, true},
          Damage{middle + length + 2, 0x20, true}, Damage{middle + length / 2, 0x5A, true},
          Damage{middle + length + 1, 0xC3, true}}) {
        // A data byte changed; repaired: a data bit flipped, a bit of the CRC, a data byte
        // changed and a byte of the CRC.
        SCOPED_TRACE(offset);
        Bytes file = png;
        file[offset] ^= mask;
        const Recovered r = recover_file(file, repair);
        ASSERT_EQ(r.output.size(), data.size());
        if (repair) {
            expect_repaired(r, offset, mask, data, file[offset]);
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.lines.find(" image data chunk CRC fails\n"), std::string::npos) << r.lines;
        const auto [known, wrong] = known_and_wrong(r, data);
        EXPECT_EQ(wrong, 0u);
        EXPECT_GT(known, 0u);
        EXPECT_LT(known, data.size());
    }
    // The middle chunk's length and type gone: the chunks go on at the next one's head, and
    // the place where they broke off is the damage.
    Bytes headless = png;
    std::fill_n(headless.begin() + static_cast<std::ptrdiff_t>(middle - 8), 8, 0);
    const Recovered r = recover_file(headless, false);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.lines.find(" image data chunk CRC fails\n"), std::string::npos) << r.lines;
    EXPECT_EQ(r.output.size(), data.size());
    EXPECT_EQ(known_and_wrong(r, data).second, 0u);
}

// A stream whose parse took every match as far as its source went, 1,000 times and more, in
// a member whose CRC-32 is wrong: a match that stops where its source goes on is the damage,
// and nothing decoded before it is known. Before 1,000 such matches the parse is not judged,
// and only the checksum speaks: all unverified.
TEST(RawrecoverDamage, AMatchThatStopsWhereItsSourceGoesOnIsDamageOnceTheParseEarnedTrust) {
    for (const unsigned sound : {1100u, 200u}) {
        SCOPED_TRACE(sound);
        std::vector<LzItem> items;
        Bytes data;
        const auto add = [&](const LzItem& item) {
            items.push_back(item);
            data.clear();
            decode_items(items, data);
        };
        for (unsigned k = 0; k < 64; ++k)
            add(literal(static_cast<std::uint8_t>('A' + k % 58)));
        // Each match is followed by a literal its source does not go on with, then the break:
        // a match of 4 followed by the literal its source goes on with.
        for (unsigned k = 0; k < sound; ++k) {
            const unsigned distance = 1 + k % 60;
            add(match(3 + k % 5, distance));
            add(literal(static_cast<std::uint8_t>(data[data.size() - distance] ^ 1)));
        }
        add(match(4, 64));
        add(literal(data[data.size() - 64]));
        BitWriter w;
        put_block(w, true, items);
        Bytes member = gzip_of(w, data);
        member[member.size() - 8] ^= 1;  // the CRC-32 only: the data are whole
        const Recovered r = recover_file(member, false);
        EXPECT_EQ(r.status, 1);
        const bool judged = sound >= 1000;
        EXPECT_EQ(r.lines.find("a match stops where its source goes on") != std::string::npos,
                  judged)
            << r.lines;
        EXPECT_EQ(known_and_wrong(r, data).first, 0u);
        EXPECT_EQ(r.map.starts_with(judged ? "suspect 0 " : "unverified 0 "), true) << r.map;
    }
}

// Image data read as decoding goes (from a pipe, which cannot be read again), longer than one
// read: a chunk that fails its CRC once read is met where the look before it ended.
TEST(RawrecoverDamage, AChunkThatFailsOnceReadIsMetFromAPipe) {
    constexpr std::uint32_t WIDTH = 255, HEIGHT = 400;
    std::mt19937 random(5);
    std::vector<LzItem> items;
    for (unsigned i = 0; i < HEIGHT * (WIDTH + 1); ++i)
        items.push_back(literal(i % (WIDTH + 1) == 0 ? 0 : static_cast<std::uint8_t>(random())));
    BitWriter w;
    put_block(w, true, items);
    Bytes data;
    decode_items(items, data);
    const Bytes wrapped = rfc1950_stream_bytes(w.bytes, data);
    ASSERT_GT(wrapped.size(), 8192u * 10);
    Bytes file = png_file_bytes(wrapped, 8192, WIDTH, HEIGHT);
    // Coded byte 77,000, in the tenth chunk: after the head, nine chunks' length, type and
    // CRC, and its own length and type.
    file[container::PNG_HEAD_SIZE + 12 * 9 + 8 + 77000] ^= 0x5A;
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("in").c_str(), 0600), 0);
    std::thread writer([&] { write_file(dir.file("in"), file); });
    const ProgramResult run = run_program(RAWRECOVER_PROGRAM, {dir.file("in"), dir.file("out")});
    writer.join();
    EXPECT_NE(run.standard_output.find(" image data chunk CRC fails\n"), std::string::npos)
        << run.standard_output;
}

}  // namespace
