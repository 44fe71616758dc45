// One walk over a command line, led by the program's table of options, and the answers to
// the requests every program answers alike.
#include "files/command_line.h"

#include <cstdio>
#include <cstring>

#include "files/program_files.h"
#include "files/run_end.h"

namespace files {

namespace {

// The two options every program answers; their ids are the requests they make.
constexpr OptionEntry COMMON_OPTIONS[] = {
    {"--help", OptionValue::none, nullptr, static_cast<int>(Request::help), "print this and exit"},
    {"--version", OptionValue::none, nullptr, static_cast<int>(Request::version),
     "print the version and exit"},
};

enum class Match { none, found, value_missing };

// Whether argument names an option of the table; found gets its id and value.
Match find_option(CommandLineWalk& walk, std::span<const OptionEntry> options, const char* argument,
                  FoundOption& found) {
    for (const OptionEntry& option : options) {
        const std::size_t length = std::strlen(option.name);
        const bool attached = option.value == OptionValue::attached_or_next;
        const bool named = attached ? std::strncmp(argument, option.name, length) == 0
                                    : std::strcmp(argument, option.name) == 0;
        if (!named) continue;
        found = {option.id, nullptr};
        if (option.value == OptionValue::none) return Match::found;
        if (attached && argument[length] != '\0') {
            found.value = argument + length;
            return Match::found;
        }
        if (walk.next == walk.count) return Match::value_missing;
        found.value = walk.arguments[walk.next++];
        return Match::found;
    }
    return Match::none;
}

int shown_length(const OptionEntry& option) {
    const std::size_t length = std::strlen(option.name);
    if (option.value_name == nullptr) return static_cast<int>(length);
    return static_cast<int>(length + 1 + std::strlen(option.value_name));
}

// "  -j <n>         scan with n threads": the texts start in one column, width after the names'.
void print_option_line(const OptionEntry& option, int width) {
    const int gap = width - shown_length(option);
    if (option.value_name != nullptr)
        std::printf("  %s %s%*s%s\n", option.name, option.value_name, gap, "", option.meaning);
    else
        std::printf("  %s%*s%s\n", option.name, gap, "", option.meaning);
}

void print_help(const CommandLineRules& rules) {
    const char* lead = "usage: ";
    for (const char* const usage : rules.usages) {
        std::printf("%s%s\n", lead, usage);
        lead = "       ";
    }
    // A program without options of its own lists none, not even these two.
    if (rules.options.empty()) return;
    int width = 0;
    for (const OptionEntry& option : rules.options)
        if (shown_length(option) > width) width = shown_length(option);
    for (const OptionEntry& option : COMMON_OPTIONS)
        if (shown_length(option) > width) width = shown_length(option);
    // Two spaces between the longest name and its text.
    width += 2;
    for (const OptionEntry& option : rules.options)
        print_option_line(option, width);
    for (const OptionEntry& option : COMMON_OPTIONS)
        print_option_line(option, width);
}

}  // namespace

bool next_option(CommandLineWalk& walk, const CommandLineRules& rules, FoundOption& found) {
    if (walk.request != Request::run) return false;
    while (walk.next < walk.count) {
        const char* const argument = walk.arguments[walk.next++];
        const bool anywhere = rules.place == OptionPlace::anywhere;
        const bool dashed = argument[0] == '-' && argument[1] != '\0';
        const bool alone = walk.count == 2;
        const bool leading =
            rules.place == OptionPlace::leading && dashed && walk.operand_count == 0;
        const bool may_be_option = anywhere ? !walk.options_ended && dashed : alone || leading;
        if (may_be_option && anywhere && std::strcmp(argument, "--") == 0) {
            walk.options_ended = true;
            continue;
        }
        const Match match =
            may_be_option ? find_option(walk, rules.options, argument, found) : Match::none;
        if (match == Match::found) return true;
        if (match == Match::value_missing) {
            walk.request = Request::usage_failure;
            return false;
        }
        if (may_be_option && (anywhere || alone) &&
            find_option(walk, COMMON_OPTIONS, argument, found) == Match::found) {
            walk.request = static_cast<Request>(found.id);
            return false;
        }
        // Past a "--", without a dash, or beside others where options stand alone: an operand.
        if (!may_be_option || !anywhere) {
            if (walk.operand_count < MOST_OPERANDS_KEPT)
                walk.operands[walk.operand_count] = argument;
            ++walk.operand_count;
            continue;
        }
        walk.request = Request::unknown_option;
        walk.refused = argument;
        return false;
    }
    if (walk.operand_count < rules.fewest_operands || walk.operand_count > rules.most_operands)
        walk.request = Request::usage_failure;
    return false;
}

CommandLineWalk walk_operands(int argc, char** argv, const CommandLineRules& rules) {
    CommandLineWalk walk = start_walk(argc, argv);
    // With no option to stop at, one step walks to the end.
    FoundOption none{};
    next_option(walk, rules, none);
    return walk;
}

void refuse_value(CommandLineWalk& walk, const char* value, const char* why) {
    walk.request = Request::bad_value;
    walk.refused = value;
    walk.refusal = why;
}

int answer_request(const CommandLineWalk& walk, const CommandLineRules& rules, const char* usage) {
    switch (walk.request) {
    case Request::unknown_option:
        return report_failure(rules.program, walk.refused, "unknown option");
    case Request::bad_value:
        return report_failure(rules.program, walk.refused, walk.refusal);
    case Request::usage_failure:
        return report_failure(rules.program, "usage", usage);
    case Request::help:
        print_help(rules);
        break;
    case Request::run:
        return 0;
    case Request::version:
        std::printf("%s (flatebits) %s\n", rules.program, kit_version());
        break;
    }
    if (const int error = finish_standard_output(); error != 0)
        return report_failure(rules.program, "standard output", std::strerror(error));
    return 0;
}

}  // namespace files
