// The command lines of the programs that take options: one table of a program's options, one
// walk over its arguments, and the answers to --help, --version and a command line refused.
#pragma once

#include <cstdint>
#include <span>

namespace files {

// How an option takes its value: none; the next argument ("--at 1F"); or the rest of the
// argument, else the next one ("-j4", "-j 4").
enum class OptionValue : std::uint8_t { none, next, attached_or_next };

// One option of a program. id is the program's own number for it, which its main switches on.
struct OptionEntry {
    const char* name;  // as typed: "--raw", "-j"
    OptionValue value;
    const char* value_name;  // the value in the help ("<n>"); null for none
    int id;
    const char* meaning;  // the help line's text
};

// Where options may stand: anywhere, before, between or after the operands, up to a "--"
// after which every argument is an operand; or alone, as the only argument, any other
// argument being an operand, "-" and "--" included; or leading: the program's own options
// also before the first operand, where an argument that is none of them is the first operand
// (so a command line that worked before a program had options works as it did).
enum class OptionPlace : std::uint8_t { anywhere, alone, leading };

// A program's command line: its name, its options (--help and --version, which every program
// answers, not among them), where they stand, how many operands it takes, and its usage lines.
struct CommandLineRules {
    const char* program;
    std::span<const OptionEntry> options;
    OptionPlace place;
    int fewest_operands;
    int most_operands;
    std::span<const char* const> usages;
};

// What the command line asks for. Help, version, an unknown option, a missing value and a
// refused value each decide at once, whichever comes first.
enum class Request : std::uint8_t { run, help, version, usage_failure, unknown_option, bad_value };

inline constexpr int MOST_OPERANDS_KEPT = 3;

// A walk over the arguments, and what it has found.
struct CommandLineWalk {
    int count;
    char** arguments;
    int next;  // the index of the next argument; arguments[0] is the program's name
    bool options_ended;
    Request request;
    const char* refused;  // the unknown option, or the refused value
    const char* refusal;  // why the value is refused
    // The operands in order; "-" stands for a standard stream. operand_count counts all, also
    // those past the ones kept.
    const char* operands[MOST_OPERANDS_KEPT];
    int operand_count;
};

inline CommandLineWalk start_walk(int argc, char** argv) {
    return CommandLineWalk{argc, argv, 1, false, Request::run, nullptr, nullptr, {}, 0};
}

// An option of the table that the command line gives, and its value (null for none).
struct FoundOption {
    int id;
    const char* value;
};

// Walks to the next option of the rules' table, keeping the operands on the way. False at the
// end of the command line, then with Request::usage_failure when the operands are too few or
// too many, and false at once when the request is decided.
bool next_option(CommandLineWalk& walk, const CommandLineRules& rules, FoundOption& found);

// The whole walk of a command line whose rules list no options of the program's own.
CommandLineWalk walk_operands(int argc, char** argv, const CommandLineRules& rules);

// Refuses the value of the option in hand, for the reason why: the walk ends there with
// Request::bad_value.
void refuse_value(CommandLineWalk& walk, const char* value, const char* why);

// Answers a request other than Request::run. For --help, on standard output, the usage lines,
// "usage: " before the first, and one line for each option; for --version "<program>
// (flatebits) <version>"; 0, or 2 after a failure line when standard output fails. For a
// refused command line, one failure line on standard error ("<program>: usage: <usage>" for
// a usage failure) and 2.
int answer_request(const CommandLineWalk& walk, const CommandLineRules& rules, const char* usage);

}  // namespace files
