// streamscan as a user meets it: every stream in a file of containers and junk found with its
// exact extent, which byteslice and rawinflate then take as they stand; damaged and cut
// containers, raw streams between noise, and the failures of its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "container/checksums.h"
#include "container/container_formats.h"
#include "scan/file_scan.h"
#include "tests/support/container_writer.h"
#include "tests/support/deflate_writer.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/gzip_member.h"
#include "tests/support/program_runner.h"

using namespace test_support;
using namespace deflate;
using namespace container;
using namespace scan;

namespace {

namespace fs = std::filesystem;
#define USAGE "streamscan [-j <n>] [--json] [--progress | --no-progress] [--raw] [--deflate] <input> [<folder>]"
using Fields = std::map<std::string, std::string>;

std::vector<Fields> scan_lines(const std::string& output) {
    std::vector<Fields> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        Fields fields;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            const std::size_t equals = word.find('=');
            fields[word.substr(0, equals)] = word.substr(equals + 1);
        }
        lines.push_back(fields);
    }
    return lines;
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value));
    return text;
}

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
    const std::string raw = folder.file("cut.raw");
    const std::string out = folder.file("cut.out");
    EXPECT_EQ(run_program(BYTESLICE_PROGRAM, {file, raw, line.at("offset"), line.at("length")}).exit_status, 0);
    EXPECT_EQ(run_program(RAWINFLATE_PROGRAM, {raw, out}).exit_status, 0) << "at " << line.at("offset");
    Bytes decoded = read_file(out);
    EXPECT_EQ(std::to_string(decoded.size()), line.at("d.size")) << "at " << line.at("offset");
    return decoded;
}

std::vector<std::string> machine_files(const char* root, const std::string& suffix,
                                       std::uintmax_t largest, std::size_t most) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error) && !it->is_symlink(error) && it->path().string().ends_with(suffix) &&
            it->file_size(error) <= largest && it->file_size(error) >= 1024)
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    files.resize(std::min(files.size(), most));
    return files;
}

std::uint32_t le16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// The method-8 entries of a zip file, from its central directory: where each one's data
// lie, its compressed size and its CRC-32.
std::vector<Expected> zip_entries(const Bytes& zip, std::uint64_t base) {
    std::vector<Expected> entries;
    for (std::size_t at = 0; at + 46 <= zip.size(); ++at) {
        if (little_endian_32(&zip[at]) != 0x02014B50 || le16(zip, at + 10) != 8) continue;
        const std::uint32_t local = little_endian_32(&zip[at + 42]);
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
    std::vector<Expected> streams = {{"png", 0, 0, "ok", 0}};
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::optional<PngChunk> chunk = png_chunk_header(&png[at]);
        if (!chunk) break;
        const std::size_t data = at + 8;
        if (chunk->type == PNG_IDAT) {
            if (streams[0].offset == 0) streams[0].offset = base + data + 2;
            streams[0].length += chunk->length;
        }
        const bool text = chunk->type == 0x7A545874 || chunk->type == 0x69434350;  // zTXt, iCCP
        if (text && streams[0].offset != 0) {
            const std::size_t keyword = std::strlen(reinterpret_cast<const char*>(&png[data]));
            streams.push_back({"rfc1950", base + data + keyword + 2 + 2, chunk->length - keyword - 2 - 6, "ok", 0});
        }
        at += 12 + chunk->length;
    }
    streams[0].length -= 6;
    return streams;
}

