// Walking a command line whose options may stand anywhere, and the two requests every such
// program answers alike.
#include "files/command_line.h"

#include <cstdio>
#include <cstring>

#include "files/program_files.h"

namespace files {

ArgumentKind next_argument(ArgumentScan& scan, const char*& argument) {
    while (scan.next < scan.count) {
        argument = scan.arguments[scan.next++];
        if (scan.options_ended || argument[0] != '-' || argument[1] == '\0') return ArgumentKind::operand;
        if (std::strcmp(argument, "--") != 0) return ArgumentKind::option;
        scan.options_ended = true;
    }
    return ArgumentKind::end;
}

const char* option_value(ArgumentScan& scan) {
    return scan.next < scan.count ? scan.arguments[scan.next++] : nullptr;
}

int print_help_or_version(const char* program, bool help_asked, std::initializer_list<const char*> usages,
                          const char* options) {
    if (help_asked) {
        const char* lead = "usage: ";
        for (const char* const usage : usages) {
            std::printf("%s%s\n", lead, usage);
            lead = "       ";
        }
        std::fputs(options, stdout);
    } else {
        std::printf("%s (flatebits) %s\n", program, kit_version());
    }
    if (const int error = finish_standard_output(); error != 0) {
        std::fprintf(stderr, "%s: standard output: %s\n", program, std::strerror(error));
        return 2;
    }
    return 0;
}

}  // namespace files
