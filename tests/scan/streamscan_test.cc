// streamscan as a user meets it: every stream in a file of containers and junk found with its
// exact extent, which byteslice and rawinflate then take as they stand; damaged and cut
// containers, raw streams between noise, and the failures of its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "container/checksums.h"
#include "container/container_formats.h"
#include "scan/file_scan.h"
#include "tests/scan/streamscan_checks.h"
#include "tests/support/container_writer.h"
#include "tests/support/deflate_writer.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/gzip_member.h"
#include "tests/support/program_runner.h"

using namespace test_support;
using namespace deflate;
using namespace container;
using namespace scan;
using namespace scan_checks;

namespace {

namespace fs = std::filesystem;

// Tests streamscan on real gzip, jar and PNG files taken from this machine and on crafted files,
// comparing each output line's fields with what the test knows about the bytes it wrote. Expected
// and CraftedCase hold the lines a file must produce, in the order streamscan prints them, and
// each test runs the program once per file and compares field by field. cut_and_decode ties a line
// to its bytes: it cuts the line's offset and length with byteslice and inflates them with
// rawinflate. The last test requires that --raw only adds lines, by comparing its output with a
// plain run's output.
std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value));
    return text;
}

// One expected line. offset is absolute in the assembled file, because callers pass the
// container's start in it as base, and crc is only compared for gzip and zip lines; PNG and
// rfc1950 entries carry 0.
struct Expected {
    std::string kind;
    std::uint64_t offset;
    std::uint64_t length;
    std::string check;
    std::uint32_t crc;  // of the decoded bytes, for gzip and zip
};

// Cuts the line's range with byteslice and decodes it with rawinflate: status 0 and the
// line's d.size. Returns the decoded bytes.
Bytes cut_and_decode(const TempDir& folder, const std::string& file, const Fields& line) {
    // Both paths are fixed, so each call overwrites the previous cut. The offset and length go to
    // byteslice as the line spells them, and the decoded size is compared as a decimal string with
    // d.size.
    const std::string raw = folder.file("cut.raw");
    const std::string out = folder.file("cut.out");
    EXPECT_EQ(run_program(BYTESLICE_PROGRAM, {file, raw, line.at("offset"), line.at("length")})
                  .exit_status,
              0);
    EXPECT_EQ(run_program(RAWINFLATE_PROGRAM, {raw, out}).exit_status, 0)
        << "at " << line.at("offset");
    Bytes decoded = read_file(out);
    EXPECT_EQ(std::to_string(decoded.size()), line.at("d.size")) << "at " << line.at("offset");
    return decoded;
}

// A failed increment sets error and ends the walk quietly. Sorting before truncating to most keeps
// the pick the same on a given machine, and files under 1024 bytes or above largest are left out.
std::vector<std::string> machine_files(const char* root, const std::string& suffix,
                                       std::uintmax_t largest, std::size_t most) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator
             it(root, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        // is_regular_file follows links, so the separate is_symlink test is what keeps linked
        // files out.
        if (it->is_regular_file(error) && !it->is_symlink(error) &&
            it->path().string().ends_with(suffix) && it->file_size(error) <= largest &&
            it->file_size(error) >= 1024)
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    files.resize(std::min(files.size(), most));
    return files;
}

// Reads two bytes little-endian; at + 1 must lie inside b.
std::uint32_t le16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// The method-8 entries of a zip file, from its central directory: where each one's data
// lie, its compressed size and its CRC-32.
std::vector<Expected> zip_entries(const Bytes& zip, std::uint64_t base) {
    // Tries every byte offset with 46 bytes left, the fixed size of a central directory record, so
    // the entries come out in directory order and are compared with lines by index.
    std::vector<Expected> entries;
    for (std::size_t at = 0; at + 46 <= zip.size(); ++at) {
        if (little_endian_32(&zip[at]) != 0x02014B50 || le16(zip, at + 10) != 8) continue;
        const std::uint32_t local = little_endian_32(&zip[at + 42]);
        // The data follow the 30-byte local header, its name and its extra field: a local header
        // at 0 with a 9-byte name and no extra field puts the data at 39.
        const std::size_t data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
        entries.push_back({"zip", base + data, little_endian_32(&zip[at + 20]), "ok",
                           little_endian_32(&zip[at + 16])});
    }
    return entries;
}

