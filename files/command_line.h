// The command lines of the programs that take options: options may stand before, between or
// after the operands, up to a "--" after which every argument is an operand; a lone "-" is
// one too, a standard stream.
#pragma once

#include <initializer_list>

namespace files {

struct ArgumentScan {
    int count;
    char** arguments;
    int next;  // the index of the next argument; arguments[0] is the program's name
    bool options_ended;
};

inline ArgumentScan scan_arguments(int argc, char** argv) { return ArgumentScan{argc, argv, 1, false}; }

enum class ArgumentKind { operand, option, end };

// The next argument, in argument, and what it is. A "--" ends the options and is not returned.
ArgumentKind next_argument(ArgumentScan& scan, const char*& argument);

// The value that follows an option that takes one, or null when the command line ends there.
const char* option_value(ArgumentScan& scan);

// On standard output: for --help the usage lines, "usage: " before the first, and the
// options' lines; for --version "<program> (flatebits) <version>". Returns 0, or 2 after one
// line on standard error when standard output fails.
int print_help_or_version(const char* program, bool help_asked, std::initializer_list<const char*> usages,
                          const char* options);

}  // namespace files