TEST(Streamscan, EveryStreamOfRealContainersBetweenJunkIsFoundAndCutsToItsBytes) {
    Bytes file = random_input(777, 1);
    std::vector<Expected> expected;
    const auto add_junk = [&](std::uint64_t seed) { append(file, random_input(300 + seed * 37, seed)); };
    for (const std::string& path : machine_files("/usr/share/man", ".gz", 16384, 3)) {
        const Bytes member = read_file(path);
        const std::optional<GzipMember> parsed = parse_gzip_member(member);
        ASSERT_TRUE(parsed) << path;
        expected.push_back({"gzip", file.size() + parsed->data_offset, parsed->data_length, "ok",
                            parsed->last_trailer.crc32});
        append(file, member);
        add_junk(expected.size());
    }
    for (const std::string& path : machine_files("/usr/share/java", ".jar", 65536, 1)) {
        const Bytes jar = read_file(path);
        for (const Expected& entry : zip_entries(jar, file.size())) expected.push_back(entry);
        append(file, jar);
        add_junk(expected.size());
    }
    for (const std::string& path : machine_files("/usr/share", ".png", 65536, 2)) {
        const Bytes png = read_file(path);
        for (const Expected& stream : png_streams(png, file.size())) expected.push_back(stream);
        append(file, png);
        add_junk(expected.size());
    }
    if (expected.empty()) GTEST_SKIP() << "no gzip, jar or PNG files on this machine";

    TempDir folder;
    const std::string path = folder.file("containers.bin");
    write_file(path, file);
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
        if (line.contains("parts") && line.at("parts") != "1") continue;
        const Bytes decoded = cut_and_decode(folder, path, line);
        if (expected[i].kind == "gzip" || expected[i].kind == "zip") {
            EXPECT_EQ(crc32(decoded), expected[i].crc);
        }
        EXPECT_EQ(read_file(folder.file("decoded/" + line.at("offset") + "." + line.at("kind"))), decoded);
    }
}

// A stream of the test writer with both kinds of Huffman-coded block, over data: dynamic
// first, as encoders begin a stream of this size.
Bytes raw_stream(const Bytes& data) {
    BitWriter writer;
    const std::size_t half = data.size() / 2;
    const std::vector<LzItem> first = literals({reinterpret_cast<const char*>(data.data()), half});
    const std::vector<LzItem> second =
        literals({reinterpret_cast<const char*>(data.data()) + half, data.size() - half});
    const BlockCodeLengths lengths = code_lengths_for(first);
    put_dynamic_block(writer, false, lengths.litlen, lengths.distance, first);
    put_fixed_block(writer, true, second);
    return writer.bytes;
}

struct CraftedCase {
    std::string name;
    Bytes file;
    bool raw;
    std::vector<Fields> lines;  // the fields each line must have, among others
};

Bytes crafted_data() {
    return generated_input(InputKind::text, 3000, 5);
}

