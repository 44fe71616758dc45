// tokdeflate <tokens> <output> [best|dynamic|fixed|stored][+split][+costs]: codes a token
// file as lztokens writes it as a raw DEFLATE stream (RFC 1951) and prints one statistics
// line per block.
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
constexpr const char* USAGES[] = {"tokdeflate <tokens> <output> [best|dynamic|fixed|stored]"};

// What may follow the coding's name in the mode, each after a "+".
constexpr const char* SPLIT_ADDITION = "split";
constexpr const char* COSTS_ADDITION = "costs";

// No options of its own, and --help or --version only as the one argument: any other command
// line is a token file, an output and perhaps a mode, whatever they look like.
constexpr CommandLineRules RULES = {PROGRAM, {}, OptionPlace::alone, 2, INT_MAX, USAGES};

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

// Reads the mode: a coding's name, then "+split" (blocks end where their costs add up
// least) and "+costs" (a costs line before each block's lines), in any order. Null when the
// name is not a coding's; refused_addition then stays null, else it names the bad addition.
const CodingName* read_mode(const char* mode, encode::CodingChoices& choices,
                            bool& refused_addition) {
    refused_addition = false;
    const char* const plus = std::strchr(mode, '+');
    const std::size_t name_size = plus == nullptr ? std::strlen(mode) : plus - mode;
    const CodingName* found = nullptr;
    for (const CodingName& entry : CODING_NAMES)
        if (std::strlen(entry.name) == name_size && std::strncmp(mode, entry.name, name_size) == 0)
            found = &entry;
    if (found == nullptr) return nullptr;
    choices.coding = found->coding;
    for (const char* addition = plus; addition != nullptr;) {
        const char* const next = std::strchr(addition + 1, '+');
        const std::size_t size = next == nullptr ? std::strlen(addition + 1) : next - addition - 1;
        if (size == std::strlen(SPLIT_ADDITION) &&
            std::strncmp(addition + 1, SPLIT_ADDITION, size) == 0)
            choices.split = encode::BlockSplit::by_cost;
        else if (size == std::strlen(COSTS_ADDITION) &&
                 std::strncmp(addition + 1, COSTS_ADDITION, size) == 0)
            choices.cost_lines = true;
        else
            refused_addition = true;
        addition = next;
    }
    return found;
}

}  // namespace

int main(int argc, char* argv[]) {
    const CommandLineWalk walk = walk_operands(argc, argv, RULES);
    if (walk.request != Request::run) return answer_request(walk, RULES, USAGES[0]);
    const char* const tokens_path = walk.operands[0];
    const char* const output_path = walk.operands[1];
    const char* const mode = walk.operands[2];
    const char* const tokens_name = input_file_name(tokens_path);
    const char* const output_name = output_file_name(output_path);

    // Refused before any file is opened, so a bad mode leaves the output untouched.
    encode::CodingChoices choices;
    if (mode != nullptr) {
        bool refused_addition = false;
        if (read_mode(mode, choices, refused_addition) == nullptr)
            return report_failure(PROGRAM, mode, "mode must be best, dynamic, fixed or stored");
        if (refused_addition)
            return report_failure(PROGRAM, mode, "a mode's additions must be +split or +costs");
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
