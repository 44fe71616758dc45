// deflateasm: listings that break a stream refused at their line, an explained listing written
// by hand assembled to the stream it names, and streams listed by deflatelist and assembled.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "assemble/stream_assembly.h"
#include "tests/support/deflate_writer.h"
#include "tests/support/program_runner.h"

using namespace test_support;

namespace {

const std::string DEFLATEASM = DEFLATEASM_PROGRAM;
const std::string DEFLATELIST = DEFLATELIST_PROGRAM;

// A dynamic block's start whose code-length code has codes for lengths 1 and run 18 only,
// and whose literal/length code has codes for 'a' and the end of block: 97 + 1 + 158 + 1.
const std::string DYNAMIC_START =
    "block 1 @00000000.0 final=1 type=2\n"
    "header @00000000.3 hlit=257 hdist=1 hclen=18\n"
    "lengths code-length @00000002.1 16:0 17:0 18:1 0:0 8:0 7:0 9:0 6:0 10:0 5:0 11:0 4:0 "
    "12:0 3:0 13:0 2:0 14:0 1:1\n"
    "lengths litlen @00000008.7 0-96:0 97:1 98-255:0 256:1\n";

// The one assembly that assemble_text feeds; ExplainedListingGivesTheBitsItNames reads its sink
// after the call, so the result of the last call is what stays in it.
static assemble::Assembly assembly;

// Assembles text as deflateasm does; the refusal's line, or 0.
assemble::Refusal assemble_text(const std::string& text) {
    // Each call starts the shared assembly afresh, so what one case left in it is not read by the
    // next.
    assemble::start_assembly(assembly);
    std::istringstream lines(text);
    bool taken = true;
    // Feeding stops at the first line take_line refuses, so the refusal keeps that line's number
    // and later lines are never seen.
    for (std::string line; taken && std::getline(lines, line);)
        taken = assemble::take_line(assembly, line);
    if (taken) assemble::end_assembly(assembly);
    return assembly.refusal;
}

TEST(Deflateasm, RefusesAListingThatBreaksTheStreamAtItsLine) {
    const struct {
        std::string listing;
        std::uint64_t line;
        std::string reason;
    } cases[] = {
        {"blok 1\n", 1, "not a line of a listing"},
        {"block 1 @0 final=1 type=3\n", 1, "reserved block type 3"},
        {"block 2 @0 final=1 type=1\n", 1, "block 2 where block 1 comes next"},
        {"block 1 @0 final=0 type=1\nend\n", 1, "block 1, which is not final"},
        {"block 1 @0 final=1 type=1\nend\nblock 2 @0 final=1 type=1\n", 3,
         "block 2 follows the final block 1"},
        {"block 1 @0 final=1 type=1\nliteral 97\n", 2, "the listing ends inside block 1"},
        {"block 1 @0 final=1 type=1\nliteral 97 'b'\n", 2, "character is not its value"},
        {"block 1 @0 final=1 type=1\nliteral 97\nmatch 3 2\n", 3,
         "distance 2 reaches before the start of the output (1 bytes)"},
        {"block 1 @0 final=1 type=1\nliteral 97\nmatch 259 1\n", 3,
         "match length 259 is not 3 to 258"},
        {"block 1 @0 final=1 type=1\nfault @00000001.0 invalid symbol 286\n", 2,
         "the listing holds a fault: invalid symbol 286"},
        {"block 1 @0 final=1 type=0\nstored @0 len=2 nlen=65533\n  @0 data 61\n", 2,
         "len=2, but its data lines hold 1 bytes"},
        {"block 1 @0 final=1 type=0\nstored @0 len=1 nlen=65533\n", 2,
         "nlen=65533 is not the complement of len=1 (65534)"},
        {"block 1 @0 final=1 type=0\nstored @0 len=0 nlen=65535\n  @0 data 61\n", 3,
         "more than len=0 bytes"},
        {"block 1 @0 final=1 type=2\nheader @0 hlit=257 hdist=1 hclen=4\n"
         "lengths code-length @0 16:1 17:1 18:1 0:0\n",
         3, "the code-length lengths are not a code: over-subscribed"},
        {DYNAMIC_START + "lengths distance 0:1\nliteral 98\n", 6, "literal 98 has no code"},
        {DYNAMIC_START + "lengths distance 0:1\nliteral 97\nmatch 3 1\n", 7,
         "length 3 (symbol 257) has no code in block 1"},
        {DYNAMIC_START + "lengths distance 0:2\n", 5,
         "distance length 2 of symbol 0 cannot be coded"},
        {std::string(DYNAMIC_START).replace(DYNAMIC_START.find("97:1"), 4, "97:2") +
             "lengths distance 0:1\n",
         4, "the litlen lengths are not a code: incomplete"},
        {std::string(DYNAMIC_START).replace(DYNAMIC_START.find("98-255:0"), 8, "98-255:1") +
             "lengths distance 0:1\n",
         4, "the litlen lengths are not a code: over-subscribed"},
    };
    // The line must match exactly, but the reason need only contain the expected text. For
    // example, three code-length codes of 1 bit make 3 × 1/2 > 1, which is over-subscribed, and
    // len=1 needs nlen=65534.
    for (const auto& c : cases) {
        const assemble::Refusal refusal = assemble_text(c.listing);
        EXPECT_EQ(refusal.line, c.line) << c.listing;
        EXPECT_NE(std::string(refusal.reason).find(c.reason), std::string::npos)
            << c.listing << "\nreason: " << refusal.reason;
    }
}

// The explained lines that the assembler takes: padding, code-length symbols other than the
// fewest bits would choose, 258 as symbol 284 (a container's line between), trailing bits.
TEST(Deflateasm, ExplainedListingGivesTheBitsItNames) {
    BitWriter w;
    put_block_header(w, false, deflate::STORED_BLOCK);
    // Three header bits and these five padding bits fill the first byte, which the listing names
    // "padding 5 bits=10110"; LEN 2 and NLEN 0xFFFD = 65533 follow.
    put_bits(w, 0b10110, 5);
    put_bits(w, 2, 16);
    put_bits(w, 0xFFFD, 16);
    const std::uint8_t hi[] = {'h', 'i'};
    put_bytes(w, hi);
    put_block_header(w, true, deflate::DYNAMIC_BLOCK);
    DynamicHeader header;
    // hlit=29 and hclen=14 show in the listing as hlit=286 and hclen=18: 257 + 29 and 4 + 14.
    header.hlit = 29;
    header.hclen = 14;
    header.code_length_lengths[1] = header.code_length_lengths[2] = 2;
    header.code_length_lengths[17] = header.code_length_lengths[18] = 2;
    // Runs of 11 + 86 = 97, then 138 and 20 zeros, and single lengths 2, cover litlen 0 to 256.
    // The 27 zeros of 257 to 283 go as 17-runs of 10, 10 and 7, fifteen bits where one 18-run
    // would take nine. After the lengths of 284 and 285, the final {1} is distance 0. That makes
    // 286 + 1 lengths in all.
    header.sequence = {
        {18, 97 - 11}, {2}, {18, 138 - 11}, {18, 20 - 11}, {2}, {17, 7}, {17, 7}, {17, 4}, {2},
        {2},           {1}};
    put_dynamic_header(w, header);
    std::vector<std::uint8_t> lengths(286, 0);
    lengths[97] = lengths[256] = lengths[284] = lengths[285] = 2;
    const HuffmanCode litlen = canonical_code(lengths);
    const std::uint8_t one[] = {1};
    const HuffmanCode distance = canonical_code(one);
    put_item(w, litlen, distance, literal('a'));
    // Symbol 284 with five extra bits of 31 gives 227 + 31 = 258, the listing's "base 227 + extra
    // 31".
    put_symbol(w, litlen, 284);
    put_bits(w, 31, 5);
    put_symbol(w, distance, 0);
    put_symbol(w, litlen, deflate::END_OF_BLOCK);
    // Bits left to fill the last byte, all set to one: a bit length of 45 gives (8 − 5) % 8 = 3
    // bits of 111, and a whole number of bytes gives 0.
    const unsigned trailing = (8 - w.bit_length % 8) % 8;
    put_bits(w, (1u << trailing) - 1, trailing);

    // Besides the block lines, the listing holds gzip and png chunk lines, type= and cost lines
    // and a code explanation. None of these adds bits, since the test passes only if the assembly
    // yields exactly w.bytes.
    const std::string listing =
        "gzip header @0 method=8\nblock 1 @0 final=0 type=0\n  @0 BFINAL 0 (more blocks "
        "follow)\nstored @0 len=2 "
        "nlen=65533\n  @0 padding 5 bits=10110\n  @0 LEN 0000000000000010 = 2\n  @0 data 6869\n"
        "type=0\nblock 2 @0 final=1 type=2\nheader @0 hlit=286 hdist=1 hclen=18\n"
        "lengths code-length @0 16:0 17:2 18:2 0:0 8:0 7:0 9:0 6:0 10:0 5:0 11:0 4:0 12:0 3:0 "
        "13:0 2:2 14:0 1:2\n  code code-length 1 length=2 code=00\n"
        "  @0 18 bits=11 +1010110 = 97 zeros (litlen 0-96)\n  @0 2 bits=01 = length 2\n"
        "  @0 18 bits=11 +1111111 = 138 zeros\n  @0 18 bits=11 +0001001 = 20 zeros\n"
        "  @0 2 bits=01 = length 2\n  @0 17 bits=10 +111 = 10 zeros\n"
        "  @0 17 bits=10 +111 = 10 zeros\n  @0 17 bits=10 +100 = 7 zeros\n"
        "  @0 2 bits=01 = length 2\n  @0 2 bits=01 = length 2\n  @0 1 bits=00 = length 1\n"
        "lengths litlen @0 0-96:0 97:2 98-255:0 256:2 257-283:0 284-285:2\n"
        "lengths distance 0:1\n@0 literal 97 'a' bits=00\n@0 match 258 1 bits=10+11111/0\n"
        "png chunk IDAT @0 length=8192\n"
        "  length 258 = symbol 284 (base 227 + extra 31)\n  distance 1 = symbol 0 (base 1)\n"
        "@0 end bits=01\ntype=2\n  cost fixed=1 dynamic=2 stored=3 chosen=dynamic\n"
        "  @0 trailing " +
        std::to_string(trailing) + " bits=" + std::string(trailing, '1') + "\n";
    const assemble::Refusal refusal = assemble_text(listing);
    ASSERT_EQ(refusal.line, 0u) << refusal.reason;
    EXPECT_EQ(assembly.sink.bytes, w.bytes);
}

// The listing deflatelist gives of stream: explained where deflatelist explains.
struct Listed {
    std::string text;
    bool explained;
};

// The stream is listed with --explain first; exit status 2 with "--explain" in the error output
// makes it fall back to a plain listing, marked unexplained.
Listed list_stream(const TempDir& dir, const std::vector<std::uint8_t>& stream) {
    write_file(dir.file("in.raw"), stream);
    ProgramResult run = run_program(DEFLATELIST, {"--explain", "--raw", dir.file("in.raw")});
    if (run.exit_status == 2 && run.standard_error.find("--explain") != std::string::npos)
        return {run_program(DEFLATELIST, {"--raw", dir.file("in.raw")}).standard_output, false};
    return {run.standard_output, true};
}

// The listing without positions and statistics lines: what a plain listing fixes.
std::string values_only(const std::string& listing) {
    // Drops every type= line and every word that starts with "@". Each kept word is followed by a
    // space and each line ends in a newline, so "@0 literal 97" becomes "literal 97 ".
    std::istringstream lines(listing);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("type=")) continue;
        std::istringstream words(line);
        for (std::string word; words >> word;)
            if (!word.starts_with("@")) (kept += word) += ' ';
        kept += '\n';
    }
    return kept;
}