std::vector<CraftedCase> crafted_cases() {
    const Bytes data = crafted_data();
    const Bytes stream = raw_stream(data);
    const Bytes noise = random_input(20000, 9);
    const Bytes member = gzip_member_bytes(stream, {crc32(data), static_cast<std::uint32_t>(data.size())});
    const std::string length = hex(stream.size());
    const std::string size = std::to_string(data.size());
    std::vector<CraftedCase> cases;

    Bytes flipped = member;
    flipped[flipped.size() - 5] ^= 0x40;
    cases.push_back({"gzip trailer byte flipped", flipped, false,
                     {{{"kind", "gzip"}, {"offset", "0000000A"}, {"length", length}, {"check", "bad"}}}});
    Bytes cut = noise;
    append(cut, std::span(member).first(member.size() - 30));
    cases.push_back({"gzip member cut off at the end", cut, false,
                     {{{"kind", "gzip"}, {"offset", hex(noise.size() + 10)},
                       {"length", hex(member.size() - 30 - 10)}, {"check", "fault"}}}});
    for (const ZipSizes sizes : {ZipSizes::in_header, ZipSizes::descriptor_with_signature,
                                 ZipSizes::descriptor_without_signature}) {
        Bytes zip = noise;
        append(zip, zip_entry_bytes("dir/a b%.txt", stream, data, sizes));
        append(zip, zip_entry_bytes("next", stream, data, ZipSizes::in_header));
        const std::uint64_t second = zip.size() - stream.size();
        cases.push_back({"zip entries, sizes " + std::to_string(static_cast<int>(sizes)), zip, false,
                         {{{"kind", "zip"}, {"offset", hex(noise.size() + 30 + 12)}, {"length", length},
                           {"d.size", size}, {"check", "ok"}, {"name", "dir/a%20b%25.txt"}},
                          {{"offset", hex(second)}, {"check", "ok"}, {"name", "next"}}}});
    }
    const Bytes wrapped = rfc1950_stream_bytes(stream, data);
    Bytes png = png_file_bytes(wrapped, 100);
    append(png, noise);
    cases.push_back({"png over several IDAT chunks", png, false,
                     {{{"kind", "png"}, {"offset", hex(8 + 25 + 8 + 2)}, {"length", length},
                       {"d.size", size}, {"check", "ok"}, {"parts", std::to_string((wrapped.size() + 99) / 100)}}}});
    Bytes wrapped_twice = wrapped;
    append(wrapped_twice, noise);
    append(wrapped_twice, wrapped);
    cases.push_back({"RFC 1950 streams at offset 0 and at the last byte", wrapped_twice, false,
                     {{{"kind", "rfc1950"}, {"offset", "00000002"}, {"length", length}, {"check", "ok"}},
                      {{"kind", "rfc1950"}, {"offset", hex(wrapped.size() + noise.size() + 2)}, {"check", "ok"}}}});
    // Damage: each damaged stream gets its line, and the intact member after it its own.
    const auto damaged_then_intact = [&](const std::string& name, Bytes file, std::vector<Fields> lines) {
        lines.push_back({{"kind", "gzip"}, {"offset", hex(file.size() + 10)}, {"length", length}, {"check", "ok"}});
        append(file, member);
        cases.push_back({name, file, false, lines});
    };
    damaged_then_intact("gzip member without its last byte", Bytes(member.begin(), member.end() - 1),
                        {{{"offset", "0000000A"}, {"length", length}, {"d.size", size}, {"check", "bad"}}});
    damaged_then_intact("gzip member cut in its first block, then a member and a PNG",
                        Bytes(member.begin(), member.begin() + 10 + stream.size() / 4), {{{"offset", "0000000A"}}});
    cases.back().lines.push_back({{"kind", "png"}, {"offset", hex(cases.back().file.size() + 43)}, {"check", "ok"}});
    append(cases.back().file, png);
    Bytes flipped_inside = member;
    flipped_inside[10 + stream.size() / 2] ^= 0x10;
    damaged_then_intact("gzip member with a flipped byte", flipped_inside,
                        {{{"offset", "0000000A"}, {"length", length}, {"check", "bad"}}});
    Bytes zip_damaged = zip_entry_bytes("a", stream, data, ZipSizes::in_header);
    zip_damaged[30 + 1] = 0x07;  // a final block of the reserved type
    append(zip_damaged, zip_entry_bytes("b", stream, data, ZipSizes::in_header));
    damaged_then_intact("zip entry that fails at once, then an intact one", zip_damaged,
                        {{{"kind", "zip"}, {"offset", hex(31)}, {"length", hex(1)}, {"d.size", "0"}, {"check", "fault"}},
                         {{"kind", "zip"}, {"offset", hex(zip_damaged.size() - stream.size())}, {"check", "ok"}}});
    Bytes header_crc = member;
    header_crc[3] = 0x02;  // FHCRC, then a CRC of the header that cannot match
    const std::uint32_t crc = crc32(std::span(header_crc).first(10)) & 0xFFFF;
    header_crc.insert(header_crc.begin() + 10, {static_cast<std::uint8_t>(~crc), static_cast<std::uint8_t>(~crc >> 8)});
    damaged_then_intact("gzip header with a wrong FHCRC", header_crc,
                        {{{"offset", "0000000C"}, {"length", length}, {"d.size", size}, {"check", "bad"}}});
    Bytes png_fails = png_file_bytes(wrapped, 100);
    png_fails[43] = 0x07;
    damaged_then_intact("PNG cut after its IHDR chunk", Bytes(png.begin(), png.begin() + 33),
                        {{{"kind", "png"}, {"offset", hex(33)}, {"length", hex(0)}, {"check", "fault"}}});
    damaged_then_intact("PNG whose image data fail at once", png_fails,
                        {{{"kind", "png"}, {"offset", hex(43)}, {"length", hex(1)}, {"check", "fault"}, {"parts", "1"}}});
    cases.push_back({"noise", noise, false, {}});
    cases.push_back({"noise, raw streams sought", noise, true, {}});
    Bytes raw = stream;
    append(raw, noise);
    append(raw, stream);
    cases.push_back({"raw streams between noise, at offset 0 and at the last byte", raw, true,
                     {{{"kind", "raw"}, {"offset", "00000000"}, {"length", length}, {"d.size", size},
                       {"check", "none"}},
                      {{"kind", "raw"}, {"offset", hex(stream.size() + noise.size())}, {"length", length},
                       {"d.size", size}}}});
    cases.push_back({"text, raw streams sought", generated_input(InputKind::text, 1 << 20, 3), true, {}});
    // Fixed-code blocks that decode soundly between noise; only the last is as an encoder
    // writes it: the others cost more than stored, pass over a repeat, or stop a match short.
    Bytes unrepeated = random_input(1500, 4);
    for (std::uint8_t& byte : unrepeated) byte %= 144;
    std::vector<LzItem> items = literals({reinterpret_cast<const char*>(unrepeated.data()), unrepeated.size()});
    std::vector<LzItem> repeated;
    for (int copy = 0; copy < 40; ++copy) repeated.insert(repeated.end(), items.begin(), items.begin() + 40);
    items.push_back(match(3, 100));
    std::vector<LzItem> short_match = items;
    short_match.push_back(literal(unrepeated[1500 + 3 - 100]));
    items.push_back(literal(static_cast<std::uint8_t>(unrepeated[1500 + 3 - 100] + 1)));
    Bytes nines = noise;
    nines.push_back(0xFB);
    nines.insert(nines.end(), 2000, 0xFF);
    nines.insert(nines.end(), 16, 0x00);
    cases.push_back({"fixed-code 9-bit literals, raw streams sought", nines, true, {}});
    // A run split into a match and a longer one, as an encoder that weighs each length's code
    // writes it; short matches in step with a longer repeat; stored text, which an encoder
    // codes, or stored noise before the block.
    std::vector<LzItem> split_run = items;
    split_run.insert(split_run.begin() + 1000, {match(38, 1), match(258, 1)});
    std::vector<LzItem> in_step(items.begin(), items.begin() + 300);
    for (int pair = 0; pair < 60; ++pair) in_step.insert(in_step.end(), {match(17, 4), match(3, 269)});
    const Bytes text = generated_input(InputKind::text, 4000, 6);
    // Copies from the stored bytes, so that no start after them makes a stream.
    std::vector<LzItem> after_stored(items.begin(), items.begin() + 150);
    after_stored.insert(after_stored.end(), 4, match(258, 3000));
    struct FixedCase { const std::vector<LzItem>* block; const Bytes* stored; bool line; };
    for (const FixedCase fixed : {FixedCase{&repeated, nullptr, false}, {&short_match, nullptr, false},
                                  {&items, nullptr, true}, {&split_run, nullptr, true}, {&in_step, nullptr, false},
                                  {&after_stored, &text, false}, {&after_stored, &noise, true}}) {
        BitWriter writer;
        if (fixed.stored != nullptr) put_stored_block(writer, false, *fixed.stored);
        put_fixed_block(writer, true, *fixed.block);
        Bytes file = noise;
        append(file, writer.bytes);
        append(file, noise);
        std::vector<Fields> lines;
        if (fixed.line) lines.push_back({{"offset", hex(noise.size())}, {"length", hex(writer.bytes.size())}});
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
        std::vector<std::string> arguments = {"--deflate", path, folder.file("out")};
        if (c.raw) arguments.insert(arguments.begin(), "--raw");
        const ProgramResult run = run_program(STREAMSCAN_PROGRAM, arguments);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.standard_error, "");
        const std::vector<Fields> lines = scan_lines(run.standard_output);
        ASSERT_EQ(lines.size(), c.lines.size()) << run.standard_output;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            for (const auto& [field, value] : c.lines[i])
                EXPECT_EQ(lines[i].contains(field) ? lines[i].at(field) : "(none)", value)
                    << field << " of line " << i + 1;
            const std::string check = lines[i].at("check");
            if (check == "ok" && !lines[i].contains("parts")) {
                EXPECT_EQ(cut_and_decode(folder, path, lines[i]), crafted_data());
            }
            // The folder holds what was decoded, marked when damaged, and the stream's own
            // bytes, which rawinflate decodes to the same, up to the fault.
            const std::string stem = folder.file("out/" + lines[i].at("offset") + "." + lines[i].at("kind"));
            const Bytes decoded = read_file(check == "ok" || check == "none" ? stem : stem + "." + check);
            EXPECT_EQ(std::to_string(decoded.size()), lines[i].at("d.size"));
            const ProgramResult again = run_program(RAWINFLATE_PROGRAM, {stem + ".deflate", folder.file("again")});
            EXPECT_EQ(again.exit_status == 0, check != "fault") << again.standard_error;
            Bytes inflated = read_file(folder.file("again"));
            if (check == "fault") inflated.resize(std::min(inflated.size(), decoded.size()));
            EXPECT_EQ(inflated, decoded);
        }
    }
}

