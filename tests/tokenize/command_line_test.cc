// What a user of lztokens sees besides the tokens: the trace lines, the exit statuses, the
// one-line messages, and how the level argument is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/support/failing_read.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/reference_parse.h"
#include "tests/tokenize/lztokens_checks.h"

using namespace test_support;

namespace {

// Sorted so the comparison does not depend on the order the directory lists its entries.
std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// Each expected line is first_block, last_block, bytes read, the address and 33029. In these cases
// reads continue until one returns fewer than 65,536 bytes and a final line with last_block 1
// follows. first_block stays 1 until a full block has been read, so 100,000 bytes give 65,536,
// then 34,464, then the final line.
TEST(LztokensCommandLine, PrintsOneTraceLinePerRefillAndNothingElse) {
    struct TraceCase {
        std::size_t size;
        std::vector<std::array<long, 3>> refills;  // first_block, last_block, bytes read
    };
    const std::vector<TraceCase> cases = {
        {0, {{1, 0, 0}, {1, 1, 0}}},
        {65'535, {{1, 0, 65'535}, {1, 1, 0}}},
        {65'536, {{1, 0, 65'536}, {0, 0, 0}, {0, 1, 0}}},
        {100'000, {{1, 0, 65'536}, {0, 0, 34'464}, {0, 1, 0}}},
        {131'072, {{1, 0, 65'536}, {0, 0, 65'536}, {0, 0, 0}, {0, 1, 0}}},
    };
    for (const TraceCase& trace : cases) {
        const TokenRun run = run_lztokens(random_input(trace.size, 1), {});
        EXPECT_EQ(run.result.exit_status, 0) << trace.size << " bytes";
        EXPECT_EQ(run.result.standard_error, "") << trace.size << " bytes";
        std::vector<TraceLine> lines;
        EXPECT_TRUE(parse_trace(run.result.standard_output, lines)) << trace.size << " bytes";
        // With no parsed line there is no address to build the expected text from, and lines[0]
        // would be out of range.
        if (lines.empty()) continue;
        // The address is whatever the first line says; every line must repeat it.
        std::string expected;
        for (const std::array<long, 3>& refill : trace.refills)
            expected += std::to_string(refill[0]) + " " + std::to_string(refill[1]) + " " +
                        std::to_string(refill[2]) + " " + lines[0].address + " 33029\n";
        EXPECT_EQ(run.result.standard_output, expected) << trace.size << " bytes";
    }
}

TEST(LztokensCommandLine, FewerThanTwoFilesIsStatusTwoAndCreatesNothing) {
    TempDir folder;
    write_file(folder.file("input"), bytes_of("abcabcabc"));
    // No arguments at all, then only the input file.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{folder.file("input")}}) {
        const ProgramResult result = run_program(LZTOKENS_PROGRAM, arguments);
        EXPECT_EQ(result.exit_status, 2) << arguments.size() << " arguments";
        EXPECT_EQ(result.standard_output, "");
        EXPECT_EQ(result.standard_error, "");
    }
    // The folder still holds only the input, so no output file was created.
    EXPECT_EQ(files_in(folder.path), std::vector<std::string>{"input"});
}

TEST(LztokensCommandLine, MissingInputIsStatusTwoAndLeavesTheOutputAlone) {
    TempDir folder;
    write_file(folder.file("existing"), bytes_of("earlier contents"));
    // Runs once with an output that already exists and once with one that does not.
    for (const std::string output : {"existing", "new"}) {
        const ProgramResult result =
            run_program(LZTOKENS_PROGRAM, {folder.file("missing"), folder.file(output)});
        EXPECT_EQ(result.exit_status, 2) << output;
        EXPECT_EQ(result.standard_output, "");
        EXPECT_EQ(result.standard_error, "");
    }
    EXPECT_EQ(read_file(folder.file("existing")), bytes_of("earlier contents"));
    // The existing file keeps its contents and "new" was never created.
    EXPECT_EQ(files_in(folder.path), std::vector<std::string>{"existing"});
}

TEST(LztokensCommandLine, OutputThatCannotBeCreatedIsStatusTwoAndSilent) {
    TempDir folder;
    write_file(folder.file("input"), bytes_of("abcabcabc"));
    const ProgramResult result =
        run_program(LZTOKENS_PROGRAM, {folder.file("input"), folder.file("no-such-folder/tokens")});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "");
}

TEST(LztokensCommandLine, LevelOutsideZeroToNineIsRefusedBeforeTheOutputIsTouched) {
    TempDir folder;
    write_file(folder.file("input"), bytes_of("abcabcabc"));
    write_file(folder.file("existing"), bytes_of("earlier contents"));
    // "-7x" reads as -7, so it is refused too. The message quotes each argument as it was written.
    for (const std::string level : {"-1", "10", "99", "-7x"}) {
        for (const std::string output : {"existing", "new"}) {
            const ProgramResult result =
                run_program(LZTOKENS_PROGRAM, {folder.file("input"), folder.file(output), level});
            EXPECT_EQ(result.exit_status, 2) << level;
            EXPECT_EQ(result.standard_output, "") << level;
            EXPECT_EQ(result.standard_error,
                      "lztokens: " + level + ": level must be from 0 to 9\n");
        }
    }
    EXPECT_EQ(read_file(folder.file("existing")), bytes_of("earlier contents"));
    // Neither output was changed or created by any refused level.
    EXPECT_EQ(files_in(folder.path), (std::vector<std::string>{"existing", "input"}));
}

