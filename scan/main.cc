// streamscan [-j <n>] [--json] [--progress] [--raw] [--deflate] [--recover] [--offset <hex>]
// [--length <hex>] <input> [<folder>]:
// finds every DEFLATE stream inside a file (gzip members, RFC 1950 streams, zip entries, PNG
// image data and, with --raw, raw streams), with its exact extent and whether it is intact;
// one line per stream on standard output.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "files/command_line.h"
#include "files/hex_number.h"
#include "files/program_files.h"
#include "files/run_end.h"
#include "scan/damaged_recovery.h"
#include "scan/decoded_files.h"
#include "scan/file_scan.h"
#include "scan/progress_line.h"
#include "scan/scan_input.h"

namespace {

using namespace files;
using namespace scan;

constexpr const char* PROGRAM = "streamscan";
constexpr const char* USAGES[] = {
    "streamscan [-j <n>] [--json] [--progress | --no-progress] [--raw] [--deflate] [--recover] "
    "[--offset <hex>] [--length <hex>] <input> [<folder>]"};

// More threads than this gain nothing on any machine the kit runs on, and each takes memory.
constexpr unsigned THREADS_MOST = 256;

enum Option : int { THREADS, JSON, PROGRESS, NO_PROGRESS, RAW, DEFLATE, RECOVER, OFFSET, LENGTH };

constexpr OptionEntry OPTIONS[] = {
    {"-j", OptionValue::attached_or_next, "<n>", THREADS,
     "scan with n threads (default: one for each processor)"},
    {"--json", OptionValue::none, nullptr, JSON,
     "one JSON object per stream instead of the text line"},
    {"--progress", OptionValue::none, nullptr, PROGRESS,
     "a status line on standard error, also where it is no terminal"},
    {"--no-progress", OptionValue::none, nullptr, NO_PROGRESS,
     "no status line, also on a terminal"},
    {"--raw", OptionValue::none, nullptr, RAW, "also try raw streams, which no container marks"},
    {"--deflate", OptionValue::none, nullptr, DEFLATE,
     "also write each stream's DEFLATE bytes into the folder"},
    {"--recover", OptionValue::none, nullptr, RECOVER,
     "also write what rawrecover gets from each damaged stream into the folder"},
    {"--offset", OptionValue::attached_or_next, "<hex>", OFFSET,
     "try streams from this file offset on (hexadecimal)"},
    {"--length", OptionValue::attached_or_next, "<hex>", LENGTH,
     "try streams in this many bytes only (hexadecimal); each is decoded to its end"},
};

constexpr CommandLineRules RULES = {PROGRAM, OPTIONS, OptionPlace::anywhere, 1, 2, USAGES};

enum class Progress { when_terminal, on, off };

struct CommandLine {
    CommandLineWalk walk;
    ScanSettings settings;  // its folder the second operand, or null; threads 0 for the default
    Progress progress;
    bool recover;
    std::uint64_t offset;
    std::uint64_t length;  // UNKNOWN_SIZE: to the file's end
};

// The threads a -j value asks for, or 0 when it is not a whole number from 1 to THREADS_MOST.
unsigned thread_count(const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long n = text[0] >= '0' && text[0] <= '9' ? std::strtoul(text, &end, 10) : 0;
    return end != nullptr && *end == '\0' && errno == 0 && n <= THREADS_MOST
               ? static_cast<unsigned>(n)
               : 0;
}

// The processors this process may run on.
unsigned processors_available() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

CommandLine read_command_line(int argc, char** argv) {
    CommandLine line{start_walk(argc, argv),
                     {{false, nullptr, false}, 0, LineFormat::text, nullptr},
                     Progress::when_terminal,
                     false,
                     0,
                     UNKNOWN_SIZE};
    for (FoundOption option; next_option(line.walk, RULES, option);) {
        switch (static_cast<Option>(option.id)) {
        case THREADS:
            line.settings.threads = thread_count(option.value);
            if (line.settings.threads == 0)
                refuse_value(line.walk, option.value, "not a number of threads from 1 to 256");
            break;
        case JSON:
            line.settings.format = LineFormat::json;
            break;
        case PROGRESS:
        case NO_PROGRESS:
            line.progress = option.id == PROGRESS ? Progress::on : Progress::off;
            break;
        case RAW:
            line.settings.finder.raw = true;
            break;
        case DEFLATE:
            line.settings.finder.deflate = true;
            break;
        case RECOVER:
            line.recover = true;
            break;
        case OFFSET:
        case LENGTH:
            if (const std::optional<std::uint64_t> value = hex_number(option.value))
                (option.id == OFFSET ? line.offset : line.length) = *value;
            else
                refuse_value(line.walk, option.value, "not a number in hexadecimal");
            break;
        }
    }
    // The DEFLATE bytes and the recoveries have nowhere to go without a folder.
    const bool nowhere =
        (line.settings.finder.deflate || line.recover) && line.walk.operand_count < 2;
    if (line.walk.request == Request::run && nowhere) line.walk.request = Request::usage_failure;
    line.settings.finder.folder = line.walk.operands[1];
    return line;
}

// The input, opened without waiting: a FIFO with no writer would hold the open until one
// came, and is refused after it as a file that cannot be positioned. Null after its line.
std::FILE* open_scanned_input(const char* path) {
    if (std::strcmp(path, "-") == 0) return open_input_reported(PROGRAM, path);
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int flags = descriptor >= 0 ? fcntl(descriptor, F_GETFL) : -1;
    std::FILE* const file = flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0
                                ? fdopen(descriptor, "rb")
                                : nullptr;
    if (file != nullptr) return file;
    report_failure(PROGRAM, path, std::strerror(errno));
    if (descriptor >= 0) close(descriptor);
    return nullptr;
}

// The signal that ends a scan into a folder early, 0 until one comes. A handler is given no
// argument but the signal's number, so this is the one state here outside a record: the
// handler stores it, the scan's loops read it through ScanSettings::stop and end, and the
// part folders go with their files. A lock-free atomic's store is async-signal-safe.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void note_stop_signal(int number) { stop_signal.store(number, std::memory_order_relaxed); }

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM};