TEST(Deflateasm, ListedStreamsAssembleBack) {
    std::vector<std::uint8_t> far_items;
    BitWriter crossing;
    {
        // Literal/length lengths 257-285 and distance lengths 0-9 zero: one run of 18 over both.
        put_block_header(crossing, true, deflate::DYNAMIC_BLOCK);
        DynamicHeader header;
        // hlit=29 gives 286 litlen lengths and hdist=10 gives 11 distance lengths. In the
        // sequence, 97 zeros, 'a', 138 and 20 zeros and the end of block reach litlen 256. The
        // 18-run of 11 + 28 = 39 zeros then covers litlen 257 to 285 (29) and distance 0 to 9
        // (10), and the last {1} is distance 10. That is 297 = 286 + 11.
        header.hlit = 29;
        header.hdist = 10;
        header.hclen = 14;
        // Two code-length codes of one bit each make a complete code: 1/2 + 1/2 = 1.
        header.code_length_lengths[1] = header.code_length_lengths[18] = 1;
        header.sequence = {{18, 86}, {1}, {18, 127}, {18, 9}, {1}, {18, 28}, {1}};
        put_dynamic_header(crossing, header);
        std::vector<std::uint8_t> lengths(286, 0);
        lengths[97] = lengths[256] = 1;
        const HuffmanCode litlen = canonical_code(lengths);
        std::vector<std::uint8_t> distance_lengths(11, 0);
        distance_lengths[10] = 1;
        const HuffmanCode distance = canonical_code(distance_lengths);
        for (int k = 0; k < 3; ++k)
            put_item(crossing, litlen, distance, literal('a'));
        put_symbol(crossing, litlen, deflate::END_OF_BLOCK);
    }
    BitWriter stored_empty;
    put_stored_block(stored_empty, false, {});
    put_fixed_block(stored_empty, true, literals("abcabc"));
    BitWriter far;
    std::vector<LzItem> items;
    for (unsigned k = 0; k < deflate::LARGEST_DISTANCE; ++k)
        items.push_back(literal(static_cast<std::uint8_t>(k * 7 + k / 256)));
    items.push_back(match(deflate::MATCH_LENGTH_MAX, deflate::LARGEST_DISTANCE));
    put_fixed_block(far, true, items);
    // The shipped sample's stream starts after its 10-byte gzip header.
    const std::vector<std::uint8_t> sample_file = read_file(SHIPPED_SAMPLE);
    // The last 8 bytes, the gzip trailer of CRC-32 and size, are cut off too.
    const std::vector<std::uint8_t> sample(sample_file.begin() + 10, sample_file.end() - 8);

    const struct {
        const char* name;
        std::vector<std::uint8_t> stream;
    } cases[] = {{"repeat across the tables", crossing.bytes},
                 {"stored block of length 0", stored_empty.bytes},
                 {"match of 258 at 32768", far.bytes},
                 {"sample", sample}};
    for (const auto& c : cases) {
        // A fresh directory per case, so files of one case never meet the next.
        const TempDir dir;
        const Listed listed = list_stream(dir, c.stream);
        write_file(dir.file("in.lst"),
                   std::vector<std::uint8_t>(listed.text.begin(), listed.text.end()));
        const ProgramResult run =
            run_program(DEFLATEASM, {dir.file("in.lst"), dir.file("out.raw")});
        ASSERT_EQ(run.exit_status, 0) << c.name << ": " << run.standard_error;
        const std::vector<std::uint8_t> out = read_file(dir.file("out.raw"));
        // An explained listing fixes every bit, so the assembled stream must equal the original
        // byte for byte.
        if (listed.explained) {
            EXPECT_EQ(out, c.stream) << c.name;
            continue;
        }
        // A plain listing leaves the code-length symbols to the assembler: the same values.
        const ProgramResult relisted = run_program(DEFLATELIST, {"--raw", dir.file("out.raw")});
        EXPECT_EQ(values_only(relisted.standard_output), values_only(listed.text)) << c.name;
    }
}

TEST(Deflateasm, RefusalIsOneLineAndLeavesNoOutput) {
    const TempDir dir;
    const std::string text = "block 1 @0 final=1 type=3\n";
    write_file(dir.file("bad.lst"), std::vector<std::uint8_t>(text.begin(), text.end()));
    // A listing refused at its first line: reserved block type 3.
    const ProgramResult run = run_program(DEFLATEASM, {dir.file("bad.lst"), dir.file("out.raw")});
    EXPECT_EQ(run.exit_status, 1);
    // The whole error output is this one line, naming the listing file and the line number.
    EXPECT_EQ(run.standard_error,
              "deflateasm: " + dir.file("bad.lst") + ": line 1: reserved block type 3\n");
    // A refused listing must not leave even an empty output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.raw")));
}

}  // namespace
