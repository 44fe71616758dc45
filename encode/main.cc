// tokdeflate [--gzip | --rfc1950] [--split bound|cost] [--costs] <tokens> <output>
// [best|dynamic|fixed|stored]: codes a token file as lztokens writes it as a raw DEFLATE
// stream (RFC 1951), or one in a gzip member or an RFC 1950 stream, its blocks cut every
// 16,384 tokens or where their costs add up least, and prints one statistics line per block.
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "encode/coder_driver.h"
#include "encode/token_reader.h"
#include "files/command_line.h"
#include "files/program_files.h"
#include "files/run_end.h"

namespace {

using namespace files;

constexpr int EXIT_INVALID_TOKEN = 1;

constexpr const char* PROGRAM = "tokdeflate";
constexpr const char* USAGES[] = {
    "tokdeflate [--gzip | --rfc1950] [--split bound|cost] [--costs] <tokens> <output> "
    "[best|dynamic|fixed|stored]"};

enum Option : int { GZIP, RFC1950, SPLIT, COSTS };

constexpr OptionEntry OPTIONS[] = {
    {"--gzip", OptionValue::none, nullptr, GZIP, "write the stream as a gzip member"},
    {"--rfc1950", OptionValue::none, nullptr, RFC1950, "write the stream as an RFC 1950 stream"},
    {"--split", OptionValue::next, "bound|cost", SPLIT,
     "blocks of 16,384 tokens (bound) or where their costs add up least"},
    {"--costs", OptionValue::none, nullptr, COSTS,
     "before each block's lines, its three codings' costs"},
};

// Its options only before the token file, --help or --version only as the one argument: the
// rest of a command line is a token file, an output and perhaps a mode, whatever they look
// like, as before it had options.
constexpr CommandLineRules RULES = {PROGRAM, OPTIONS, OptionPlace::leading, 2, INT_MAX, USAGES};

struct CodingName {
    const char* name;
    encode::BlockCoding coding;
};

constexpr CodingName CODING_NAMES[] = {
    {"best", encode::BlockCoding::best},
    {"dynamic", encode::BlockCoding::dynamic},
    {"fixed", encode::BlockCoding::fixed},
    {"stored", encode::BlockCoding::stored},
};

}  // namespace

int main(int argc, char* argv[]) {
    CommandLineWalk walk = start_walk(argc, argv);
    // The last of --gzip and --rfc1950 holds, and the last --split.
    encode::CodingChoices choices;
    for (FoundOption option; next_option(walk, RULES, option);) {
        switch (static_cast<Option>(option.id)) {
        case GZIP:
            choices.container = encode::OutputContainer::gzip;
            break;
        case RFC1950:
            choices.container = encode::OutputContainer::rfc1950;
            break;
        case SPLIT:
            if (std::strcmp(option.value, "cost") == 0)
                choices.split = encode::BlockSplit::by_cost;
            else if (std::strcmp(option.value, "bound") == 0)
                choices.split = encode::BlockSplit::every_bound;
            else
                refuse_value(walk, option.value, "a split must be bound or cost");
            break;
        case COSTS:
            choices.cost_lines = true;
            break;
        }
    }
    if (walk.request != Request::run) return answer_request(walk, RULES, USAGES[0]);
    const char* const tokens_path = walk.operands[0];
    const char* const output_path = walk.operands[1];
    const char* const mode = walk.operands[2];
    const char* const tokens_name = input_file_name(tokens_path);
    const char* const output_name = output_file_name(output_path);

    // Refused before any file is opened, so a bad mode leaves the output untouched.
    if (mode != nullptr) {
        const CodingName* found = nullptr;
        for (const CodingName& entry : CODING_NAMES)
            if (std::strcmp(mode, entry.name) == 0) found = &entry;
        if (found == nullptr)
            return report_failure(PROGRAM, mode, "mode must be best, dynamic, fixed or stored");
        choices.coding = found->coding;
    }

    std::FILE* const input = open_input_reported(PROGRAM, tokens_path);
    if (input == nullptr) return EXIT_FAILURE_LINE;
    std::FILE* const output = open_output_reported(PROGRAM, output_path, input);
    if (output == nullptr) return EXIT_FAILURE_LINE;

    const encode::CodeFileResult result =
        encode::code_token_file(input, output, lines_stream(output), choices);
    const int write_error =
        result.outcome == encode::CodeFileOutcome::write_failed ? result.error : 0;
    const int read_error =
        result.outcome == encode::CodeFileOutcome::read_failed ? result.error : 0;
    const int status =
        end_run(PROGRAM, {output, output_name, write_error}, tokens_name, read_error);
    if (status != 0) return status;

    if (result.outcome == encode::CodeFileOutcome::invalid_token) {
        char what[128];
        std::fprintf(stderr, "%s: %s: token %" PRIu64 ": %s\n", PROGRAM, tokens_name,
                     result.fault.index, encode::token_fault_text(result.fault, what, sizeof what));
        return EXIT_INVALID_TOKEN;
    }
    return EXIT_SUCCESS;
}