// Text with a long run of one byte: every level parses it differently, so a stream tells the
// level that made it.
Bytes level_telling_input() {
    // 30,000 bytes of generated text followed by 1,000 bytes of 'x'.
    Bytes bytes = generated_input(InputKind::text, 30'000, 5);
    bytes.insert(bytes.end(), 1'000, 'x');
    return bytes;
}

TEST(LztokensCommandLine, ReadsTheLevelAsAtoiDoes) {
    struct LevelArguments {
        std::vector<std::string> arguments;
        int level;
    };
    const std::vector<LevelArguments> cases = {
        {{}, 3},              // no level argument
        {{"abc"}, 0},         // no digits
        {{"3x"}, 3},          // digits up to the first other character
        {{" 7"}, 7},          // leading white space
        {{"+8"}, 8},          // a sign
        {{"09"}, 9},          // a leading zero
        {{"5", "extra"}, 5},  // a fourth argument changes nothing
    };
    const Bytes input = level_telling_input();
    std::vector<Bytes> expected;
    // Every pair of levels must give different streams; only then does matching a stream show
    // which level ran.
    for (int level = LOWEST_LEVEL; level <= HIGHEST_LEVEL; ++level) {
        expected.push_back(reference_parse(input, level));
        for (int earlier = LOWEST_LEVEL; earlier < level; ++earlier)
            ASSERT_TRUE(expected[earlier] != expected[level])
                << "levels " << earlier << " and " << level << " give the same stream";
    }
    for (const LevelArguments& the_case : cases) {
        std::string name = "arguments";
        for (const std::string& argument : the_case.arguments)
            name += " \"" + argument + "\"";
        const TokenRun run = run_lztokens(input, the_case.arguments);
        EXPECT_TRUE(ran_cleanly(run, input.size())) << name;
        // Compares against the reference stream for the level the argument should have produced.
        EXPECT_EQ(first_token_difference(run.stream, expected[the_case.level]), "") << name;
    }
}

TEST(LztokensCommandLine, ReadErrorIsStatusTwoWithOneLine) {
    TempDir folder;
    // A folder as input makes the read fail with EISDIR. Standard output must still parse as trace
    // lines.
    std::filesystem::create_directory(folder.file("folder"));
    const ProgramResult result =
        run_program(LZTOKENS_PROGRAM, {folder.file("folder"), folder.file("tokens")});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.standard_error,
              "lztokens: " + folder.file("folder") + ": " + std::strerror(EISDIR) + "\n");
    std::vector<TraceLine> lines;
    EXPECT_TRUE(parse_trace(result.standard_output, lines));
}

TEST(LztokensCommandLine, WriteErrorIsStatusTwoWithOneLine) {
    // A few tokens fail only at the final flush; 100,000 bytes fill the token buffer first.
    for (const std::size_t size : {10, 100'000}) {
        TempDir folder;
        write_file(folder.file("input"), random_input(size, 2));
        const ProgramResult result =
            run_program(LZTOKENS_PROGRAM, {folder.file("input"), "/dev/full"});
        EXPECT_EQ(result.exit_status, 2) << size << " bytes";
        EXPECT_EQ(result.standard_error,
                  std::string("lztokens: /dev/full: ") + std::strerror(ENOSPC) + "\n")
            << size << " bytes";
        std::vector<TraceLine> lines;
        EXPECT_TRUE(parse_trace(result.standard_output, lines)) << size << " bytes";
    }
}

TEST(LztokensCommandLine, ReadErrorKeepsTheTokensMadeBeforeIt) {
    // Failing reads cannot be arranged under an emulator, so the test is skipped there.
    if (!can_fail_reads()) GTEST_SKIP() << "no read errors can be made under an emulator";
    // The read after two full blocks fails; every byte handed over by then, all but the 261
    // held back, has its token, and most of them still wait in the token buffer.
    constexpr std::size_t READ_BEFORE_ERROR = 2 * 65'536;
    const Bytes input = random_input(200'000, 4);
    const Bytes whole = reference_parse(input, 3);
    TempDir folder;
    write_file(folder.file("input"), input);
    const ProgramResult result =
        run_with_failing_read(LZTOKENS_PROGRAM, {folder.file("input"), folder.file("tokens")},
                              folder.file("input"), READ_BEFORE_ERROR);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.standard_error,
              "lztokens: " + folder.file("input") + ": " + std::strerror(EISDIR) + "\n");
    std::vector<TraceLine> lines;
    EXPECT_TRUE(parse_trace(result.standard_output, lines));
    // One line for each of the two reads that succeeded.
    EXPECT_EQ(lines.size(), 2u) << "the failed read prints no line";

    const Bytes stream = read_file(folder.file("tokens"));
    // What was written must be a prefix of the reference stream for the whole input, compared
    // token by token.
    ASSERT_LE(stream.size(), whole.size());
    const auto kept = static_cast<std::ptrdiff_t>(stream.size());
    const Bytes whole_prefix(whole.begin(), whole.begin() + kept);
    EXPECT_EQ(first_token_difference(stream, whole_prefix), "");
    // At least 131,072 − 261 = 130,811 input bytes must be rebuilt from the kept tokens.
    EXPECT_GE(replay_tokens(stream).bytes.size(), READ_BEFORE_ERROR - 261)
        << stream.size() / TOKEN_SIZE << " tokens kept";
}

}  // namespace