// Catches each stop signal that is not ignored (a job started in the background of a script
// ignores SIGINT, and keeps doing so); earlier gets the actions before, for restore_signals.
void catch_stop_signals(struct sigaction (&earlier)[std::size(STOP_SIGNALS)]) {
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
        sigaction(STOP_SIGNALS[i], nullptr, &earlier[i]);
        if (earlier[i].sa_handler != SIG_IGN) sigaction(STOP_SIGNALS[i], &action, nullptr);
    }
}

void restore_signals(const struct sigaction (&earlier)[std::size(STOP_SIGNALS)]) {
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i)
        sigaction(STOP_SIGNALS[i], &earlier[i], nullptr);
}

// Ends the process by the signal that stopped the scan, as it would have ended without the
// handler, so that a shell sees it.
[[noreturn]] void end_by_signal(int number) {
    std::fflush(stdout);
    std::signal(number, SIG_DFL);
    std::raise(number);
    std::_Exit(128 + number);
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
    if (line.walk.request != Request::run) return answer_request(line.walk, RULES, USAGES[0]);
    ScanSettings settings = line.settings;
    if (settings.threads == 0) settings.threads = processors_available();
    const FinderOptions& options = settings.finder;
    const char* const input_name = input_file_name(line.walk.operands[0]);

    std::FILE* const file = open_scanned_input(line.walk.operands[0]);
    if (file == nullptr) return EXIT_FAILURE_LINE;
    // Opened like a file, but reads fail; said plainly before the positioning is tried.
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode))
        return report_failure(PROGRAM, input_name, std::strerror(EISDIR));
    ScannedFile input{};
    if (!take_scanned_file(input, file))
        return report_failure(PROGRAM, input_name,
                              "cannot be positioned; scan a regular file or a device");
    input.start = line.offset;
    input.end = line.length > UNKNOWN_SIZE - line.offset ? UNKNOWN_SIZE : line.offset + line.length;
    if (input.device >= 0)
        if (const int error = start_device_copy(input, line.recover ? 0 : RANGE_LEAD_IN);
            error != 0)
            return report_failure(PROGRAM, input_name, std::strerror(error));
    if (options.folder != nullptr) {
        if (!decoded_paths_fit(options.folder))
            return report_failure(PROGRAM, options.folder, std::strerror(ENAMETOOLONG));
        if (const int error = make_folder(options.folder); error != 0)
            return report_failure(PROGRAM, options.folder, std::strerror(error));
    }

    struct sigaction earlier[std::size(STOP_SIGNALS)];
    if (options.folder != nullptr) {
        catch_stop_signals(earlier);
        settings.stop = &stop_signal;
    }
    // The bytes in the range, where they are known.
    const std::uint64_t end = std::min(input.end, input.size);
    const std::uint64_t range = end == UNKNOWN_SIZE ? 0 : end - std::min(end, input.start);
    const bool drawn =
        range > 0 && (line.progress == Progress::on ||
                      (line.progress == Progress::when_terminal && isatty(STDERR_FILENO) == 1 &&
                       range > PROGRESS_SHORTEST_SCAN));
    static ScanProgress progress;
    static ProgressLine progress_line;
    if (drawn) start_progress_line(progress_line, stderr, progress, range);
    std::vector<StreamLine> damaged;
    const ScanFailure failure =
        scan_file(input, settings, stdout, &progress, line.recover ? &damaged : nullptr);
    if (drawn) end_progress_line(progress_line);
    if (const int number = stop_signal.load(); number != 0) end_by_signal(number);
    // The recoveries that may follow stop on a signal as they did before the handler.
    if (options.folder != nullptr) restore_signals(earlier);
    if (failure.read_error != 0 || failure.output_error != 0 || damaged.empty() ||
        std::ferror(stdout) != 0)
        return end_run(PROGRAM, {nullptr, nullptr, 0}, input_name, failure.read_error,
                       {nullptr, options.folder, failure.output_error});
    // The lines are out before the recoveries begin, which take a while.
    if (const int error = finish_standard_output(); error != 0)
        return report_failure(PROGRAM, "standard output", std::strerror(error));

    // After the lines, one at a time on this thread: the recovery's memory is one record. The
    // scan's file takes the recovery's seeks, since the scan takes only a positionable one.
    static recover::RecoveryMemory memory;
    static DamagedRecovery recovery;
    std::FILE* const recovered_from = input.device >= 0 ? fdopen(input.descriptor, "rb") : file;
    if (recovered_from == nullptr) return report_failure(PROGRAM, input_name, std::strerror(errno));
    recover_damaged(memory, recovered_from, options.folder, damaged, recovery);
    return end_run(PROGRAM, {nullptr, nullptr, 0}, input_name, recovery.read_error,
                   {nullptr, recovery.failed_path, recovery.write_error});
}