// The image data of a PNG file, where the raw stream starts and how long it is, joined;
// then the RFC 1950 streams of the zTXt and iCCP chunks after them (a keyword, a zero byte, the
// method byte, the stream). Those before the image data lie inside what the image covers.
std::vector<Expected> png_streams(const Bytes& png, std::uint64_t base) {
    // Entry 0 is the image stream, and an offset of 0 means no IDAT chunk has been seen yet; base
    // + data + 2 is never 0, so the test stays sound.
    std::vector<Expected> streams = {{"png", 0, 0, "ok", 0}};
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::optional<PngChunk> chunk = png_chunk_header(&png[at]);
        if (!chunk) break;
        const std::size_t data = at + 8;
        if (chunk->type == PNG_IDAT) {
            // The +2 skips the RFC 1950 header of the first IDAT chunk's data; later IDAT chunks
            // only add their lengths.
            if (streams[0].offset == 0) streams[0].offset = base + data + 2;
            streams[0].length += chunk->length;
        }
        // Text chunks seen before any IDAT are not listed, since streams[0].offset is still 0
        // then.
        const bool text = chunk->type == 0x7A545874 || chunk->type == 0x69434350;  // zTXt, iCCP
        if (text && streams[0].offset != 0) {
            const std::size_t keyword = std::strlen(reinterpret_cast<const char*>(&png[data]));
            // Offset: the data, the keyword, its zero byte and the method byte, then the 2-byte
            // RFC 1950 header. Length drops those and the 4-byte Adler-32. A 4-byte keyword in a
            // 100-byte chunk gives a stream at data + 8 of 88 bytes.
            streams.push_back({"rfc1950", base + data + keyword + 2 + 2,
                               chunk->length - keyword - 2 - 6, "ok", 0});
        }
        // Each chunk is 4 length bytes, 4 type bytes, its data and a 4-byte CRC, hence 12 +
        // length.
        at += 12 + chunk->length;
    }
    // Takes the 2-byte header and the 4-byte Adler-32 out of the joined IDAT data: one IDAT chunk
    // of 1000 bytes gives a length of 994.
    streams[0].length -= 6;
    return streams;
}

TEST(Streamscan, EveryStreamOfRealContainersBetweenJunkIsFoundAndCutsToItsBytes) {
    // The file starts with 777 bytes of junk, so no container sits at offset 0, and junk follows
    // each container.
    Bytes file = random_input(777, 1);
    std::vector<Expected> expected;
    const auto add_junk = [&](std::uint64_t seed) {
        // The seed is the count of expected lines so far, so each run of junk differs in length
        // and bytes: with 2 lines it is 374 bytes.
        append(file, random_input(300 + seed * 37, seed));
    };
    for (const std::string& path : machine_files("/usr/share/man", ".gz", 16384, 3)) {
        const Bytes member = read_file(path);
        const std::optional<GzipMember> parsed = parse_gzip_member(member);
        ASSERT_TRUE(parsed) << path;
        // Offsets are recorded before the member is appended, so file.size() is where the member
        // will start.
        expected.push_back({"gzip", file.size() + parsed->data_offset, parsed->data_length, "ok",
                            parsed->last_trailer.crc32});
        append(file, member);
        add_junk(expected.size());
    }
    for (const std::string& path : machine_files("/usr/share/java", ".jar", 65536, 1)) {
        const Bytes jar = read_file(path);
        for (const Expected& entry : zip_entries(jar, file.size()))
            expected.push_back(entry);
        append(file, jar);
        add_junk(expected.size());
    }
    for (const std::string& path : machine_files("/usr/share", ".png", 65536, 2)) {
        const Bytes png = read_file(path);
        for (const Expected& stream : png_streams(png, file.size()))
            expected.push_back(stream);
        append(file, png);
        add_junk(expected.size());
    }
    // Whether any line is expected depends on the machine's files, so a machine without any skips
    // rather than passes an empty comparison.
    if (expected.empty()) GTEST_SKIP() << "no gzip, jar or PNG files on this machine";

    TempDir folder;
    const std::string path = folder.file("containers.bin");
    write_file(path, file);
    // The second argument is the folder for decoded files, named by the line's offset and kind,
    // which the loop reads back.
    const ProgramResult run = run_program(STREAMSCAN_PROGRAM, {path, folder.file("decoded")});
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    const std::vector<Fields> lines = scan_lines(run.standard_output);
    ASSERT_EQ(lines.size(), expected.size()) << run.standard_output;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Fields& line = lines[i];
        SCOPED_TRACE(run.standard_output);
        EXPECT_EQ(line.at("kind"), expected[i].kind);
        EXPECT_EQ(line.at("offset"), hex(expected[i].offset));
        EXPECT_EQ(line.at("length"), hex(expected[i].length));
        EXPECT_EQ(line.at("check"), "ok");
        // A stream over several IDAT chunks is not contiguous: its offset and length would also
        // take in the chunk framing between the parts, so only single-part lines are cut.
        if (line.contains("parts") && line.at("parts") != "1") continue;
        const Bytes decoded = cut_and_decode(folder, path, line);
        if (expected[i].kind == "gzip" || expected[i].kind == "zip") {
            // Only gzip and zip record a CRC-32 of the decoded bytes to compare with.
            EXPECT_EQ(crc32(decoded), expected[i].crc);
        }
        EXPECT_EQ(read_file(folder.file("decoded/" + line.at("offset") + "." + line.at("kind"))),
                  decoded);
    }
}

