// streamscan --recover: each damaged stream's recovery beside its decoded file, as rawrecover
// writes it from the line's container offset, and none for an intact stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "container/checksums.h"
#include "tests/scan/streamscan_checks.h"
#include "tests/support/container_writer.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/gzip_member.h"
#include "tests/support/program_runner.h"

using namespace test_support;
using namespace scan_checks;

namespace {

namespace fs = std::filesystem;

// Zeros over count bytes from the middle of the first stream_size bytes of the stream that
// starts at stream_start in bytes.
void zero_middle(Bytes& bytes, std::size_t stream_start, std::size_t stream_size,
                 std::size_t count) {
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(stream_start + stream_size / 2), count,
                0);
}

TEST(StreamscanRecover, DamagedStreamsGetWhatRawrecoverWritesAndIntactOnesNothing) {
    TempDir folder;
    const Bytes data = crafted_data();
    const Bytes stream = raw_stream(data);
    const Bytes noise = random_input(3000, 4);
    const Bytes member = gzip_member_bytes(
        stream, {container::crc32(data), static_cast<std::uint32_t>(data.size())});
    // An intact member, a zip entry with a byte changed in its stream, a raw stream, and a
    // member with a zeroed run in its first block, which noise follows: no other stream's
    // bytes for a pick-up to land in.
    Bytes input = member;
    append(input, noise);
    std::size_t at = input.size();
    append(input, zip_entry_bytes("entry", stream, data, ZipSizes::in_header));
    input[at + 30 + 5 + stream.size() / 3] ^= 0x5A;
    append(input, noise);
    append(input, stream);
    append(input, noise);
    at = input.size();
    append(input, member);
    zero_middle(input, at + 10, stream.size() / 2, 96);
    append(input, noise);
    const std::string path = folder.file("input");
    write_file(path, input);

    const std::string out = folder.file("out");
    const ProgramResult scan =
        run_program(STREAMSCAN_PROGRAM, {"--raw", "--recover", path, out, "-j", "2"});
    ASSERT_EQ(scan.exit_status, 0) << scan.standard_error;
    std::vector<std::string> damaged;
    std::set<std::string> kinds;
    for (const Fields& line : scan_lines(scan.standard_output)) {
        const bool bad = line.at("check") == "bad" || line.at("check") == "fault";
        const std::string stem = out + "/" + line.at("offset") + "." + line.at("kind") +
                                 (bad ? "." + line.at("check") : "");
        ASSERT_TRUE(fs::exists(stem)) << stem;
        EXPECT_EQ(fs::exists(stem + ".recovered"), bad) << stem;
        EXPECT_EQ(fs::exists(stem + ".map"), bad) << stem;
        kinds.insert(line.at("kind"));
        if (!bad) continue;
        damaged.push_back(stem);
        const ProgramResult recovery = run_program(
            RAWRECOVER_PROGRAM,
            {"--at", line.at("at"), "--map", folder.file("map"), path, folder.file("recovered")});
        EXPECT_LE(recovery.exit_status, 1) << recovery.standard_error;
        EXPECT_EQ(read_file(stem + ".recovered"), read_file(folder.file("recovered"))) << stem;
        EXPECT_EQ(read_file(stem + ".map"), read_file(folder.file("map"))) << stem;
    }
    ASSERT_EQ(damaged.size(), 2u) << scan.standard_output;
    EXPECT_EQ(kinds, (std::set<std::string>{"gzip", "zip", "raw"})) << scan.standard_output;

    // A recovery that cannot be written ends the run with its line, naming the file.
    const std::string blocked = damaged.back() + ".recovered";
    fs::remove(blocked);
    fs::create_directory(blocked);
    const ProgramResult failed = run_program(STREAMSCAN_PROGRAM, {"--raw", "--recover", path, out});
    EXPECT_EQ(failed.exit_status, 2);
    EXPECT_EQ(failed.standard_error, "streamscan: " + blocked + ": Is a directory\n");
}

}  // namespace
