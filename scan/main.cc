// streamscan [--raw] [--deflate] <input> [<folder>]: finds every DEFLATE stream inside a file
// (gzip members, RFC 1950 streams, zip entries, PNG image data and, with --raw, raw streams),
// with its exact extent and whether it is intact; one line per stream on standard output.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "program_files.h"
#include "scan_input.h"
#include "stream_scan.h"

namespace {

using namespace files;
using namespace scan;

constexpr int EXIT_FAILURE_LINE = 2;

constexpr const char* USAGE = "streamscan [--raw] [--deflate] <input> [<folder>]";

enum class Request { scan, help, version, usage_failure, unknown_option };

struct CommandLine {
    Request request;
    FinderOptions options;  // its folder the second operand, or null
    const char* input;      // the first operand
    const char* unknown;    // the refused option, for unknown_option
};

// Options may stand before, between or after the operands, up to a "--" after which every
// argument is an operand; a lone "-" is one too, standard input. The first unknown option,
// --help or --version decides at once.
CommandLine read_command_line(int argc, char** argv) {
    CommandLine line{Request::scan, {false, nullptr, false}, nullptr, nullptr};
    const char* operands[2] = {nullptr, nullptr};
    int operand_count = 0;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* const argument = argv[i];
        if (options_ended || argument[0] != '-' || argument[1] == '\0') {
            if (operand_count < 2) operands[operand_count] = argument;
            ++operand_count;
        } else if (std::strcmp(argument, "--") == 0) {
            options_ended = true;
        } else if (std::strcmp(argument, "--raw") == 0) {
            line.options.raw = true;
        } else if (std::strcmp(argument, "--deflate") == 0) {
            line.options.deflate = true;
        } else if (std::strcmp(argument, "--help") == 0) {
            line.request = Request::help;
            return line;
        } else if (std::strcmp(argument, "--version") == 0) {
            line.request = Request::version;
            return line;
        } else {
            line.request = Request::unknown_option;
            line.unknown = argument;
            return line;
        }
    }
    // The DEFLATE bytes have nowhere to go without a folder.
    if (operand_count < 1 || operand_count > 2 || (line.options.deflate && operand_count < 2))
        line.request = Request::usage_failure;
    line.input = operands[0];
    line.options.folder = operands[1];
    return line;
}

int fail(const char* subject, const char* what) {
    std::fprintf(stderr, "streamscan: %s: %s\n", subject, what);
    return EXIT_FAILURE_LINE;
}

// The folder for decoded streams, made if it is missing. 0, or the error number.
int make_folder(const char* folder) {
    if (mkdir(folder, 0777) == 0) return 0;
    if (errno != EEXIST) return errno;
    struct stat status {};
    if (stat(folder, &status) != 0) return errno;
    return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = read_command_line(argc, argv);
    if (line.request == Request::unknown_option) return fail(line.unknown, "unknown option");
    if (line.request == Request::usage_failure) return fail("usage", USAGE);
    if (line.request == Request::help || line.request == Request::version) {
        if (line.request == Request::help)
            std::printf("usage: %s\n"
                        "  --raw      also try raw streams, which no container marks\n"
                        "  --deflate  also write each stream's DEFLATE bytes into the folder\n"
                        "  --help     print this and exit\n"
                        "  --version  print the version and exit\n",
                        USAGE);
        else
            std::printf("streamscan (flatebits) %s\n", kit_version());
        if (const int error = finish_standard_output(); error != 0)
            return fail("standard output", std::strerror(error));
        return 0;
    }
    const FinderOptions& options = line.options;
    const char* const input_name = input_file_name(line.input);

    std::FILE* const file = open_input_file(line.input);
    if (file == nullptr) return fail(input_name, std::strerror(errno));
    // Opened like a file, but reads fail; said plainly before the positioning is tried.
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode))
        return fail(input_name, std::strerror(EISDIR));
    static ScanInput input;
    if (!start_scan_input(input, file))
        return fail(input_name, "cannot be positioned; scan a regular file or a block device");
    if (options.folder != nullptr) {
        if (!decoded_paths_fit(options.folder)) return fail(options.folder, std::strerror(ENAMETOOLONG));
        if (const int error = make_folder(options.folder); error != 0)
            return fail(options.folder, std::strerror(error));
    }

    const ScanFailure failure = scan_file(input, options, stdout);
    if (failure.read_error != 0) return fail(input_name, std::strerror(failure.read_error));
    if (failure.output_error != 0) return fail(options.folder, std::strerror(failure.output_error));
    if (const int error = finish_standard_output(); error != 0)
        return fail("standard output", std::strerror(error));
    return 0;
}
