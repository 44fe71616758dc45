// lzparse [--lazy | --optimal] <input> <tokens>: writes an LZ77 parse of a file as the
// tokens lztokens writes, lazy or of least cost under the codes tokdeflate builds, and
// prints what each pass's tokens take.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "files/command_line.h"
#include "files/program_files.h"
#include "files/run_end.h"
#include "parse/parse_driver.h"

namespace {

using namespace files;

constexpr const char* PROGRAM = "lzparse";
constexpr const char* USAGES[] = {"lzparse [--lazy | --optimal] <input> <tokens>"};

enum Option : int { LAZY, OPTIMAL };

constexpr OptionEntry OPTIONS[] = {
    {"--lazy", OptionValue::none, nullptr, LAZY,
     "a match is taken unless the next byte starts a longer one"},
    {"--optimal", OptionValue::none, nullptr, OPTIMAL,
     "the path of least cost in bits, in passes (the default)"},
};

constexpr CommandLineRules RULES = {PROGRAM, OPTIONS, OptionPlace::anywhere, 2, 2, USAGES};

// Rounds up to whole bytes, so 9 bits count as 2 bytes.
std::uint64_t bytes_of(const std::uint64_t bits) { return (bits + 7) / 8; }

void print_summary(std::FILE* lines, const parse::ParseResult& result) {
    // Only the first result.passes entries of pass_bits were summed: the lazy mode leaves one, so
    // its line reads "pass 1 (lazy)"; every later pass is a cost pass.
    for (unsigned pass = 0; pass < result.passes; ++pass)
        std::fprintf(lines, "pass %u (%s): %" PRIu64 " bytes\n", pass + 1,
                     pass == 0 ? "lazy" : "cost", bytes_of(result.pass_bits[pass]));
    std::fprintf(lines, "kept: %" PRIu64 " bytes, %" PRIu64 " tokens, %" PRIu64 " input bytes\n",
                 bytes_of(result.kept_bits), result.token_count, result.input_size);
}

}  // namespace

int main(int argc, char* argv[]) {
    CommandLineWalk walk = start_walk(argc, argv);
    parse::ParseMode mode = parse::ParseMode::optimal;
    // Each option sets the mode outright, so the last one given decides: "--lazy --optimal" parses
    // optimally.
    for (FoundOption option; next_option(walk, RULES, option);)
        mode = option.id == LAZY ? parse::ParseMode::lazy : parse::ParseMode::optimal;
    // Any request other than a run is answered here, before a file is opened.
    if (walk.request != Request::run) return answer_request(walk, RULES, USAGES[0]);
    const char* const input_path = walk.operands[0];
    const char* const output_path = walk.operands[1];

    std::FILE* const input = open_input_reported(PROGRAM, input_path);
    if (input == nullptr) return EXIT_FAILURE_LINE;
    std::FILE* const output = open_output_reported(PROGRAM, output_path, input);
    if (output == nullptr) return EXIT_FAILURE_LINE;

    // parse_file leaves output open for the caller, so end_run takes it; input is closed here
    // because nothing reads it after the parse.
    const parse::ParseResult result = parse::parse_file(input, output, mode);
    std::fclose(input);
    // The summary is printed only after a finished parse, never after a failed read or write.
    if (result.outcome == parse::ParseOutcome::finished)
        print_summary(lines_stream(output), result);
    // At most one of the two errors is nonzero, because each is taken from result.error only under
    // its own outcome.
    const int write_error = result.outcome == parse::ParseOutcome::write_failed ? result.error : 0;
    const int read_error = result.outcome == parse::ParseOutcome::read_failed ? result.error : 0;
    return end_run(PROGRAM, {output, output_file_name(output_path), write_error},
                   input_file_name(input_path), read_error);
}
