// The checks every lztokens test shares, so that each test states only its inputs.
#include "tests/tokenize/lztokens_checks.h"

#include <algorithm>
#include <regex>
#include <sstream>

#include "tests/support/generated_inputs.h"
#include "tests/support/reference_parse.h"

using namespace test_support;

namespace {

struct Refill {
    long first_block;
    long last_block;
    long bytes_read;
};

// What the driver's refills print for a regular file of size bytes: full reads while the
// data lasts, one short read (possibly of 0 bytes), then the refill that finds the end.
std::vector<Refill> refills_for(std::uint64_t size) {
    // For a regular file of size bytes, gives the refills in the order they are traced. Worked
    // example: 65,536 bytes gives {1,0,65536}, then {0,0,0} for the read that returns nothing,
    // then {0,1,0}. 100 bytes gives {1,0,100}, then {1,1,0}. 0 bytes gives {1,0,0}, then {1,1,0}.
    std::vector<Refill> refills;
    long first_block = 1;
    for (std::uint64_t left = size;;) {
        const std::uint64_t read = std::min(left, READ_SIZE);
        refills.push_back({first_block, 0, static_cast<long>(read)});
        left -= read;
        if (read < READ_SIZE) break;
        // Only the first read carries first_block 1. A file shorter than one read ends the loop
        // before this line, so its end line keeps the 1.
        first_block = 0;
    }
    // The end refill always reads 0 bytes and repeats the first_block of the last read.
    refills.push_back({first_block, 1, 0});
    return refills;
}

}  // namespace

// The input and output paths come first and the extra arguments follow them. run.stream stays
// empty when the program leaves no output file, so a failed run still returns its exit status and
// output for ran_cleanly to report.
TokenRun run_lztokens_on_file(const std::string& input_path,
                              const std::vector<std::string>& arguments) {
    TempDir folder;
    std::vector<std::string> words = {input_path, folder.file("tokens")};
    words.insert(words.end(), arguments.begin(), arguments.end());
    TokenRun run{run_program(LZTOKENS_PROGRAM, words), {}};
    if (std::filesystem::exists(folder.file("tokens")))
        run.stream = read_file(folder.file("tokens"));
    return run;
}

// The input goes into a folder of its own, and run_lztokens_on_file makes a second folder for the
// output.
TokenRun run_lztokens(const Bytes& input, const std::vector<std::string>& arguments) {
    TempDir folder;
    write_file(folder.file("input"), input);
    return run_lztokens_on_file(folder.file("input"), arguments);
}

TokenRun run_lztokens_at_level(const Bytes& input, int level) {
    return run_lztokens(input, {std::to_string(level)});
}

testing::AssertionResult parse_trace(const std::string& standard_output,
                                     std::vector<TraceLine>& lines) {
    // regex_match must cover the whole line, so extra text or a lower-case address fails. The
    // regex is static, so it is built only once across all calls.
    static const std::regex TRACE_LINE("(-?[0-9]+) (-?[0-9]+) (-?[0-9]+) ([0-9A-F]{8}) (-?[0-9]+)");
    lines.clear();
    // std::getline would accept a last line that has no newline, so this check is made first.
    // Empty output passes and yields no lines.
    if (!standard_output.empty() && standard_output.back() != '\n')
        return testing::AssertionFailure() << "standard output does not end with a newline";
    std::istringstream text(standard_output);
    for (std::string line; std::getline(text, line);) {
        std::smatch values;
        if (!std::regex_match(line, values, TRACE_LINE))
            return testing::AssertionFailure() << "not a trace line: \"" << line << "\"";
        lines.push_back({std::stol(values[1]), std::stol(values[2]), std::stol(values[3]),
                         values[4], std::stol(values[5])});
    }
    return testing::AssertionSuccess();
}

