// streamscan's command line as a user meets it: the failures of its files and options, a file
// that states more than it holds, threads that find what one thread finds, and the files of
// --recover.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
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

TEST(Streamscan, FailuresEndWithStatus2AndOneLine) {
    TempDir folder;
    const std::string file = folder.file("wrapped");
    const Bytes data = crafted_data();
    write_file(file, rfc1950_stream_bytes(raw_stream(data), data));
    const std::string missing = folder.file("missing");
    const std::string fifo = folder.file("fifo");  // no writer: refused, not waited on
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The shortest folder whose files may pass PATH_MAX: "/", 16 digits,
    // ".rfc1950.fault.recovered".
    const std::string long_folder =
        folder.path.string() + std::string(PATH_MAX - 41 - folder.path.string().size(), '/');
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
        {{file, "--recover"}, {}, usage},
        {{file, "--raws"}, {}, "streamscan: --raws: unknown option\n"},
        {{file, "-j"}, {}, usage},
        {{"-j0", file}, {}, "streamscan: 0: not a number of threads from 1 to 256\n"},
        {{"-j", "4x", file}, {}, "streamscan: 4x: not a number of threads from 1 to 256\n"},
        {{folder.path.string()}, {}, "streamscan: " + folder.path.string() + ": Is a directory\n"},
        {{missing}, {}, "streamscan: " + missing + ": No such file or directory\n"},
        {{missing + "\n%"}, {}, "streamscan: " + missing + "%0A%25: No such file or directory\n"},
        {{fifo},
         {},
         "streamscan: " + fifo + ": cannot be positioned; scan a regular file or a device\n"},
        {{"--offset", "1g", file}, {}, "streamscan: 1g: not a number in hexadecimal\n"},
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
        EXPECT_TRUE(begins.empty() ? run.standard_output.empty()
                                   : run.standard_output.starts_with(begins))
            << run.standard_output;
    }
    fs::current_path(before);
}

TEST(Streamscan, FileThatStatesMoreThanItHoldsIsScannedToItsEnd) {
    const std::string path = "/sys/class/net/lo/uevent";  // states 4096 bytes, holds a few
    std::error_code error;
    const std::uintmax_t stated = fs::file_size(path, error);
    if (error || stated <= read_file(path).size())
        GTEST_SKIP() << path << " states no more than it holds here";
    const ProgramResult run = run_program(STREAMSCAN_PROGRAM, {path});
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
}