TEST(Streamscan, FailuresEndWithStatus2AndOneLine) {
    TempDir folder;
    const std::string file = folder.file("wrapped");
    const Bytes data = crafted_data();
    write_file(file, rfc1950_stream_bytes(raw_stream(data), data));
    const std::string missing = folder.file("missing");
    // The shortest folder whose files may pass PATH_MAX: "/", 16 digits, ".rfc1950.deflate".
    const std::string long_folder = folder.path.string() + std::string(PATH_MAX - 33 - folder.path.string().size(), '/');
    struct Case {
        std::vector<std::string> arguments;
        ProgramStreams streams;
        std::string line;
    };
    const std::string usage = "streamscan: usage: " USAGE "\n";
    const std::vector<Case> cases = {
        {{}, {}, usage},
        {{file, folder.path.string(), "more"}, {}, usage},
        {{file, "--deflate"}, {}, usage},
        {{file, "--raws"}, {}, "streamscan: --raws: unknown option\n"},
        {{file, "-j"}, {}, usage},
        {{"-j0", file}, {}, "streamscan: 0: not a number of threads from 1 to 256\n"},
        {{"-j", "4x", file}, {}, "streamscan: 4x: not a number of threads from 1 to 256\n"},
        {{folder.path.string()}, {}, "streamscan: " + folder.path.string() + ": Is a directory\n"},
        {{missing}, {}, "streamscan: " + missing + ": No such file or directory\n"},
        {{"/dev/null"}, {}, "streamscan: /dev/null: cannot be positioned; scan a regular file or a block device\n"},
        {{file, file}, {}, "streamscan: " + file + ": Not a directory\n"},
        {{file, long_folder}, {}, "streamscan: " + long_folder + ": File name too long\n"},
        {{file}, {"", "/dev/full"}, "streamscan: standard output: No space left on device\n"},
    };
    for (const Case& c : cases) {
        const ProgramResult run = run_program(STREAMSCAN_PROGRAM, c.arguments, c.streams);
        EXPECT_EQ(run.exit_status, 2) << c.line;
        EXPECT_EQ(run.standard_error, c.line);
    }
    // A standard input that is a regular file can be positioned.
    const ProgramResult piped = run_program(STREAMSCAN_PROGRAM, {"-"}, {file, ""});
    EXPECT_EQ(piped.exit_status, 0) << piped.standard_error;
}

