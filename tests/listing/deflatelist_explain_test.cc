// deflatelist --explain and --json through the command line: the sample's header read by hand,
// the default lines left as they are, and every JSON object the fields of its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "tests/support/deflate_writer.h"
#include "tests/support/program_runner.h"

using namespace test_support;

namespace {

std::string listed(std::vector<std::string> options) {
    const ProgramResult run = run_program(DEFLATELIST_PROGRAM, options);
    EXPECT_NE(run.exit_status, 2) << run.standard_error;
    return run.standard_output;
}

// Fixed items with a newline and extra bits; a stored block whose padding holds a set bit;
// a dynamic block whose zero run crosses into the distance lengths; set bits after the end.
// Cut short, the input ends inside the stored bytes.
std::vector<std::uint8_t> mixed_stream(bool cut) {
    BitWriter w;
    put_fixed_block(w, false, std::vector{literal('\n'), literal('a'), match(10, 1), match(12, 2)});
    put_block_header(w, false, deflate::STORED_BLOCK);
    put_bits(w, 0b00100, 8 - w.bit_length % 8);
    put_bytes(w, std::vector<std::uint8_t>{40, 0, 0xD7, 0xFF});
    put_bytes(w, std::vector<std::uint8_t>(40, 0x5A));
    std::vector<std::uint8_t> litlen(286, 0), distance(30, 0);
    litlen['b'] = litlen[256] = 1, distance[29] = 1;
    put_dynamic_block(w, true, litlen, distance, std::vector{literal('b')});
    put_bits(w, 0b101, 3);
    if (cut) w.bytes.resize(20);
    return w.bytes;
}

// Worked by hand from the sample's bytes at A0: A0 BD EB B6 (A0.5 to A3.0 below) and 1E 21 at
// C0, each read from bit 0 up; the match and block 1's cost from its default lines.
//   A0 = 10100000: bit 5 = 1 BFINAL, bits 6, 7 = 0, 1: BTYPE 2, written 10
//   A1 = 10111101: bits 0-4 = 11101 HLIT 29; bits 5-7 and A2 = 11101011 bits 0-1: 11101 HDIST
//   A2 bits 2-5: 1010 HCLEN 10; bits 6-7 and A3 = 10110110 bit 0: 011, length 3 of symbol 16
//   Eight code-length lengths of 3 (0 3 4 5 6 16 17 18): 18 the last code, 111
//   C0 = 00011110 from bit 1: 111 = 18, then C0 bits 4-7 and C1 = 00100001 bits 0-2:
//   0010001 = 17, 11 + 17 = 28 zeros from litlen 266: 266-285 and distance 0-7
//   match 16 26 bits=0001011+1/01001+001: fixed code 11 = symbol 267 (base 15, one extra
//   bit), distance code 9 (base 25, three extra bits)
//   block 1, @0A.0 to @A0.5: 1205 bits of fixed codes; stored: 3 + 5 + 32 + 8 * 262 = 2136
TEST(DeflatelistExplain, SampleHeaderAsReadByHand) {
    const std::vector<std::string> lines =
        split_lines(listed({"--explain", "--at", "A", SHIPPED_SAMPLE}));
    const std::string expected[] = {
        "  @000000A0.5 BFINAL 1 (last block)",
        "  @000000A0.6 BTYPE 10 (dynamic)",
        "  @000000A1.0 HLIT 11101 = 29 (286 codes)",
        "  @000000A1.5 HDIST 11101 = 29 (30 codes)",
        "  @000000A2.2 HCLEN 1010 = 10 (14 codes)",
        "  @000000A2.6 code-length 16 011 = 3",
        "  code code-length 18 length=3 code=111",
        "  @000000C0.1 18 bits=111 +0010001 = 28 zeros (litlen 266-285, distance 0-7)",
        "  length 16 = symbol 267 (base 15 + extra 1)",
        "  distance 26 = symbol 9 (base 25 + extra 1)",
        "  cost fixed=1205 dynamic=- stored=2136 chosen=fixed",
    };
    for (const std::string& line : expected)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    const auto newline =
        std::find(lines.begin(), lines.end(), "@0000009E.6 literal 10 bits=00111010");
    ASSERT_NE(newline, lines.end());
    EXPECT_EQ(newline[1], "  char '\\n'");
}

// Without its indented lines, an explained listing is the listing, with --blocks too.
TEST(DeflatelistExplain, LeavesTheDefaultLinesAsTheyAre) {
    TempDir dir;
    write_file(dir.file("mixed.raw"), mixed_stream(false));
    const std::vector<std::string> inputs[] = {{"--at", "A", SHIPPED_SAMPLE},
                                               {dir.file("mixed.raw")}};
    for (const std::vector<std::string>& input : inputs) {
        for (const bool blocks_only : {false, true}) {
            std::vector<std::string> options = input;
            if (blocks_only) options.push_back("--blocks");
            const std::string listing = listed(options);
            options.push_back("--explain");
            std::string plain;
            for (const std::string& line : split_lines(listed(options)))
                if (!line.starts_with("  ")) plain += line + '\n';
            EXPECT_EQ(plain, listing) << input.back() << blocks_only;
        }
    }
}

// A flat JSON object: keys, then strings, numbers, null or arrays of numbers. Returns the
// values' text, keys left out, or "" when the line is not such an object.
std::string json_values(const std::string& line) {
    static const std::regex object(
        R"(\{("[a-z0-9_-]+":("([\x20\x21\x23-\x5b\x5d-\x7e]|\\[nrtbf"\\]|\\u00[0-9a-f]{2})*"|\d+|null|\[(\d+(,\d+)*)?\]),?)+\})");
    if (!std::regex_match(line, object) || line.find(",}") != std::string::npos) return "";
    return std::regex_replace(line, std::regex(R"("[a-z0-9_-]+":)"), " ");
}