struct CraftedCase {
    std::string name;
    Bytes file;
    bool raw;
    // raw puts --raw in front of the arguments.
    std::vector<Fields> lines;  // the fields each line must have, among others
};

std::vector<CraftedCase> crafted_cases() {
    const Bytes data = crafted_data();
    const Bytes stream = raw_stream(data);
    const Bytes noise = random_input(20000, 9);
    const Bytes member =
        gzip_member_bytes(stream, {crc32(data), static_cast<std::uint32_t>(data.size())});
    // Every intact container here wraps the same raw stream, so each intact line has this length
    // and this d.size.
    const std::string length = hex(stream.size());
    const std::string size = std::to_string(data.size());
    std::vector<CraftedCase> cases;

    Bytes flipped = member;
    // Byte size - 5 is the last byte of the CRC-32 in the 8-byte trailer, so the stream still
    // decodes fully but the check is bad.
    flipped[flipped.size() - 5] ^= 0x40;
    cases.push_back({"gzip trailer byte flipped",
                     flipped,
                     false,
                     {{{"kind", "gzip"},
                       {"offset", "0000000A"},
                       {"length", length},
                       {"check", "bad"},
                       {"at", hex(0)}}}});
    Bytes cut = noise;
    // Cutting 30 bytes takes off the trailer and the end of the stream, so the line runs from the
    // stream's start at 10 to the end of the file and ends in a fault.
    append(cut, std::span(member).first(member.size() - 30));
    cases.push_back({"gzip member cut off at the end",
                     cut,
                     false,
                     {{{"kind", "gzip"},
                       {"offset", hex(noise.size() + 10)},
                       {"length", hex(member.size() - 30 - 10)},
                       {"check", "fault"},
                       {"at", hex(noise.size())}}}});
    // The first entry keeps its sizes in the header, in a descriptor with a signature, or in one
    // without, and in each case the entry after it must still be found.
    for (const ZipSizes sizes : {ZipSizes::in_header, ZipSizes::descriptor_with_signature,
                                 ZipSizes::descriptor_without_signature}) {
        Bytes zip = noise;
        append(zip, zip_entry_bytes("dir/a b%.txt", stream, data, sizes));
        const std::uint64_t second_at = zip.size();
        append(zip, zip_entry_bytes("next", stream, data, ZipSizes::in_header));
        // The next entry keeps its sizes in its header, so its stream ends the file and starts
        // stream.size() bytes before the end.
        const std::uint64_t second = zip.size() - stream.size();
        // The 12-byte name puts the data at noise + 30 + 12; in the line the space prints as %20
        // and the percent sign as %25.
        cases.push_back({"zip entries, sizes " + std::to_string(static_cast<int>(sizes)),
                         zip,
                         false,
                         {{{"kind", "zip"},
                           {"offset", hex(noise.size() + 30 + 12)},
                           {"length", length},
                           {"d.size", size},
                           {"check", "ok"},
                           {"name", "dir/a%20b%25.txt"},
                           {"at", hex(noise.size())}},
                          {{"offset", hex(second)},
                           {"check", "ok"},
                           {"name", "next"},
                           {"at", hex(second_at)}}}});
    }
    const Bytes wrapped = rfc1950_stream_bytes(stream, data);
    // The image data are split into chunks of 100 bytes, so a wrapped stream of 250 bytes gives 3
    // parts. The offset is the 8-byte signature, the 25-byte IHDR chunk, the IDAT chunk's 8 bytes
    // and the 2-byte RFC 1950 header: 43.
    Bytes png = png_file_bytes(wrapped, 100);
    append(png, noise);
    cases.push_back({"png over several IDAT chunks",
                     png,
                     false,
                     {{{"kind", "png"},
                       {"offset", hex(8 + 25 + 8 + 2)},
                       {"length", length},
                       {"d.size", size},
                       {"check", "ok"},
                       {"parts", std::to_string((wrapped.size() + 99) / 100)},
                       {"at", hex(0)}}}});
    Bytes wrapped_twice = wrapped;
    append(wrapped_twice, noise);
    append(wrapped_twice, wrapped);
    // The second stream ends at the file's last byte, so a stream with nothing after it must still
    // get its line.
    cases.push_back(
        {"RFC 1950 streams at offset 0 and at the last byte",
         wrapped_twice,
         false,
         {{{"kind", "rfc1950"}, {"offset", "00000002"}, {"length", length}, {"check", "ok"}},
          {{"kind", "rfc1950"},
           {"offset", hex(wrapped.size() + noise.size() + 2)},
           {"check", "ok"},
           {"at", hex(wrapped.size() + noise.size())}}}});
    // Damage: each damaged stream gets its line, and the intact member after it its own.
    const auto damaged_then_intact = [&](const std::string& name, Bytes file,
                                         std::vector<Fields> lines) {
        // The intact member's line is built from file.size() before the member is appended;
        // reversing these two steps would put every offset one member too far.
        lines.push_back({{"kind", "gzip"},
                         {"offset", hex(file.size() + 10)},
                         {"length", length},
                         {"check", "ok"},
                         {"at", hex(file.size())}});
        append(file, member);
        cases.push_back({name, file, false, lines});
    };
    // Dropping the last byte leaves ISIZE short: the stream decodes to its full size, but the
    // check is bad.
    damaged_then_intact(
        "gzip member without its last byte", Bytes(member.begin(), member.end() - 1),
        {{{"offset", "0000000A"}, {"length", length}, {"d.size", size}, {"check", "bad"}}});
    damaged_then_intact("gzip member cut in its first block, then a member and a PNG",
                        Bytes(member.begin(), member.begin() + 10 + stream.size() / 4),
                        {{{"offset", "0000000A"}}});
    // The PNG line is computed before the PNG is appended at the next step, so file.size() is
    // where its signature starts.
    cases.back().lines.push_back(
        {{"kind", "png"}, {"offset", hex(cases.back().file.size() + 43)}, {"check", "ok"}});
    append(cases.back().file, png);
    Bytes flipped_inside = member;
    // Flips a bit in the middle of the stream; only the offset, length and check are pinned, since
    // what decodes depends on that bit.
    flipped_inside[10 + stream.size() / 2] ^= 0x10;
    damaged_then_intact("gzip member with a flipped byte", flipped_inside,
                        {{{"offset", "0000000A"}, {"length", length}, {"check", "bad"}}});
    Bytes zip_damaged = zip_entry_bytes("a", stream, data, ZipSizes::in_header);
    // Byte 31 is the first stream byte after the 30-byte header and the 1-byte name. 0x07 sets the
    // final bit and the reserved block type, so decoding fails after 1 byte with nothing decoded.
    zip_damaged[30 + 1] = 0x07;  // a final block of the reserved type
    append(zip_damaged, zip_entry_bytes("b", stream, data, ZipSizes::in_header));
    damaged_then_intact(
        "zip entry that fails at once, then an intact one", zip_damaged,
        {{{"kind", "zip"},
          {"offset", hex(31)},
          {"length", hex(1)},
          {"d.size", "0"},
          {"check", "fault"}},
         {{"kind", "zip"}, {"offset", hex(zip_damaged.size() - stream.size())}, {"check", "ok"}}});
    Bytes header_crc = member;
    header_crc[3] = 0x02;  // FHCRC, then a CRC of the header that cannot match
    // The CRC is taken after FLG is set, so it is the value a reader computes. Storing the
    // complement of each of its two bytes makes both stored bytes differ, and the 2 extra bytes
    // move the stream to 12.
    const std::uint32_t crc = crc32(std::span(header_crc).first(10)) & 0xFFFF;
    header_crc.insert(header_crc.begin() + 10,
                      {static_cast<std::uint8_t>(~crc), static_cast<std::uint8_t>(~crc >> 8)});
    damaged_then_intact("gzip header with a wrong FHCRC", header_crc,
                        {{{"offset", "0000000C"},
                          {"length", length},
                          {"d.size", size},
                          {"check", "bad"},
                          {"why", "fhcrc"},
                          {"at", hex(0)}}});
    Bytes png_fails = png_file_bytes(wrapped, 100);
    // Byte 43 is the first byte of the image stream, and the reserved final block makes it fail at
    // once.
    png_fails[43] = 0x07;
    // 33 bytes are the signature and the IHDR chunk, so no IDAT follows: the line sits at 33 with
    // length 0.
    damaged_then_intact("PNG cut after its IHDR chunk", Bytes(png.begin(), png.begin() + 33),
                        {{{"kind", "png"},
                          {"offset", hex(33)},
                          {"length", hex(0)},
                          {"check", "fault"},
                          {"why", "no-stream"},
                          {"at", hex(0)}}});
    damaged_then_intact("PNG whose image data fail at once", png_fails,
                        {{{"kind", "png"},
                          {"offset", hex(43)},
                          {"length", hex(1)},
                          {"check", "fault"},
                          {"parts", "1"}}});
    // Random bytes alone must give no line, with or without a search for raw streams.
    cases.push_back({"noise", noise, false, {}});
    cases.push_back({"noise, raw streams sought", noise, true, {}});
    Bytes raw = stream;
    append(raw, noise);
    append(raw, stream);
    // Raw lines have no container, so there is no trailer check (check is none) and no at field.
    cases.push_back({"raw streams between noise, at offset 0 and at the last byte",
                     raw,
                     true,
                     {{{"kind", "raw"},
                       {"offset", "00000000"},
                       {"length", length},
                       {"d.size", size},
                       {"check", "none"},
                       {"at", "(none)"}},
                      {{"kind", "raw"},
                       {"offset", hex(stream.size() + noise.size())},
                       {"length", length},
                       {"d.size", size}}}});
    // A MiB of text, searched for raw streams, must yield no line.
    cases.push_back(
        {"text, raw streams sought", generated_input(InputKind::text, 1 << 20, 3), true, {}});
    // Fixed-code blocks that decode soundly between noise; only the last is as an encoder
    // writes it: the others cost more than stored, pass over a repeat, or stop a match short.
    Bytes unrepeated = random_input(1500, 4);
    // Bytes 0 to 143 take 8-bit codes in the fixed code.
    for (std::uint8_t& byte : unrepeated)
        byte %= 144;
    std::vector<LzItem> items =
        literals({reinterpret_cast<const char*>(unrepeated.data()), unrepeated.size()});
    std::vector<LzItem> repeated;
    // 40 copies of the same 40 literals: a repeat that an encoder would have matched.
    for (int copy = 0; copy < 40; ++copy)
        repeated.insert(repeated.end(), items.begin(), items.begin() + 40);
    // The match copies bytes 1400 to 1402, 100 back from 1500. short_match then adds byte 1403 as
    // a literal, which the match could have taken; items adds a different byte, so its match ends
    // where it should.
    items.push_back(match(3, 100));
    std::vector<LzItem> short_match = items;
    short_match.push_back(literal(unrepeated[1500 + 3 - 100]));
    items.push_back(literal(static_cast<std::uint8_t>(unrepeated[1500 + 3 - 100] + 1)));
    // A run of set bits after noise, expected to give no line.
    Bytes nines = noise;
    nines.push_back(0xFB);
    nines.insert(nines.end(), 2000, 0xFF);
    nines.insert(nines.end(), 16, 0x00);
    cases.push_back({"fixed-code 9-bit literals, raw streams sought", nines, true, {}});
    // A run split into a match and a longer one, as an encoder that weighs each length's code
    // writes it; short matches in step with a longer repeat; stored text, which an encoder
    // codes, or stored noise before the block.
    std::vector<LzItem> split_run = items;
    // A run of the byte just written, coded as a match of 38 and one of 258 at distance 1.
    split_run.insert(split_run.begin() + 1000, {match(38, 1), match(258, 1)});
    std::vector<LzItem> in_step(items.begin(), items.begin() + 300);
    // Pairs of short matches whose distances keep in step with a longer repeat, expected to give
    // no line.
    for (int pair = 0; pair < 60; ++pair)
        in_step.insert(in_step.end(), {match(17, 4), match(3, 269)});
    const Bytes text = generated_input(InputKind::text, 4000, 6);
    // Copies from the stored bytes, so that no start after them makes a stream.
    std::vector<LzItem> after_stored(items.begin(), items.begin() + 150);
    // Four 258-byte matches at distance 3000 reach back into the stored block before the fixed
    // block, which holds at least 4000 bytes.
    after_stored.insert(after_stored.end(), 4, match(258, 3000));
    struct FixedCase {
        const std::vector<LzItem>* block;
        const Bytes* stored;
        bool line;
    };
    // Only the cases marked true expect a line, and then one covering the stored block too, from
    // the end of the first noise to the end of the written bytes.
    for (const FixedCase fixed : {FixedCase{&repeated, nullptr, false},
                                  {&short_match, nullptr, false},
                                  {&items, nullptr, true},
                                  {&split_run, nullptr, true},
                                  {&in_step, nullptr, false},
                                  {&after_stored, &text, false},
                                  {&after_stored, &noise, true}}) {
        BitWriter writer;
        // The stored block is not final and the fixed block is, so both form one stream.
        if (fixed.stored != nullptr) put_stored_block(writer, false, *fixed.stored);
        put_fixed_block(writer, true, *fixed.block);
        Bytes file = noise;
        append(file, writer.bytes);
        append(file, noise);
        std::vector<Fields> lines;
        if (fixed.line)
            lines.push_back({{"offset", hex(noise.size())}, {"length", hex(writer.bytes.size())}});
        // cases.size() makes each name distinct.
        cases.push_back({"fixed-code block " + std::to_string(cases.size()), file, true, lines});
    }
    return cases;
}