// A file of /proc states 0 bytes and is read to its end: streamscan's own environment, which
// holds a stream with no zero byte.
TEST(Streamscan, FileThatStatesNoBytesIsReadToItsEnd) {
    const Bytes data(257, 'A');
    BitWriter writer;
    put_stored_block(writer, true, data);
    const Bytes stream = rfc1950_stream_bytes(writer.bytes, data);
    ASSERT_EQ(std::count(stream.begin(), stream.end(), 0), 0);
    setenv("STREAMSCAN_TEST_STREAM", std::string(stream.begin(), stream.end()).c_str(), 1);
    const ProgramResult run = run_program(STREAMSCAN_PROGRAM, {"/proc/self/environ"});
    unsetenv("STREAMSCAN_TEST_STREAM");
    const std::vector<Fields> lines = scan_lines(run.standard_output);
    ASSERT_EQ(lines.size(), 1u) << run.standard_output << run.standard_error;
    EXPECT_EQ(lines[0].at("kind") + lines[0].at("check"), "rfc1950ok");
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

// A PNG file cut after its IHDR gets a fault line with no decoded bytes, and its file in the
// folder is empty: the bytes of the member decoded before it are its own file's alone.
TEST(Streamscan, FileOfAPngWithoutImageDataHoldsNoOtherStreamsBytes) {
    const Bytes data = random_input(5000, 8);
    Bytes file = stored_member(data);
    const std::size_t png_offset = file.size();
    const Bytes png =
        png_file_bytes(rfc1950_stream_bytes(raw_stream(crafted_data()), crafted_data()), 64);
    file.insert(file.end(), png.begin(), png.begin() + PNG_HEAD_SIZE);
    TempDir folder;
    write_file(folder.file("in"), file);
    const ProgramResult run =
        run_program(STREAMSCAN_PROGRAM, {"-j", "1", folder.file("in"), folder.file("out")});
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    const std::vector<Fields> lines = scan_lines(run.standard_output);
    ASSERT_EQ(lines.size(), 2u) << run.standard_output;
    EXPECT_EQ(lines[1].at("kind"), "png");
    EXPECT_GE(std::stoull(lines[1].at("offset"), nullptr, 16), png_offset);
    const std::map<std::string, Bytes> files = folder_files(folder.file("out"));
    const std::string png_name = lines[1].at("offset") + ".png.fault";
    ASSERT_EQ(files.count(png_name), 1u) << run.standard_output;
    EXPECT_TRUE(files.at(png_name).empty());
    EXPECT_EQ(files.at("0000000A.gzip"), data);
}

// A decoded file that cannot be written (the file size limit stands in for a full disk) ends
// the run with one line, and leaves no file without a line; nor does a signal, on threads.
TEST(Streamscan, FullFolderAndStopSignalsLeaveOnlyFilesOfLines) {
    TempDir folder;
    const std::string path = folder.file("in");
    Bytes input;
    while (input.size() < 3 * SCAN_PART_SIZE)
        append(input, stored_member(random_input(1 << 20, input.size())));
    write_file(path, input);
    const std::string out = folder.file("out");
    // The limit and SIGXFSZ ignored pass to the child, whose write then fails with EFBIG.
    rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    const rlimit small{64 << 10, unlimited.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto size_signal = std::signal(SIGXFSZ, SIG_IGN);
    const ProgramResult full = run_program(STREAMSCAN_PROGRAM, {"-j", "1", path, out});
    std::signal(SIGXFSZ, size_signal);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    EXPECT_EQ(full.exit_status, 2);
    EXPECT_EQ(full.standard_error, "streamscan: " + out + ": File too large\n");
    EXPECT_TRUE(full.standard_output.empty() && folder_files(out).empty()) << full.standard_output;
#if defined(__i386__)
    // 32-bit x86 runs here only under qemu-i386, which aborts this static program with
    // EDEADLK from a thread's join once a signal stops the scan; every other build runs it.
    GTEST_SKIP() << "stop signals on threads under qemu-i386";
#endif
    for (const int number : {SIGINT, SIGTERM}) {
        fs::remove_all(out);
        const std::string lines = folder.file("lines");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, lines.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> words =
            program_command(STREAMSCAN_PROGRAM, {"-j", "2", path, out});
        std::vector<char*> arguments;
        for (std::string& word : words)
            arguments.push_back(word.data());
        arguments.push_back(nullptr);
        // A test run in a script's background inherits SIGINT ignored, which streamscan keeps.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, number);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t child = 0;
        ASSERT_EQ(
            posix_spawnp(&child, arguments[0], &actions, &attributes, arguments.data(), environ),
            0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // Signalled once a part's folder stands, while the scan runs.
        const auto part_folder = [&] {
            std::error_code error;
            for (const fs::directory_entry& entry : fs::directory_iterator(out, error))
                if (entry.path().filename().string().starts_with(".streamscan-")) return true;
            return false;
        };
        while (!part_folder() && waitpid(child, nullptr, WNOHANG) == 0)
            usleep(200);
        kill(child, number);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << status;
        std::set<std::string> named;
        const Bytes printed = read_file(lines);
        for (const Fields& line : scan_lines(std::string(printed.begin(), printed.end())))
            named.insert(line.at("offset") + "." + line.at("kind"));
        for (const auto& [name, bytes] : folder_files(out))
            EXPECT_EQ(named.count(name), 1u) << name << " after signal " << number;
    }
}

// An IDAT chunk whose length a changed byte made larger, past the file or inside it, its
// stream intact, hides no stream after the image.
TEST(Streamscan, ImageDataLengthMadeLargerHidesNoLaterStream) {
    TempDir folder;
    const Bytes data = crafted_data();
    for (const std::size_t byte : {0, 1}) {  // of the IDAT length, high byte first
        Bytes input = png_file_bytes(rfc1950_stream_bytes(raw_stream(data), data), 1 << 20);
        input[PNG_HEAD_SIZE + byte] = 1;
        append(input, stored_member(random_input(5000, 2)));
        append(input, random_input(80000, 3));
        write_file(folder.file("in"), input);
        const ProgramResult run = run_program(STREAMSCAN_PROGRAM, {folder.file("in")});
        const std::vector<Fields> lines = scan_lines(run.standard_output);
        ASSERT_EQ(lines.size(), 2u) << byte << ": " << run.standard_output;
        EXPECT_EQ(lines[0].at("kind") + lines[0].at("check"), "pngok");
        EXPECT_EQ(lines[1].at("kind"), "gzip");
    }
}

// Ranges cut anywhere, a stream across a cut decoded by the range it starts in, give together
// the lines of the whole scan; a character device, whose size is not known, is scanned too.
TEST(Streamscan, RangesJoinedGiveTheWholeScansLines) {
    TempDir folder;
    Bytes input = random_input(70000, 1);
    for (std::size_t i = 0; i < 40; ++i) {
        // The tenth holds a member of its own, which the whole scan jumps over.
        Bytes data = random_input(20000 + 15013 * (i % 7), i);
        if (i == 10) append(data, stored_member(random_input(9000, 99)));
        append(input, stored_member(data));
        if (i % 5 == 2) input[input.size() - 9000] ^= 1;  // a damaged one, scanned inside
        append(input, random_input(3000 * (i % 3), i + 100));
    }
    const std::string path = folder.file("in");
    write_file(path, input);
    const ProgramResult whole = run_program(STREAMSCAN_PROGRAM, {"-j", "1", path});
    ASSERT_EQ(whole.exit_status, 0) << whole.standard_error;
    ASSERT_EQ(scan_lines(whole.standard_output).size(), 40u);
    for (const std::size_t length : {std::size_t{4096}, std::size_t{65537}, input.size() / 3}) {
        std::string joined;
        for (std::size_t offset = 0; offset < input.size(); offset += length) {
            char range[2][24];
            std::snprintf(range[0], sizeof range[0], "%zX", offset);
            std::snprintf(range[1], sizeof range[1], "%zx", length);
            const ProgramResult run =
                run_program(STREAMSCAN_PROGRAM, {"--offset", range[0], "--length", range[1], path});
            ASSERT_EQ(run.exit_status, 0) << run.standard_error;
            joined += run.standard_output;
        }
        EXPECT_EQ(joined, whole.standard_output) << "ranges of " << length;
    }
    const ProgramResult device =
        run_program(STREAMSCAN_PROGRAM, {"--offset", "10", "--length", "100000", "/dev/zero"});
    EXPECT_EQ(device.exit_status, 0) << device.standard_error;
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
    while (members.size() < 2 * PART + 65536)
        append(members, stored_member(random_input(700001, members.size())));
    cases.push_back({"members back to back, one across each boundary", members, PART, false, 13});
    const Bytes member = stored_member(random_input(100000, 3));
    cases.push_back({"a member whose header the boundary cuts", member, 5, false, 2});
    Bytes cut(member.begin(), member.begin() + 60000);
    append(cut, member);
    cases.push_back(
        {"a member cut off across the boundary, then an intact one", cut, 30000, false, 4});
    // A member begun inside another after the boundary, its stored block across the outer
    // one's trailer and a third member: where the one-thread scan goes on past the outer
    // member, the part's scan was inside the inner one, and missed the third.
    const auto little_endian = [](std::uint32_t value) {
        return Bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value >> 16),
                     static_cast<std::uint8_t>(value >> 24)};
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
    cases.push_back(
        {"a member begun inside another, ending past it", overlapping, 40000, false, 4});
    const Bytes raw = raw_stream(crafted_data());
    cases.push_back({"a raw stream across the boundary", raw, raw.size() / 2, true, 2});

    for (const BoundaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file(2 * PART + 65536, 0);
        for (const std::size_t boundary : {PART, 2 * PART}) {
            const std::size_t at = boundary - c.before;
            if (at + c.piece.size() > file.size()) file.resize(at + c.piece.size());
            std::copy(c.piece.begin(), c.piece.end(),
                      file.begin() + static_cast<std::ptrdiff_t>(at));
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
            EXPECT_TRUE(folder_files(out) == folder_files(folder.file("out1")))
                << threads << " threads";
        }
    }
}

// Each damaged stream's recovery, beside its decoded file, is rawrecover's from the line's at=;
// an intact one gets none.
TEST(Streamscan, RecoverWritesWhatRawrecoverWritesForEachDamagedStreamAlone) {
    TempDir folder;
    const Bytes data = crafted_data();
    const Bytes stream = raw_stream(data);
    const Bytes noise = random_input(3000, 4);
    const Bytes member = gzip_member_bytes(stream, {crc32(data), std::uint32_t(data.size())});
    // An intact member; a zip entry with a byte changed; a raw stream; a member with zeros in
    // its first block, noise after it, so that no other stream's bytes follow for a pick-up.
    Bytes input = member;
    append(input, noise);
    append(input, zip_entry_bytes("e", stream, data, ZipSizes::in_header));
    input[input.size() - stream.size() / 2] ^= 0x5A;
    for (const Bytes& part : {noise, stream, noise, member, noise})
        append(input, part);
    const std::size_t zeros_end = noise.size() + 8 + stream.size() - stream.size() / 4;
    std::fill_n(input.end() - static_cast<std::ptrdiff_t>(zeros_end), 96, 0);
    const std::string path = folder.file("input");
    write_file(path, input);
    const std::string out = folder.file("out");
    const ProgramResult scan = run_program(STREAMSCAN_PROGRAM, {"--raw", "--recover", path, out});
    ASSERT_EQ(scan.exit_status, 0) << scan.standard_error;
    std::vector<std::string> damaged;
    for (const Fields& line : scan_lines(scan.standard_output)) {
        const bool bad = line.at("check") == "bad" || line.at("check") == "fault";
        const std::string stem = out + "/" + line.at("offset") + "." + line.at("kind") +
                                 (bad ? "." + line.at("check") : "");
        EXPECT_EQ(fs::exists(stem + ".recovered") + fs::exists(stem + ".map"), bad ? 2 : 0) << stem;
        if (!bad) continue;
        damaged.push_back(line.at("kind"));
        const ProgramResult recovery =
            run_program(RAWRECOVER_PROGRAM, {"--at", line.at("at"), "--repair", "--map",
                                             folder.file("map"), path, folder.file("recovered")});
        EXPECT_LE(recovery.exit_status, 1) << recovery.standard_error;
        EXPECT_TRUE(read_file(stem + ".recovered") == read_file(folder.file("recovered"))) << stem;
        EXPECT_TRUE(read_file(stem + ".map") == read_file(folder.file("map"))) << stem;
        // A recovery that cannot be written ends the run with its line, naming the file.
        fs::remove(stem + ".recovered");
        fs::create_directory(stem + ".recovered");
        const ProgramResult failed = run_program(STREAMSCAN_PROGRAM, {"--recover", path, out});
        EXPECT_EQ(failed.standard_error, "streamscan: " + stem + ".recovered: Is a directory\n");
        EXPECT_EQ(failed.exit_status, 2);
        fs::remove(stem + ".recovered");
    }
    EXPECT_EQ(damaged, (std::vector<std::string>{"zip", "gzip"})) << scan.standard_output;
}

}  // namespace