// Runs of letters and digits that hold a digit: the values a line gives.
std::multiset<std::string> numbers_in(const std::string& text) {
    std::multiset<std::string> found;
    static const std::regex word("[0-9a-zA-Z]+");
    for (std::sregex_iterator at(text.begin(), text.end(), word), end; at != end; ++at)
        if (at->str().find_first_of("0123456789") != std::string::npos) found.insert(at->str());
    return found;
}

// --json gives one object per line of the listing, explained or not, its kind the line's
// first word (a container's lines one kind), its position the line's in bits, and every value
// of the line that holds a digit among its values.
TEST(DeflatelistExplain, JsonObjectPerLineWithItsFields) {
    TempDir dir;
    write_file(dir.file("mixed.raw"), mixed_stream(false));
    write_file(dir.file("cut.raw"), mixed_stream(true));
    std::set<std::string> kinds;
    for (const std::string& input :
         {dir.file("mixed.raw"), dir.file("cut.raw"), std::string(SHIPPED_SAMPLE)}) {
        const std::vector<std::string> text = split_lines(listed({"--explain", input}));
        const std::vector<std::string> json = split_lines(listed({"--json", "--explain", input}));
        ASSERT_EQ(json.size(), text.size());
        static const std::regex position(R"(@([0-9A-F]{8,})\.([0-7]) ?)");
        static const std::regex first_word(R"(^ *([^ =]+)(=?))");
        for (std::size_t i = 0; i < text.size(); ++i) {
            std::smatch at, word;
            const bool placed = std::regex_search(text[i], at, position);
            const std::string line = placed ? at.prefix().str() + at.suffix().str() : text[i];
            std::regex_search(line, word, first_word);
            std::string kind = word[2] == "=" ? "statistics" : word[1].str();
            std::transform(kind.begin(), kind.end(), kind.begin(), ::tolower);
            if (std::isdigit(kind[0])) kind = "code-length-symbol";
            if (kind == "gzip") kind = "container\",\"container\":\"gzip";
            kinds.insert(kind);
            const std::string values = json_values(json[i]);
            SCOPED_TRACE(text[i] + "\n" + json[i]);
            ASSERT_NE(values, "");
            EXPECT_TRUE(json[i].starts_with("{\"kind\":\"" + kind + "\""));
            const std::string bit =
                placed ? std::to_string(8 * std::stoull(at[1], nullptr, 16) + std::stoul(at[2]))
                       : "";
            EXPECT_EQ(json[i].find("\"position\":" + bit) != std::string::npos, placed);
            if (kind == "lengths") continue;  // runs in the text, every length in the object
            const std::multiset<std::string> given = numbers_in(values);
            for (const std::string& number :
                 numbers_in(std::regex_replace(line, std::regex("[a-z0-9.-]+="), " ")))
                EXPECT_TRUE(given.contains(number)) << number;
        }
    }
    EXPECT_EQ(kinds.size(), 27u);  // every kind, gzip's lines for the container's
}

}  // namespace
