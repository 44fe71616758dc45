// rawrecover through its command line, on streams the test writes: damaged in a dynamic, a
// stored and a fixed-code block, cut, damaged in the final block, intact, and plain noise.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tests/support/deflate_writer.h"
#include "tests/support/program_runner.h"

using namespace test_support;
using namespace deflate;

namespace {

struct Recovered {
    ProgramResult run;
    std::string output;
    std::string map;
};

Recovered recover_bytes(const std::vector<std::uint8_t>& stream) {
    TempDir dir;
    write_file(dir.file("in.raw"), stream);
    Recovered r{run_program(RAWRECOVER_PROGRAM,
                            {"--map", dir.file("map"), dir.file("in.raw"), dir.file("out")}),
                {},
                {}};
    const std::vector<std::uint8_t> out = read_file(dir.file("out")),
                                    map = read_file(dir.file("map"));
    r.output.assign(out.begin(), out.end());
    r.map.assign(map.begin(), map.end());
    return r;
}

void put_dynamic(BitWriter& w, bool final, const std::vector<LzItem>& items) {
    const BlockCodeLengths lengths = code_lengths_for(items);
    put_dynamic_block(w, final, lengths.litlen, lengths.distance, items);
}

// The items of the block after the damage, as the writer models them: the first match copies
// from before the pick-up (5 unknown bytes), "xyz" and its repeat are known, the match at
// 14 copies the unknown bytes again, the rest is known.
const std::vector<LzItem> AFTER = {match(5, 40), literal('x'), literal('y'), literal('z'),
                                   match(6, 3),  match(4, 14), literal('q')};
const std::string AFTER_TEXT = "?????xyzxyzxyz????q";

struct Damage {
    const char* name;
    const char* fault;
    std::string suspect;  // what the damaged block decodes to before its fault
    std::function<void(BitWriter&)> write;
};

TEST(Rawrecover, PicksUpAtTheBlockAfterTheDamageWithTheBytesItCanKnow) {
    const std::string before(60, 'b');
    const Damage damages[] = {
        {"dynamic", "distance code not in table", "hello",
         [](BitWriter& w) {
             // A distance code of one code, 0; a 1 where a distance code belongs.
             const unsigned used[] = {'h', 'e', 'l', 'o', 256, 257};
             const std::vector<std::uint8_t> litlen = complete_code_lengths(used, 258),
                                             distance(1, 1);
             put_block_header(w, false, DYNAMIC_BLOCK);
             put_dynamic_header(w, dynamic_header_for(litlen, distance));
             const HuffmanCode code = canonical_code(litlen);
             for (const char c : std::string("hello"))
                 put_symbol(w, code, static_cast<unsigned char>(c));
             put_symbol(w, code, 257);
             put_bits(w, 1, 1);
         }},
        {"stored", "stored block length check fails", "",
         [](BitWriter& w) {
             put_stored_block(w, false, std::vector<std::uint8_t>(30, 's'), 30, 0x1234);
         }},
        {"fixed", "invalid literal/length symbol", "hello",
         [](BitWriter& w) {
             put_block_header(w, false, FIXED_BLOCK);
             for (const char c : std::string("hello"))
                 put_symbol(w, fixed_litlen_code(), static_cast<unsigned char>(c));
             put_symbol(w, fixed_litlen_code(), 286);
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        BitWriter w;
        put_dynamic(w, false, literals(before));
        const std::uint64_t damaged = w.bit_length;
        damage.write(w);
        // What is left of the damaged block: bytes no decoder can read.
        for (int k = 0; k < 40; ++k)
            put_bits(w, 0xA5 ^ k, 8);
        const std::uint64_t after = w.bit_length;
        put_dynamic(w, false, AFTER);
        put_dynamic(w, true, literals("end"));

        const Recovered r = recover_bytes(w.bytes);
        EXPECT_EQ(r.run.exit_status, 1);
        EXPECT_NE(r.run.standard_output.find("skipped " + bit_position(damaged) + "-" +
                                             bit_position(after) + " " + damage.fault + "\n"),
                  std::string::npos)
            << r.run.standard_output;
        EXPECT_EQ(r.output, before + damage.suspect + AFTER_TEXT + "end");
        const std::size_t at = before.size() + damage.suspect.size();
        // The blocks within 8 KiB of coded bits before a fault are suspect with the failing
        // one: damage may have decoded without a fault that far. Here the block before it.
        std::string map =
            "suspect 0 " + std::to_string(before.size() + damage.suspect.size()) + "\n";
        map += "unknown " + std::to_string(at) + " 5\nunknown " + std::to_string(at + 14) + " 4\n";
        EXPECT_EQ(r.map, map);
    }
}

TEST(Rawrecover, IntactStreamIsRawinflatesOutputAndLines) {
    BitWriter w;
    put_dynamic(w, false, literals("intact text, intact text"));
    put_stored_block(w, false, std::vector<std::uint8_t>{1, 2, 3});
    const LzItem last[] = {match(3, 3), literal('!')};
    put_fixed_block(w, true, last);
    const Recovered r = recover_bytes(w.bytes);
    TempDir dir;
    write_file(dir.file("in.raw"), w.bytes);
    const ProgramResult inflated =
        run_program(RAWINFLATE_PROGRAM, {dir.file("in.raw"), dir.file("out")});
    const std::vector<std::uint8_t> expected = read_file(dir.file("out"));
    EXPECT_EQ(r.run.exit_status, 0);
    EXPECT_EQ(r.output, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(
        r.run.standard_output,
        inflated.standard_output +
            "recovered 31 bytes: 31 known, 0 unknown, 0 suspect, 0 unverified; 0 bits skipped "
            "in 0 places; raw check=none\n");
    EXPECT_EQ(r.map, "");
}

// A final block damaged, and noise: nothing to pick up, the rest skipped. A cut stream is no
// damage: what it decodes to before the input ends is known, and nothing is skipped.
TEST(Rawrecover, WithoutABlockToPickUpTheRestIsSkipped) {
    BitWriter cut, final_damaged;
    put_dynamic(cut, false, literals("kept"));
    final_damaged = cut;
    const std::uint64_t second = cut.bit_length;
    put_dynamic(cut, true, literals("cut off here"));
    cut.bytes.resize(cut.bytes.size() - 3);
    put_block_header(final_damaged, true, FIXED_BLOCK);
    put_symbol(final_damaged, fixed_litlen_code(), 286);
    put_bits(final_damaged, 0, 16);
    std::vector<std::uint8_t> noise(1 << 16);
    std::mt19937 random(7);
    for (std::uint8_t& byte : noise)
        byte = static_cast<std::uint8_t>(random());
    struct Case {
        std::vector<std::uint8_t> stream;
        std::uint64_t start;  // the bit where the skipped part begins
        int known;  // bytes before the block that failed, which decoded it before its fault
    };
    for (const auto& [stream, start, known] :
         {Case{final_damaged.bytes, second, 0}, Case{noise, 0, 0}}) {
        const Recovered r = recover_bytes(stream);
        EXPECT_EQ(r.run.exit_status, 1);
        EXPECT_NE(r.run.standard_output.find("skipped " + bit_position(start) + "-" +
                                             bit_position(8 * stream.size())),
                  std::string::npos)
            << r.run.standard_output;
        EXPECT_EQ(r.output.substr(0, start == 0 ? 0 : 4), start == 0 ? "" : "kept");
        // Known only before the damaged block; what it decoded is suspect, and the block before
        // it too when it decoded nothing.
        EXPECT_NE(
            r.run.standard_output.find(" bytes: " + std::to_string(known) + " known, 0 unknown, "),
            std::string::npos)
            << r.run.standard_output;
    }
    const Recovered r = recover_bytes(cut.bytes);
    EXPECT_EQ(r.run.exit_status, 1);
    EXPECT_EQ(r.output.substr(0, 8), "keptcut ");
    EXPECT_EQ(r.map, "");
    EXPECT_NE(
        r.run.standard_output.find("cut " + bit_position(8 * cut.bytes.size()) + " input ends\n"),
        std::string::npos)
        << r.run.standard_output;
    EXPECT_EQ(r.run.standard_output.find("skipped @"), std::string::npos);
}

}  // namespace
