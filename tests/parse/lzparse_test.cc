// lzparse's tokens on edge inputs, in both modes: tokdeflate codes them, rawinflate gives the
// data back, the window's far end is reached, and the cost-based parse is never the larger.
#include <gtest/gtest.h>

#include <string>

#include "parse/parse_state.h"
#include "tests/encode/tokdeflate_checks.h"
#include "tests/support/generated_inputs.h"

namespace {

struct EdgeInput {
    std::string name;
    Bytes data;
    bool reaches_far_end;  // a repeat lies exactly WINDOW bytes back
};

// far is WINDOW random bytes followed by its own first 600, so byte WINDOW repeats byte 0 and a
// match can lie exactly WINDOW back; each input has its own seed.
std::vector<EdgeInput> edge_inputs() {
    Bytes far = random_input(parse::WINDOW, 21);
    far.insert(far.end(), far.begin(), far.begin() + 600);
    return {
        {"empty", {}, false},
        {"one byte", {0x41}, false},
        {"zeros", Bytes(300'000, 0), false},
        {"repeat at the window's far end", far, true},
        {"noise", random_input(70'000, 22), false},
        // Longer than a segment, so the second one parses against carried history.
        {"text", generated_input(InputKind::text, parse::SEGMENT + 50'000, 23), false},
    };
}

struct Parsed {
    Bytes tokens;
    std::string lines;
};

// Parses data in a fresh folder and returns the token file with the printed summary; a nonzero
// status is recorded, yet the result is still returned.
Parsed lzparse_of(const Bytes& data, const std::string& mode) {
    TempDir folder;
    write_file(folder.file("data"), data);
    const ProgramResult run =
        run_program(LZPARSE_PROGRAM, {mode, folder.file("data"), folder.file("tokens")});
    EXPECT_EQ(run.exit_status, 0) << mode << ": " << run.standard_error;
    return {read_file(folder.file("tokens")), run.standard_output};
}

// Takes 4-byte token records whose first field is a little-endian 16-bit distance; only that field
// is compared, and an incomplete trailing record is skipped.
bool has_distance(const Bytes& tokens, const unsigned distance) {
    for (std::size_t i = 0; i + 4 <= tokens.size(); i += 4)
        if ((tokens[i] | tokens[i + 1] << 8) == static_cast<int>(distance)) return true;
    return false;
}

TEST(LzparseRoundTrip, EdgeInputsComeBackAndTheCostParseIsNeverLarger) {
    for (const EdgeInput& input : edge_inputs()) {
        std::size_t lazy_size = 0;
        // --lazy runs first, so lazy_size holds its stream size before --optimal is compared with
        // it.
        for (const std::string mode : {"--lazy", "--optimal"}) {
            const std::string where = input.name + ", " + mode;
            const Parsed parsed = lzparse_of(input.data, mode);
            // The summary's last line counts every input byte.
            EXPECT_NE(
                parsed.lines.find(", " + std::to_string(input.data.size()) + " input bytes\n"),
                std::string::npos)
                << where << ": " << parsed.lines;
            // Only the cost-based mode may report a second pass.
            EXPECT_EQ(parsed.lines.find("pass 2 (cost)") != std::string::npos, mode == "--optimal")
                << where << ": " << parsed.lines;
            if (input.reaches_far_end) {
                EXPECT_TRUE(has_distance(parsed.tokens, parse::WINDOW)) << where;
            }
            // Each token file is coded with both split choices and must inflate back to the input;
            // only the "bound" stream's size compares the two parses.
            for (const std::string split : {"bound", "cost"}) {
                const CodedRun run = code_and_decode(parsed.tokens, "best", {"--split", split});
                EXPECT_EQ(run.coder.exit_status, 0) << where << ": " << run.coder.standard_error;
                EXPECT_TRUE(run.decoded == input.data) << where << ", split by " << split;
                if (split != "bound") continue;
                if (mode == "--lazy")
                    lazy_size = run.stream.size();
                else
                    EXPECT_LE(run.stream.size(), lazy_size) << where;
            }
        }
    }
}

// Each refusal must give status 2 and exactly its one error line: a missing tokens argument gives
// the usage, an unknown option is named, and a tokens path equal to the input path is refused.
TEST(LzparseCommandLine, RefusalsAreStatusTwoWithOneLine) {
    TempDir folder;
    write_file(folder.file("data"), {1, 2, 3});
    const std::string usage = "lzparse: usage: lzparse [--lazy | --optimal] <input> <tokens>\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> refusals = {
        {{folder.file("data")}, usage},
        {{"--fast", folder.file("data"), folder.file("out")}, "lzparse: --fast: unknown option\n"},
        {{folder.file("data"), folder.file("data")},
         "lzparse: " + folder.file("data") + ": is the input file\n"},
    };
    for (const auto& [arguments, line] : refusals) {
        const ProgramResult result = run_program(LZPARSE_PROGRAM, arguments);
        EXPECT_EQ(result.exit_status, 2) << line;
        EXPECT_EQ(result.standard_error, line);
    }
}

}  // namespace
