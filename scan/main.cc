// streamscan [-j <n>] [--json] [--progress] [--raw] [--deflate] <input> [<folder>]: finds
// every DEFLATE stream inside a file (gzip members, RFC 1950 streams, zip entries, PNG image
// data and, with --raw, raw streams), with its exact extent and whether it is intact; one
// line per stream on standard output.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/command_line.h"
#include "files/program_files.h"
#include "scan/decoded_files.h"
#include "scan/file_scan.h"
#include "scan/progress_line.h"
#include "scan/scan_input.h"

namespace {

using namespace files;
using namespace scan;

constexpr int EXIT_FAILURE_LINE = 2;

constexpr const char* USAGE =
    "streamscan [-j <n>] [--json] [--progress | --no-progress] [--raw] [--deflate] <input> [<folder>]";

// More threads than this gain nothing on any machine the kit runs on, and each takes memory.
constexpr unsigned THREADS_MOST = 256;

enum class Request { scan, help, version, usage_failure, unknown_option, bad_threads };
enum class Progress { when_terminal, on, off };

struct CommandLine {
    Request request;
    ScanSettings settings;  // its folder the second operand, or null; threads 0 for the default
    Progress progress;
    const char* input;      // the first operand
    const char* refused;    // the unknown option, or the -j value that is no number of threads
};

// The threads a -j value asks for, or 0 when it is not a whole number from 1 to THREADS_MOST.
unsigned thread_count(const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long n = text[0] >= '0' && text[0] <= '9' ? std::strtoul(text, &end, 10) : 0;
    return end != nullptr && *end == '\0' && errno == 0 && n <= THREADS_MOST ? static_cast<unsigned>(n) : 0;
}

// The processors this process may run on.
unsigned processors_available() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

// The first unknown option, --help or --version decides at once.
CommandLine read_command_line(int argc, char** argv) {
    CommandLine line{Request::scan, {{false, nullptr, false}, 0, LineFormat::text}, Progress::when_terminal,
                     nullptr, nullptr};
    const char* operands[2] = {nullptr, nullptr};
    int operand_count = 0;
    ArgumentScan scan = scan_arguments(argc, argv);
    const char* argument = nullptr;
    for (ArgumentKind kind; (kind = next_argument(scan, argument)) != ArgumentKind::end;) {
        if (kind == ArgumentKind::operand) {
            if (operand_count < 2) operands[operand_count] = argument;
            ++operand_count;
        } else if (std::strcmp(argument, "--raw") == 0) {
            line.settings.finder.raw = true;
        } else if (std::strcmp(argument, "--deflate") == 0) {
            line.settings.finder.deflate = true;
        } else if (std::strcmp(argument, "--json") == 0) {
            line.settings.format = LineFormat::json;
        } else if (std::strcmp(argument, "--progress") == 0 || std::strcmp(argument, "--no-progress") == 0) {
            line.progress = argument[2] == 'p' ? Progress::on : Progress::off;
        } else if (std::strncmp(argument, "-j", 2) == 0) {
            // "-j 4" or "-j4".
            const char* const value = argument[2] != '\0' ? argument + 2 : option_value(scan);
            if (value == nullptr) {
                line.request = Request::usage_failure;
                return line;
            }
            line.settings.threads = thread_count(value);
            if (line.settings.threads == 0) {
                line.request = Request::bad_threads;
                line.refused = value;
                return line;
            }
        } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0) {
            line.request = argument[2] == 'h' ? Request::help : Request::version;
            return line;
        } else {
            line.request = Request::unknown_option;
            line.refused = argument;
            return line;
        }
    }
    // The DEFLATE bytes have nowhere to go without a folder.
    if (operand_count < 1 || operand_count > 2 || (line.settings.finder.deflate && operand_count < 2))
        line.request = Request::usage_failure;
    line.input = operands[0];
    line.settings.finder.folder = operands[1];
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
    switch (line.request) {
    case Request::unknown_option:
        return fail(line.refused, "unknown option");
    case Request::bad_threads:
        return fail(line.refused, "not a number of threads from 1 to 256");
    case Request::usage_failure:
        return fail("usage", USAGE);
    case Request::help:
    case Request::version:
        return print_help_or_version("streamscan", line.request == Request::help, {USAGE},
                                     "  -j <n>         scan with n threads (default: one for each processor)\n"
                                     "  --json         one JSON object per stream instead of the text line\n"
                                     "  --progress     a status line on standard error, also where it is no terminal\n"
                                     "  --no-progress  no status line, also on a terminal\n"
                                     "  --raw          also try raw streams, which no container marks\n"
                                     "  --deflate      also write each stream's DEFLATE bytes into the folder\n"
                                     "  --help         print this and exit\n"
                                     "  --version      print the version and exit\n");
    case Request::scan:
        break;
    }
    ScanSettings settings = line.settings;
    if (settings.threads == 0) settings.threads = processors_available();
    const FinderOptions& options = settings.finder;
    const char* const input_name = input_file_name(line.input);

    std::FILE* const file = open_input_file(line.input);
    if (file == nullptr) return fail(input_name, std::strerror(errno));
    // Opened like a file, but reads fail; said plainly before the positioning is tried.
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode))
        return fail(input_name, std::strerror(EISDIR));
    ScannedFile input{};
    if (!take_scanned_file(input, file))
        return fail(input_name, "cannot be positioned; scan a regular file or a block device");
    if (options.folder != nullptr) {
        if (!decoded_paths_fit(options.folder)) return fail(options.folder, std::strerror(ENAMETOOLONG));
        if (const int error = make_folder(options.folder); error != 0)
            return fail(options.folder, std::strerror(error));
    }

    const bool drawn = line.progress == Progress::on ||
                       (line.progress == Progress::when_terminal && isatty(STDERR_FILENO) == 1 &&
                        input.size > PROGRESS_SHORTEST_SCAN);
    static ScanProgress progress;
    static ProgressLine progress_line;
    if (drawn) start_progress_line(progress_line, stderr, progress, input.size);
    const ScanFailure failure = scan_file(input, settings, stdout, &progress);
    if (drawn) end_progress_line(progress_line);
    if (failure.read_error != 0) return fail(input_name, std::strerror(failure.read_error));
    if (failure.output_error != 0) return fail(options.folder, std::strerror(failure.output_error));
    if (const int error = finish_standard_output(); error != 0)
        return fail("standard output", std::strerror(error));
    return 0;
}
