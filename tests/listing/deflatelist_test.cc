// deflatelist through its command line: listings of streams the test writes, checked against
// where the writer put each field, its faults, and --at against byteslice's cut.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/deflate_writer.h"
#include "tests/support/program_runner.h"

using namespace test_support;
using namespace deflate;

namespace {

// Writes the low count bits of value as '0' and '1' characters, most significant first, which is
// the order the listing prints a code in; binary(5, 4) gives "0101", and a count of 0 gives "".
std::string binary(std::uint32_t value, unsigned count) {
    std::string digits;
    for (unsigned k = count; k > 0; --k)
        digits += static_cast<char>('0' + ((value >> (k - 1)) & 1));
    return digits;
}

// A symbol's code as the listing prints it, with exactly as many digits as its code length, so
// leading zero bits stay visible.
std::string code_of(const HuffmanCode& code, unsigned symbol) {
    return binary(code.codes.at(symbol), code.lengths.at(symbol));
}

// The code, then '+' and the extra bits, so length 16 (symbol 267, base 15) ends in "+1"; a symbol
// with no extra bits gets no '+'.
std::string with_extra(const HuffmanCode& code, SymbolWithExtra s) {
    std::string bits = code_of(code, s.symbol);
    if (s.extra_bits != 0) (bits += '+') += binary(s.extra, s.extra_bits);
    return bits;
}

// A stream as it is written, and the listing's lines for it in order, statistics lines aside.
struct Written {
    BitWriter writer;
    std::vector<std::string> lines;
    // put_header pre-increments this, so the first block is listed as block 1.
    unsigned blocks = 0;
};

// Each item's line is built before put_item advances bit_length, so its position is the bit where
// the item's code begins. A literal from 32 to 126 also shows its character in quotes. After the
// items, the end-of-block line is added and that symbol is written, closing every coded block.
void put_items(Written& w, const HuffmanCode& litlen, const HuffmanCode& distance,
               std::span<const LzItem> items) {
    for (const LzItem item : items) {
        std::string line = bit_position(w.writer.bit_length);
        if (item.length == 0) {
            line += " literal " + std::to_string(item.value);
            if (item.value >= 32 && item.value <= 126)
                (line += " '") += {static_cast<char>(item.value), '\''};
            line += " bits=" + code_of(litlen, item.value);
        } else {
            line += " match " + std::to_string(item.length) + " " + std::to_string(item.value) +
                    " bits=" + with_extra(litlen, length_symbol(item.length)) + "/" +
                    with_extra(distance, distance_symbol(item.value));
        }
        w.lines.push_back(line);
        put_item(w.writer, litlen, distance, item);
    }
    w.lines.push_back(bit_position(w.writer.bit_length) +
                      " end bits=" + code_of(litlen, END_OF_BLOCK));
    put_symbol(w.writer, litlen, END_OF_BLOCK);
}

// The block line takes the position before the three header bits. Every header must go through
// here to keep w.lines in step with the bytes.
void put_header(Written& w, bool final, unsigned type) {
    w.lines.push_back("block " + std::to_string(++w.blocks) + " " +
                      bit_position(w.writer.bit_length) + " final=" + (final ? "1" : "0") +
                      " type=" + std::to_string(type));
    put_block_header(w.writer, final, type);
}

ProgramResult list_file(const std::string& path, std::vector<std::string> options = {}) {
    options.push_back(path);
    return run_program(DEFLATELIST_PROGRAM, options);
}

TEST(Deflatelist, ListsEveryFieldWhereTheWriterPutIt) {
    Written w;
    put_header(w, false, STORED_BLOCK);
    // Bits 0 to 2 hold the header, so after the padding the stored fields begin at byte 1; len and
    // nlen are passed explicitly as 0 and 0xFFFF.
    w.lines.push_back("stored @00000001.0 len=0 nlen=65535");
    put_stored_block(w.writer, false, {}, 0, 0xFFFF);
    // 32,768 bytes before the fixed block, so that its matches may reach back the furthest.
    put_header(w, false, STORED_BLOCK);
    // put_header has already written the 3 header bits, so bit_length + 5 is the byte boundary
    // where len begins: the first block ended at bit 40, and 43 + 5 = 48 is @00000006.0.
    w.lines.push_back("stored " + bit_position(w.writer.bit_length + 5) + " len=32768 nlen=32767");
    put_stored_block(w.writer, false, std::vector<std::uint8_t>(32768, 'a'));
    put_header(w, false, FIXED_BLOCK);
    // Length 258 and distance 32768 are Deflate's largest; 257 is the top of the range that symbol
    // 284 covers with extra bits.
    const LzItem fixed_items[] = {literal('A'), literal('\n'), match(258, 32768),
                                  match(257, 32768)};
    put_items(w, fixed_litlen_code(), fixed_distance_code(), fixed_items);

    // The zero lengths of symbols 258 to 285 and of distances 0 to 3 are one run of 32.
    std::vector<std::uint8_t> litlen(286, 0), distance(30, 0);
    // Lengths 1, 2 and 2 for 'x', 256 and 257 make a complete code. Distance code 4 is the only
    // one. The match(3, 5) below uses length symbol 257 and distance code 4 with one extra bit.
    litlen['x'] = 1;
    litlen[256] = litlen[257] = 2;
    distance[4] = 1;
    const DynamicHeader header = dynamic_header_for(litlen, distance);
    put_header(w, true, DYNAMIC_BLOCK);
    const std::uint64_t at = w.writer.bit_length;
    // Code-length lengths begin after HLIT, HDIST and HCLEN, 5 + 5 + 4 = 14 bits in, and are
    // listed in CODE_LENGTH_ORDER as symbol:length for the hclen + 4 written.
    std::string code_lengths = "lengths code-length " + bit_position(at + 14);
    for (unsigned i = 0; i < header.hclen + 4; ++i)
        ((code_lengths += ' ') += std::to_string(CODE_LENGTH_ORDER[i]) + ':') +=
            std::to_string(header.code_length_lengths[CODE_LENGTH_ORDER[i]]);
    w.lines.insert(w.lines.end(),
                   {"header " + bit_position(at) +
                        " hlit=286 hdist=30 hclen=" + std::to_string(header.hclen + 4),
                    code_lengths,
                    "lengths litlen " + bit_position(at + 14 + 3 * (header.hclen + 4)) +
                        " 0-119:0 120:1 121-255:0 256-257:2 258-285:0",
                    "lengths distance 0-3:0 4:1 5-29:0"});
    put_dynamic_header(w.writer, header);
    const LzItem dynamic_items[] = {literal('x'), match(3, 5)};
    put_items(w, canonical_code(litlen), canonical_code(distance), dynamic_items);

    TempDir dir;
    write_file(dir.file("s.raw"), w.writer.bytes);
    const ProgramResult listed = list_file(dir.file("s.raw"));
    ASSERT_EQ(listed.exit_status, 0) << listed.standard_error;
    std::vector<std::string> lines, statistics;
    for (const std::string& line : split_lines(listed.standard_output))
        (line.starts_with("type=") ? statistics : lines).push_back(line);
    EXPECT_EQ(lines, w.lines);
    const ProgramResult inflated =
        run_program(RAWINFLATE_PROGRAM, {dir.file("s.raw"), dir.file("s.out")});
    EXPECT_EQ(statistics, split_lines(inflated.standard_output));
}

TEST(Deflatelist, EachFaultAtThePlaceItWasFound) {
    // A final dynamic block whose code-length code has the given lengths, all 19 written, so
    // that its coded lengths start at bit 3 + 14 + 57.
    constexpr std::uint64_t CODED = 74;
    // hlit and hdist are raw field values; HCLEN 15 writes all 19 code-length lengths, unnamed
    // ones 0, and the sequence goes out as given, valid or not.
    const auto dynamic = [](unsigned hlit, unsigned hdist,
                            std::vector<std::pair<unsigned, std::uint8_t>> code_lengths,
                            std::vector<CodeLengthSymbol> sequence) {
        DynamicHeader header{hlit, hdist, 15, {}, std::move(sequence)};
        for (const auto& [symbol, length] : code_lengths)
            header.code_length_lengths[symbol] = length;
        return [header](BitWriter& w) {
            put_block_header(w, true, DYNAMIC_BLOCK);
            put_dynamic_header(w, header);
        };
    };
    // Writes the symbols with no end-of-block after them.
    const auto fixed = [](std::vector<std::pair<const HuffmanCode*, unsigned>> symbols) {
        return [symbols](BitWriter& w) {
            put_block_header(w, true, FIXED_BLOCK);
            for (const auto& [code, symbol] : symbols)
                put_symbol(w, *code, symbol);
        };
    };
    // Symbols 1 and 18 with one-bit codes each, a complete code-length code.
    const std::vector<std::pair<unsigned, std::uint8_t>> ones_and_zeros = {{1, 1}, {18, 1}};
    // 256 zero lengths, a 1 for the end of block, then distance lengths of 1.
    const std::vector<CodeLengthSymbol> lone_end = {{18, 127}, {18, 107}, {1}, {1}, {1}, {1}};
    // lone_end's repeats give 11 + 127 = 138 and 11 + 107 = 118 zeros, 256 in all. HLIT 0 and
    // HDIST 0 ask for 257 + 1 lengths, so only_end keeps all but the last two ones: the end
    // symbol's length, then one distance length.
    const auto only_end = dynamic(0, 0, ones_and_zeros, {lone_end.begin(), lone_end.end() - 2});
    const HuffmanCode* const litlen = &fixed_litlen_code();
    struct Case {
        const char* fault;
        std::uint64_t at;  // the bit where the part with the fault begins
        std::function<void(BitWriter&)> write;
    };
    // Each 18 here takes 1 + 7 = 8 bits, so a second 18/127 starts at CODED + 8 and would bring
    // 276 lengths, past 258. After only_end's 8 + 8 + 1 + 1 = 18 bits, a 1 bit matches no code,
    // since the end symbol alone holds the one-bit code 0. HLIT 30 asks for 287 codes. 'a' takes 8
    // fixed bits, so 286 comes at 3 + 8.
    const Case cases[] = {
        {"reserved block type 3", 0, [](BitWriter& w) { put_block_header(w, true, 3); }},
        {"input ends", 16,
         [](BitWriter& w) {
             put_fixed_block(w, true, literals("abc"));
             // Two bytes end the input at bit 16, inside the fixed block.
             w.bytes.resize(2);
         }},
        {"too many literal/length or distance codes", 3, dynamic(30, 0, {}, {})},
        {"invalid code-length code", 17, dynamic(0, 0, {{0, 1}}, {})},
        {"code-length code not in table", CODED, dynamic(0, 0, {}, {})},
        {"length repeat with no previous length", CODED, dynamic(0, 0, {{16, 1}, {18, 1}}, {{16}})},
        {"length repeat runs past the last length", CODED + 8,
         dynamic(0, 0, ones_and_zeros, {{18, 127}, {18, 127}})},
        {"invalid literal/length code lengths", CODED,
         dynamic(0, 0, ones_and_zeros, std::vector<CodeLengthSymbol>(258, {1}))},
        {"invalid distance code lengths", CODED, dynamic(0, 2, ones_and_zeros, lone_end)},
        {"literal/length code not in table", CODED + 18,
         [&](BitWriter& w) {
             only_end(w);
             put_bits(w, 1, 1);
         }},
        {"invalid literal/length symbol", 3 + 8, fixed({{litlen, 'a'}, {litlen, 286}})},
        {"distance code not in table", 3, fixed({{litlen, 257}, {&fixed_distance_code(), 30}})},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        BitWriter w;
        c.write(w);
        // Room for the 15 bits a code that is not in its table takes.
        if (c.at != 16) w.bytes.resize(w.bytes.size() + 4);
        write_file(dir.file("f.raw"), w.bytes);
        const ProgramResult listed = list_file(dir.file("f.raw"), {"--blocks"});
        const ProgramResult inflated =
            run_program(RAWINFLATE_PROGRAM, {dir.file("f.raw"), dir.file("f.out")});
        // The fault is the listing's last line even with --blocks.
        EXPECT_EQ(split_lines(listed.standard_output).back(),
                  "fault " + bit_position(c.at) + " " + c.fault);
        EXPECT_EQ(listed.exit_status, 1);
        // "rawinflate" is ten characters long, so both programs must write the same message after
        // their names.
        EXPECT_EQ(listed.standard_error, "deflatelist" + inflated.standard_error.substr(10));
    }
}

// The stream from byte 0x1001 of a file: in place with --at, from standard input too, and
// after byteslice has cut it out, the same lines, only 0x1001 bytes further on.
TEST(Deflatelist, AtListsInPlaceWhatByteSliceCutsOut) {
    // bit_length is set to match the 0x1001 filler bytes, so the blocks start at byte 0x1001, bit
    // 0.
    BitWriter w;
    w.bytes.assign(0x1001, 0xFF);
    w.bit_length = 8 * w.bytes.size();
    put_fixed_block(w, false, literals("in place"));
    put_stored_block(w, true, std::vector<std::uint8_t>{1, 2, 3});
    TempDir dir;
    write_file(dir.file("whole"), w.bytes);
    char length[17];
    // The slice length is written in hex with no prefix, like the offset "1001"; 17 characters
    // hold 16 hex digits and the terminator.
    std::snprintf(length, sizeof length, "%zX", w.bytes.size() - 0x1001);
    run_program(BYTESLICE_PROGRAM, {dir.file("whole"), dir.file("cut"), "1001", length});
    std::string shifted;
    for (const std::string& line : split_lines(list_file(dir.file("cut")).standard_output)) {
        // Each position in the cut file's listing, 8 hex digits and a bit digit after '@', moves
        // on by 0x1001 bytes; lines without '@' are kept as they are.
        const std::size_t at = line.find('@');
        shifted +=
            at == std::string::npos
                ? line
                : line.substr(0, at) +
                      bit_position(8 * (0x1001 + std::stoull(line.substr(at + 1, 8), nullptr, 16)) +
                                   (line[at + 10] - '0')) +
                      line.substr(at + 11);
        shifted += "\n";
    }
    // --at takes the offset with or without 0x.
    EXPECT_EQ(list_file(dir.file("whole"), {"--at", "0x1001"}).standard_output, shifted);
    EXPECT_EQ(run_program(DEFLATELIST_PROGRAM, {"--at", "1001", "-"}, {dir.file("whole"), ""})
                  .standard_output,
              shifted);
    // The stream takes 17 bytes: a 74-bit fixed block, padding, 4 length bytes and 3 data bytes.
    // The file therefore ends at 0x1012, and 0x102F lies past it, giving status 2 rather than the
    // fault status 1.
    EXPECT_EQ(list_file(dir.file("whole"), {"--at", "0000102F"}).exit_status, 2);
}

}  // namespace