TEST(Streamscan, OptionsStandAnywhereBeforeTwoDashes) {
    TempDir folder;
    write_file(folder.file("--raw"), raw_stream(crafted_data()));
    const fs::path before = fs::current_path();
    fs::current_path(folder.path);  // so that an operand can be named like an option
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"./--raw", "--raw"}, "kind=raw offset=00000000 "},
        {{"--", "--raw"}, ""},  // scanned without --raw: no line
        {{"--help"}, "usage: " USAGE "\n"},
        {{"--version", "--raw"}, "streamscan (flatebits) " KIT_VERSION "\n"},
    };
    for (const auto& [arguments, begins] : cases) {
        const ProgramResult run = run_program(STREAMSCAN_PROGRAM, arguments);
        EXPECT_EQ(run.exit_status, 0) << arguments[0] << ": " << run.standard_error;
        EXPECT_TRUE(begins.empty() ? run.standard_output.empty() : run.standard_output.starts_with(begins))
            << run.standard_output;
    }
    fs::current_path(before);
}

TEST(Streamscan, FileThatStatesMoreThanItHoldsIsScannedToItsEnd) {
    const std::string path = "/sys/class/net/lo/uevent";  // states 4096 bytes, holds a few
    std::error_code error;
    const std::uintmax_t stated = fs::file_size(path, error);
    if (error || stated <= read_file(path).size()) GTEST_SKIP() << path << " states no more than it holds here";
    const ProgramResult run = run_program(STREAMSCAN_PROGRAM, {path});
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
}