TEST(Streamscan, CraftedContainersAndRawStreamsGetTheirLines) {
    for (const CraftedCase& c : crafted_cases()) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const std::string path = folder.file("crafted.bin");
        write_file(path, c.file);
        // --deflate makes the program also write each stream's own bytes, which the loop reads as
        // stem.deflate.
        std::vector<std::string> arguments = {"--deflate", path, folder.file("out")};
        if (c.raw) arguments.insert(arguments.begin(), "--raw");
        const ProgramResult run = run_program(STREAMSCAN_PROGRAM, arguments);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.standard_error, "");
        const std::vector<Fields> lines = scan_lines(run.standard_output);
        ASSERT_EQ(lines.size(), c.lines.size()) << run.standard_output;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // A field the line lacks reads as "(none)", so a case can require that a field is
            // absent.
            for (const auto& [field, value] : c.lines[i])
                EXPECT_EQ(lines[i].contains(field) ? lines[i].at(field) : "(none)", value)
                    << field << " of line " << i + 1;
            const std::string check = lines[i].at("check");
            // Multi-part PNG lines cannot be cut as one range, and raw lines carry check none, so
            // only single-range ok lines are cut here.
            if (check == "ok" && !lines[i].contains("parts")) {
                EXPECT_EQ(cut_and_decode(folder, path, lines[i]), crafted_data());
            }
            // The folder holds what was decoded, marked when damaged, and the stream's own
            // bytes, which rawinflate decodes to the same, up to the fault.
            const std::string stem =
                folder.file("out/" + lines[i].at("offset") + "." + lines[i].at("kind"));
            const Bytes decoded =
                read_file(check == "ok" || check == "none" ? stem : stem + "." + check);
            EXPECT_EQ(std::to_string(decoded.size()), lines[i].at("d.size"));
            const ProgramResult again =
                run_program(RAWINFLATE_PROGRAM, {stem + ".deflate", folder.file("again")});
            EXPECT_EQ(again.exit_status == 0, check != "fault") << again.standard_error;
            Bytes inflated = read_file(folder.file("again"));
            // A faulting stream is compared only up to what the program decoded before its fault.
            if (check == "fault") inflated.resize(std::min(inflated.size(), decoded.size()));
            EXPECT_EQ(inflated, decoded);
        }
    }
}