namespace {

// The parse comes out as it went in: each item a token, a stored block's bytes literals, and
// tokdeflate codes the tokens back into the stream's data.
TEST(Deflatelist, TokensAreTheStreamsParse) {
    // match(258, 2) overlaps itself, and match(3, 261) reaches back over 2 + 258 + 1 bytes to
    // exactly the block's first 'a'.
    const std::vector<LzItem> items = {literal('a'), literal('b'), match(258, 2), literal('c'),
                                       match(3, 261)};
    // The second stored block crosses the decoder's 64 KiB hand-over.
    std::vector<std::uint8_t> stored(65535);
    // 65535 is the most a stored block's len can hold.
    for (std::size_t k = 0; k < stored.size(); ++k)
        stored[k] = static_cast<std::uint8_t>(k * 7 + k / 251);
    BitWriter writer;
    put_stored_block(writer, false, std::vector<std::uint8_t>{'x', 'y'});
    put_stored_block(writer, false, stored);
    put_fixed_block(writer, false, items);
    const BlockCodeLengths codes = huffman_code_lengths_for(items);
    put_dynamic_block(writer, true, codes.litlen, codes.distance, items);
    // Each token is two 16-bit fields: a literal is 0 and then its byte, a match is its distance
    // and then its length, and stored bytes come out as literals.
    std::vector<std::uint16_t> expected = {0, 'x', 0, 'y'};
    for (const std::uint8_t byte : stored)
        expected.insert(expected.end(), {0, byte});
    // The fixed and the dynamic block carry the same items, so their tokens appear twice.
    for (int block = 0; block < 2; ++block)
        for (const LzItem item : items)
            expected.insert(
                expected.end(),
                {static_cast<std::uint16_t>(item.length == 0 ? 0 : item.value),
                 static_cast<std::uint16_t>(item.length == 0 ? item.value : item.length)});
    TempDir folder;
    write_file(folder.file("in.raw"), writer.bytes);
    ASSERT_EQ(
        run_program(DEFLATELIST_PROGRAM, {"--tokens", folder.file("in.raw"), folder.file("t")})
            .exit_status,
        0);
    const std::vector<std::uint8_t> tokens = read_file(folder.file("t"));
    std::vector<std::uint16_t> fields;
    // Fields are read little-endian, two bytes each; an odd trailing byte is dropped.
    for (std::size_t k = 0; k + 1 < tokens.size(); k += 2)
        fields.push_back(static_cast<std::uint16_t>(tokens[k] | tokens[k + 1] << 8));
    EXPECT_EQ(fields, expected);
    ASSERT_EQ(
        run_program(TOKDEFLATE_PROGRAM, {folder.file("t"), folder.file("re.raw")}).exit_status, 0);
    ASSERT_EQ(
        run_program(RAWINFLATE_PROGRAM, {folder.file("re.raw"), folder.file("a")}).exit_status, 0);
    ASSERT_EQ(
        run_program(RAWINFLATE_PROGRAM, {folder.file("in.raw"), folder.file("b")}).exit_status, 0);
    // The re-coded stream need only inflate to the same data, not match the input bit for bit.
    EXPECT_EQ(read_file(folder.file("a")), read_file(folder.file("b")));
}

}  // namespace