// A gzip member of data in stored blocks, whose inside the scan jumps over once verified.
Bytes stored_member(const Bytes& data) {
    BitWriter writer;
    for (std::size_t at = 0; at < data.size(); at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
        put_stored_block(writer, at + n == data.size(), std::span(data).subspan(at, n));
    }
    return gzip_member_bytes(writer.bytes, {crc32(data), static_cast<std::uint32_t>(data.size())});
}

std::map<std::string, Bytes> folder_files(const std::string& folder) {
    std::map<std::string, Bytes> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = read_file(entry.path().string());
    return files;
}

// Threads scan the file in parts of SCAN_PART_SIZE bytes and print the lines as one thread
// would; each case is placed across the boundaries of a file of three parts.
TEST(Streamscan, ThreadsFindWhatOneThreadFindsWhereStreamsCrossPartBoundaries) {
    constexpr std::size_t PART = SCAN_PART_SIZE;
    struct BoundaryCase {
        std::string name;
        Bytes piece;
        std::size_t before;  // of its bytes before each boundary
        bool raw;
        std::size_t lines;
    };
    std::vector<BoundaryCase> cases;
    Bytes members;
    while (members.size() < 2 * PART + 65536) append(members, stored_member(random_input(700001, members.size())));
    cases.push_back({"members back to back, one across each boundary", members, PART, false, 13});
    const Bytes member = stored_member(random_input(100000, 3));
    cases.push_back({"a member whose header the boundary cuts", member, 5, false, 2});
    Bytes cut(member.begin(), member.begin() + 60000);
    append(cut, member);
    cases.push_back({"a member cut off across the boundary, then an intact one", cut, 30000, false, 4});
    // A member begun inside another after the boundary, its stored block across the outer
    // one's trailer and a third member: where the one-thread scan goes on past the outer
    // member, the part's scan was inside the inner one, and missed the third.
    const auto little_endian = [](std::uint32_t value) {
        return Bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    };
    Bytes filler = random_input(200, 5);
    append(filler, stored_member(random_input(300, 6)));
    const auto inner_length = static_cast<std::uint32_t>(8 + filler.size());
    Bytes outer_data = random_input(50000, 4);
    append(outer_data, Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 1});
    append(outer_data, little_endian(inner_length | (0xFFFF ^ inner_length) << 16));
    Bytes overlapping = stored_member(outer_data);
    Bytes inner_data(overlapping.end() - 8, overlapping.end());
    append(inner_data, filler);
    append(overlapping, filler);
    append(overlapping, little_endian(crc32(inner_data)));
    append(overlapping, little_endian(inner_length));
    cases.push_back({"a member begun inside another, ending past it", overlapping, 40000, false, 4});
    const Bytes raw = raw_stream(crafted_data());
    cases.push_back({"a raw stream across the boundary", raw, raw.size() / 2, true, 2});

    for (const BoundaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file(2 * PART + 65536, 0);
        for (const std::size_t boundary : {PART, 2 * PART}) {
            const std::size_t at = boundary - c.before;
            if (at + c.piece.size() > file.size()) file.resize(at + c.piece.size());
            std::copy(c.piece.begin(), c.piece.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
            if (c.piece.size() > PART) break;
        }
        TempDir folder;
        const std::string path = folder.file("parts.bin");
        write_file(path, file);
        std::string one_thread;
        for (const char* threads : {"1", "2", "3"}) {
            const std::string out = folder.file(std::string("out") + threads);
            std::vector<std::string> arguments = {"-j", threads, "--deflate", path, out};
            if (c.raw) arguments.insert(arguments.begin(), "--raw");
            const ProgramResult run = run_program(STREAMSCAN_PROGRAM, arguments);
            ASSERT_EQ(run.exit_status, 0) << run.standard_error;
            if (one_thread.empty()) {
                one_thread = run.standard_output;
                EXPECT_EQ(scan_lines(one_thread).size(), c.lines) << one_thread;
                continue;
            }
            EXPECT_EQ(run.standard_output, one_thread) << threads << " threads";
            EXPECT_TRUE(folder_files(out) == folder_files(folder.file("out1"))) << threads << " threads";
        }
    }
}

}  // namespace