// --raw adds lines and never removes one: a damaged stream's raw twin at its offset is gone,
// and a damaged zip entry whose stream runs on through the entry after it hides that entry no
// more. Each file ends in noise and a raw stream, whose line must come after the rest.
TEST(Streamscan, RawScanKeepsEveryLineAndAddsNoTwin) {
    const Bytes data = crafted_data();
    const Bytes stream = raw_stream(data);
    const Bytes noise = random_input(5000, 11);
    Bytes flipped =
        gzip_member_bytes(stream, {crc32(data), static_cast<std::uint32_t>(data.size())});
    // Flips a bit in the high byte of the trailer's CRC-32, as in the crafted cases.
    flipped[flipped.size() - 5] ^= 0x40;
    // A stored block over its data descriptor and the next entry, then the stream's final
    // blocks: the entry leaves its sizes to the descriptor, which the stream runs past, so
    // its check is bad.
    const Bytes next = zip_entry_bytes("b", stream, data, ZipSizes::in_header);
    // A descriptor with a signature: 4 signature bytes, then the CRC-32, the compressed size and
    // the size, 4 bytes each.
    constexpr std::size_t DESCRIPTOR = 16;
    const auto length = static_cast<std::uint16_t>(DESCRIPTOR + next.size());
    // A non-final stored block whose length covers the descriptor and the whole next entry. The
    // stored length and its complement are little-endian, so the stream of entry a runs on over
    // entry b, and the stream appended after b ends it.
    const Bytes stored = {
        0x00, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(~length), static_cast<std::uint8_t>(~length >> 8)};
    Bytes running_on = zip_entry_bytes("a", stored, data, ZipSizes::descriptor_with_signature);
    append(running_on, next);
    append(running_on, stream);
    for (const Bytes& damaged : {flipped, running_on}) {
        TempDir folder;
        const std::string path = folder.file("damaged.bin");
        Bytes file = damaged;
        append(file, noise);
        append(file, stream);
        write_file(path, file);
        const ProgramResult plain = run_program(STREAMSCAN_PROGRAM, {path});
        const ProgramResult raw = run_program(STREAMSCAN_PROGRAM, {"--raw", path});
        // Exactly one raw line is added, for the trailing stream, at the end: so --raw removes no
        // line, gives no damaged stream a raw twin, and keeps the entry behind the runaway stream.
        EXPECT_EQ(raw.standard_output,
                  plain.standard_output + "kind=raw offset=" + hex(file.size() - stream.size()) +
                      " length=" + hex(stream.size()) + " d.size=" + std::to_string(data.size()) +
                      " check=none\n");
        // Both damaged files must produce a bad check, so the comparison above also covers a
        // damaged line.
        EXPECT_NE(plain.standard_output.find(" check=bad"), std::string::npos);
    }
}

}  // namespace