// The checks run in a fixed order: exit status, then standard error, then the trace. A failure
// reports the first of these that is wrong.
testing::AssertionResult ran_cleanly(const TokenRun& run, std::uint64_t input_size) {
    if (run.result.exit_status != 0)
        return testing::AssertionFailure() << "exit status " << run.result.exit_status
                                           << ", standard error: " << run.result.standard_error;
    if (!run.result.standard_error.empty())
        return testing::AssertionFailure() << "standard error: " << run.result.standard_error;
    std::vector<TraceLine> lines;
    if (const testing::AssertionResult parsed = parse_trace(run.result.standard_output, lines);
        !parsed)
        return parsed;
    const std::vector<Refill> refills = refills_for(input_size);
    if (lines.size() != refills.size())
        return testing::AssertionFailure() << lines.size() << " trace lines for " << input_size
                                           << " bytes, expected " << refills.size() << ":\n"
                                           << run.result.standard_output;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const TraceLine& line = lines[index];
        const Refill& refill = refills[index];
        // Every line must match its refill, carry CARRY_SIZE, and show the same address as the
        // first line, so the traced address may not change between refills.
        if (line.first_block != refill.first_block || line.last_block != refill.last_block ||
            line.bytes_read != refill.bytes_read || line.carry_size != CARRY_SIZE ||
            line.address != lines[0].address)
            return testing::AssertionFailure()
                   << "trace line " << index + 1 << " for " << input_size << " bytes should be "
                   << refill.first_block << " " << refill.last_block << " " << refill.bytes_read
                   << " " << lines[0].address << " " << CARRY_SIZE << ":\n"
                   << run.result.standard_output;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult is_reference_parse(const Bytes& stream, const Bytes& input, int level) {
    const Replay replay = replay_tokens(stream);
    if (!replay.error.empty())
        return testing::AssertionFailure() << "the stream does not replay: " << replay.error;
    // The bytes are compared before the tokens, so a stream that replays to the wrong bytes is
    // reported by byte offset and not by token.
    if (replay.bytes != input) {
        // When one side is a prefix of the other, the offset reported is the length of the shorter
        // side.
        const auto first_difference = std::ranges::mismatch(replay.bytes, input);
        return testing::AssertionFailure()
               << "the stream replays to " << replay.bytes.size() << " bytes, not the "
               << input.size() << " of the input; they differ first at byte "
               << (first_difference.in1 - replay.bytes.begin());
    }
    const std::string difference = first_token_difference(stream, reference_parse(input, level));
    if (!difference.empty())
        return testing::AssertionFailure() << "at level " << level << ", " << difference;
    return testing::AssertionSuccess();
}

// Copies are applied in list order, so one copy may read bytes planted by an earlier one. Each
// copy needs position ≥ distance and position + length ≤ size. The copy goes forward byte by byte,
// so a distance below the length repeats the latest bytes.
Bytes random_with_copies(std::size_t size, std::uint64_t seed,
                         const std::vector<PlantedCopy>& copies) {
    Bytes input = random_input(size, seed);
    for (const PlantedCopy& copy : copies) {
        for (std::uint64_t index = 0; index < copy.length; ++index)
            input[copy.position + index] = input[copy.position - copy.distance + index];
        const std::uint64_t after = copy.position + copy.length;
        // The byte after the copy is made the complement of the byte after its source, so a match
        // can be no longer than length. Example: {65205, 32505, 20} sets byte 65225 to ~byte
        // 32720. Nothing is set when the copy ends the input.
        if (after < input.size())
            input[after] = static_cast<std::uint8_t>(~input[after - copy.distance]);
    }
    return input;
}

// upper_bound finds the first token that starts after position, and the token before it covers
// position. This relies on replay.tokens being in position order.
std::string token_covering(const Replay& replay, std::uint64_t position) {
    const auto after = std::ranges::upper_bound(
        replay.tokens, position, {}, [](const ReplayedToken& token) { return token.position; });
    if (after == replay.tokens.begin() || position >= replay.bytes.size()) return "no token";
    const ReplayedToken& token = *(after - 1);
    return describe_token(token) + " from " + std::to_string(token.position);
}
