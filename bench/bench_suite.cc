// bench_suite <inputs> <scratch> [runs [<earlier build folder> <its commit>]]: times the
// programs on the inputs that make_inputs wrote, next to the floor loop, cat and the C
// runtime's baseline, and prints the throughput and memory table with the project's targets,
// after tokdeflate's coded sizes and rawrecover's figures on damaged members and noise. Given
// the build folder of an earlier commit, it times its rawinflate, lztokens and tokdeflate on
// the same inputs too. Outputs go to scratch; deflatelist's listings go to /dev/null.
// bench_suite --recovery <inputs> <scratch> prints rawrecover's figures on damage alone;
// bench_suite --listing <inputs> <scratch> [runs] times deflatelist's rows alone.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_rows.h"
#include "bench/coded_sizes.h"
#include "bench/input_names.h"
#include "bench/measurement.h"
#include "bench/raw_times.h"
#include "bench/recovery_figures.h"
#include "bench/scan_rows.h"

namespace {

constexpr int DEFAULT_RUNS = 5;
constexpr int MIN_RUNS = 1;
constexpr std::uint64_t MIB = 1 << 20;
// byteslice cuts a 100 MiB range out of the noise file, past a 1 MiB offset.
constexpr std::uint64_t SLICE_OFFSET = 1 * MIB;
constexpr std::uint64_t SLICE_LENGTH = 100 * MIB;
constexpr double SLICE_SHARE_OF_CAT = 0.8;
constexpr long RSS_ALLOWANCE_KIB = 2048;
constexpr int LEVELS = 10;

// The project's throughput targets, in MB/s.
constexpr double INFLATE_TEXT_TARGET = 150;
constexpr double INFLATE_RUNS_TARGET = 300;
// deflatelist on the text members, in MB/s of decoded text: the full listing; --blocks
// against rawinflate on the same members.
constexpr double LIST_TEXT_TARGET = 40;
constexpr double LIST_BLOCKS_SHARE_OF_INFLATE = 0.8;
// --explain and --json, each bit explained or every line an object, in MB/s of decoded text.
constexpr double LIST_EXPLAIN_TARGET = 20;
// rawrecover: through input with nothing to pick up, in MB/s of input; on the intact members
// against rawinflate.
constexpr double RECOVER_NOISE_TARGET = 10;
constexpr double RECOVER_SHARE_OF_INFLATE = 0.8;
struct LevelTarget {
    int level;
    double mbps;
};
constexpr LevelTarget TOKENIZE_TEXT_TARGETS[] = {{1, 150}, {3, 100}, {9, 15}};
// tokdeflate, in MB/s of decoded data; and lztokens piped into it, against lztokens alone.
constexpr double CODE_TEXT_TARGET = 200;
constexpr double PIPE_SHARE_OF_TOKENIZER = 0.8;
// lztokens 9 then tokdeflate, against the raw streams of the members the text came in.
constexpr double CODED_SIZE_TARGET = 1.05;
constexpr int CODED_SIZE_LEVEL = 9;

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

std::string load_average() {
    double load = 0;
    if (getloadavg(&load, 1) != 1) return "unknown";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", load);
    return text;
}

Row inflate_row(const std::string& input, const char* stream, const char* data,
                const Paths& paths) {
    const std::uint64_t bytes = paths.size(data);
    return row_of(
        "rawinflate", input, bytes,
        {RAWINFLATE_PROGRAM, {paths.input(stream), paths.output}, DISCARD, paths.output, bytes});
}

// The real gzip members that make_inputs kept, one program run each: rawinflate decodes each
// raw stream and rawrecover each whole member into the output file; deflatelist lists it to /dev/null, in full or
// --blocks only, --explain or --json, the throughput counting the decoded text all the same.
enum class MemberRun { inflate, recover, list, list_blocks, list_explain, list_json };

Row member_row(const Paths& paths, MemberRun run) {
    Row row{run == MemberRun::inflate   ? "rawinflate"
            : run == MemberRun::recover ? "rawrecover"
                                        : "deflatelist",
            "",
            0,
            {},
            std::nullopt,
            {},
            {}};
    std::ifstream list(paths.inputs / MEMBER_LIST);
    std::string name;
    std::uint64_t size = 0;
    std::string source;
    while (list >> name >> size && std::getline(list, source)) {
        const std::string stream = (paths.inputs / MEMBER_FOLDER / name).string();
        if (run == MemberRun::inflate)
            row.commands.push_back(
                {RAWINFLATE_PROGRAM, {stream, paths.output}, DISCARD, paths.output, size});
        else if (run == MemberRun::recover)
            // The whole member, which certifies its stream: the quick way, as for any intact
            // member (raw input is searched for damage at once).
            row.commands.push_back({RAWRECOVER_PROGRAM,
                                    {source.substr(source.find_first_not_of(' ')), paths.output},
                                    DISCARD,
                                    paths.output,
                                    size});
        else if (run == MemberRun::list)
            row.commands.push_back(
                {DEFLATELIST_PROGRAM, {stream, DISCARD}, DISCARD, "", std::nullopt});
        else
            row.commands.push_back({DEFLATELIST_PROGRAM,
                                    {run == MemberRun::list_blocks    ? "--blocks"
                                     : run == MemberRun::list_explain ? "--explain"
                                                                      : "--json",
                                     stream, DISCARD},
                                    DISCARD,
                                    "",
                                    std::nullopt});
        row.bytes += size;
    }
    const std::string members = std::to_string(row.commands.size()) + " gzip members";
    row.input = run == MemberRun::inflate        ? "text: " + members + ", 1 run each"
                : run == MemberRun::recover      ? "text: " + members + ", intact"
                : run == MemberRun::list         ? "text: " + members + ", full listing"
                : run == MemberRun::list_blocks  ? "--blocks: text, " + members
                : run == MemberRun::list_explain ? "--explain: text, " + members
                                                 : "--json: text, " + members;
    if (row.commands.empty()) row.failure = "no gzip text members found on this machine";
    return row;
}

// --explain or --json on the text members, held to their target.
Row explained_row(const Paths& paths, MemberRun run) {
    Row row = member_row(paths, run);
    row.target = at_least(LIST_EXPLAIN_TARGET);
    return row;
}

// deflatelist's rows alone, beside rawinflate on the same members: the table's lines for them.
int time_listing(const Paths& paths, int runs) {
    Row inflate_text = member_row(paths, MemberRun::inflate);
    Row list_text = member_row(paths, MemberRun::list);
    list_text.target = at_least(LIST_TEXT_TARGET);
    Row list_blocks = member_row(paths, MemberRun::list_blocks);
    Row list_explain = explained_row(paths, MemberRun::list_explain);
    Row list_json = explained_row(paths, MemberRun::list_json);
    Row* const table[] = {&inflate_text, &list_text, &list_blocks, &list_explain, &list_json};
    const std::string load_before = load_average();
    measure_rows(table, runs);
    if (inflate_text.failure.empty())
        list_blocks.target = Target{
            ">= 0.8 rawinflate", LIST_BLOCKS_SHARE_OF_INFLATE *
                                     throughput(inflate_text.samples, inflate_text.bytes).median};
    std::printf(
        "deflatelist on the text members, %s, %s build, median of %d runs; load average "
        "%s before, %s after.\n",
        BENCH_COMPILER, BENCH_BUILD_TYPE, runs, load_before.c_str(), load_average().c_str());
    std::printf("%-12s %-38s %6s %8s [%7s .. %7s] %6s %8s  %-16s %s\n", "program", "input", "MB",
                "MB/s", "min", "max", "xfloor", "peak KiB", "target", "result");
    bool all_pass = true;
    for (const Row* row : table) {
        print_row(*row, 0);
        if (row->target) all_pass &= passes(*row);
    }
    return all_pass ? 0 : 1;
}

Row tokenize_row(int level, const std::string& input, const char* data, const Paths& paths) {
    const std::string level_text = std::to_string(level);
    return row_of("lztokens " + level_text, input, paths.size(data),
                  {LZTOKENS_PROGRAM,
                   {paths.input(data), paths.output, level_text},
                   DISCARD,
                   paths.output,
                   std::nullopt});
}

Row code_row(const std::string& input, const char* tokens, const Paths& paths) {
    return row_of("tokdeflate", input, paths.size(TEXT_FILE),
                  {TOKDEFLATE_PROGRAM,
                   {paths.input(tokens), paths.output},
                   DISCARD,
                   paths.output,
                   std::nullopt});
}

// lztokens 3 writes into a FIFO that tokdeflate reads: both run at once, as in a pipe.
Row pipe_row(const Paths& paths, const std::string& fifo) {
    const std::string script =
        "\"$1\" \"$2\" \"$3\" 3 > /dev/null & \"$4\" \"$3\" \"$5\" > /dev/null || exit 1; wait $!";
    return row_of("tokdeflate", "lztokens 3 | tokdeflate: text, a FIFO", paths.size(TEXT_FILE),
                  {"sh",
                   {"-c", script, "sh", LZTOKENS_PROGRAM, paths.input(TEXT_FILE), fifo,
                    TOKDEFLATE_PROGRAM, paths.output},
                   DISCARD,
                   paths.output,
                   std::nullopt});
}

// The coded-size table; true when its target is met.
bool print_coded_sizes(const CodedSizes& sizes) {
    if (!sizes.failure.empty()) {
        std::printf("Coded sizes FAILED: %s\n\n", sizes.failure.c_str());
        return false;
    }
    std::printf(
        "Coded size of the text of the %zu largest gzip text members under /usr/share/doc\n"
        "(%.1f MB of text; their own raw streams: %.2f MB), lztokens at each level, then\n"
        "tokdeflate (best). Target: at level %d at most %.2f times the members' streams.\n\n",
        sizes.members, static_cast<double>(sizes.text_bytes) / 1e6,
        static_cast<double>(sizes.member_stream_bytes) / 1e6, CODED_SIZE_LEVEL, CODED_SIZE_TARGET);
    std::printf("level  tokens MB  coded MB  x members  target   result\n");
    bool pass = true;
    for (const LevelSize& level : sizes.levels) {
        const double ratio =
            static_cast<double>(level.coded_bytes) / static_cast<double>(sizes.member_stream_bytes);
        const bool has_target = level.level == CODED_SIZE_LEVEL;
        if (has_target) pass = ratio <= CODED_SIZE_TARGET;
        std::printf("%5d  %9.2f  %8.2f  %9.4f  %-7s  %s\n", level.level,
                    static_cast<double>(level.token_bytes) / 1e6,
                    static_cast<double>(level.coded_bytes) / 1e6, ratio,
                    has_target ? "<= 1.05" : "", has_target ? (pass ? "pass" : "FAIL") : "");
    }
    std::printf("\n");
    return pass;
}

// A codec program's peak resident size on a 100 MB input, against the runtime's own.
bool print_memory(const char* what, const Row& row, long baseline_kib, bool has_target) {
    if (!row.failure.empty()) {
        std::printf("  %-48s FAILED\n", what);
        return false;
    }
    const long peak = peak_kib(row.samples);
    const bool pass = peak - baseline_kib < RSS_ALLOWANCE_KIB;
    std::printf("  %-48s %7ld KiB  %+7ld KiB   %s\n", what, peak, peak - baseline_kib,
                has_target ? (pass ? "pass" : "FAIL") : "(no target)");
    return !has_target || pass;
}

// The rows of the programs as an earlier commit built them in its build folder, each a twin
// of one of today's rows, on the same inputs, labelled with the commit.
struct Twin {
    const Row* today;
    const char* label;
};

std::vector<Row> earlier_rows(const std::string& build, const std::string& commit,
                              std::span<const Twin> twins) {
    std::vector<Row> rows;
    for (const Twin& twin : twins) {
        Row row = *twin.today;
        row.input = commit + ": " + twin.label;
        row.target.reset();
        for (Command& command : row.commands) {
            const std::filesystem::path program(command.program);
            command.program = (std::filesystem::path(build) / program.parent_path().filename() /
                               program.filename())
                                  .string();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    // rawrecover's damage figures alone, on inputs that make_inputs wrote before.
    if (argc == 4 && std::string(argv[1]) == "--recovery") {
        const RecoveryFigures recovery = measure_recovery(argv[2], argv[3]);
        print_recovery_figures(recovery);
        return recovery.failure.empty() ? 0 : 1;
    }
    // streamscan --raw on its slow inputs alone, on inputs that make_inputs wrote before.
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--raw-times") {
        const RawTimes times =
            measure_raw_times(argv[2], argc == 4 ? std::atoi(argv[3]) : DEFAULT_RUNS);
        return print_raw_times(times) ? 0 : 1;
    }
    // deflatelist's rows alone, on inputs that make_inputs wrote before.
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--listing") {
        const Paths paths{argv[2], (std::filesystem::path(argv[3]) / "output").string()};
        return time_listing(paths, argc == 5 ? std::atoi(argv[4]) : DEFAULT_RUNS);
    }
    if (argc != 3 && argc != 4 && argc != 6) {
        std::fprintf(
            stderr,
            "usage: bench_suite <inputs> <scratch> [runs [<earlier build folder> <its commit>]]\n"
            "       bench_suite --recovery <inputs> <scratch>\n"
            "       bench_suite --listing <inputs> <scratch> [runs]\n"
            "       bench_suite --raw-times <inputs> [runs]\n");
        return 2;
    }
    const int runs = argc >= 4 ? std::atoi(argv[3]) : DEFAULT_RUNS;
    if (runs < MIN_RUNS) {
        std::fprintf(stderr, "bench_suite: runs: at least %d\n", MIN_RUNS);
        return 2;
    }
    const Paths paths{argv[1], (std::filesystem::path(argv[2]) / "output").string()};

    try {
        const std::uint64_t random_size = paths.size(RANDOM_FILE);
        const std::string noise = paths.input(RANDOM_FILE);
        const std::string& output = paths.output;
        Row floor = row_of("floor_copy", "incompressible", random_size,
                           {FLOOR_COPY_PROGRAM, {noise, output}, DISCARD, output, random_size});
        Row cat = row_of("cat", "incompressible, cat file > out", random_size,
                         {"cat", {noise}, output, output, random_size});
        char offset[16];
        char length[16];
        std::snprintf(offset, sizeof offset, "%08llX",
                      static_cast<unsigned long long>(SLICE_OFFSET));
        std::snprintf(length, sizeof length, "%08llX",
                      static_cast<unsigned long long>(SLICE_LENGTH));
        Row slice = row_of(
            "byteslice", "incompressible, 100 MiB range", SLICE_LENGTH,
            {BYTESLICE_PROGRAM, {noise, output, offset, length}, DISCARD, output, SLICE_LENGTH});
        Row baseline = row_of("runtime", "opens two files, ends", 0,
                              {RUNTIME_BASELINE_PROGRAM, {noise, output}, DISCARD, output, 0});

        Row inflate_text = member_row(paths, MemberRun::inflate);
        inflate_text.target = at_least(INFLATE_TEXT_TARGET);
        Row list_text = member_row(paths, MemberRun::list);
        list_text.target = at_least(LIST_TEXT_TARGET);
        Row list_blocks = member_row(paths, MemberRun::list_blocks);
        Row list_explain = explained_row(paths, MemberRun::list_explain);
        Row list_json = explained_row(paths, MemberRun::list_json);
        Row recover_text = member_row(paths, MemberRun::recover);
        // Nothing to pick up: the program searches every bit and ends with status 1.
        Row recover_noise =
            row_of("rawrecover", "noise 64 MiB, nothing picked up", paths.size(SCAN_NOISE_FILE),
                   {RAWRECOVER_PROGRAM,
                    {paths.input(SCAN_NOISE_FILE), output},
                    DISCARD,
                    output,
                    std::nullopt});
        recover_noise.commands.front().expected_status = 1;
        recover_noise.target = at_least(RECOVER_NOISE_TARGET);
        Row inflate_binary =
            inflate_row("binary: executables, fixed blocks", BINARY_STREAM, BINARY_FILE, paths);
        Row inflate_runs = inflate_row("long runs, fixed blocks", RUNS_STREAM, RUNS_FILE, paths);
        inflate_runs.target = at_least(INFLATE_RUNS_TARGET);
        Row inflate_noise =
            inflate_row("incompressible, stored blocks", RANDOM_STREAM, RANDOM_FILE, paths);

        std::vector<Row> tokenize_text;
        for (int level = 0; level < LEVELS; ++level) {
            tokenize_text.push_back(tokenize_row(level, "text", TEXT_FILE, paths));
            for (const LevelTarget& target : TOKENIZE_TEXT_TARGETS)
                if (target.level == level) tokenize_text.back().target = at_least(target.mbps);
        }
        Row tokenize_binary = tokenize_row(3, "binary: executables", BINARY_FILE, paths);
        Row tokenize_runs = tokenize_row(3, "long runs", RUNS_FILE, paths);
        Row tokenize_noise = tokenize_row(3, "incompressible", RANDOM_FILE, paths);

        Row code_text = code_row("text: level 3 tokens", TEXT_TOKENS_3, paths);
        code_text.target = at_least(CODE_TEXT_TARGET);
        Row code_text_9 = code_row("text: level 9 tokens", TEXT_TOKENS_9, paths);
        const std::string fifo = (std::filesystem::path(argv[2]) / "tokens.fifo").string();
        std::filesystem::remove(fifo);
        Row code_pipe = pipe_row(paths, fifo);
        if (mkfifo(fifo.c_str(), 0600) != 0) code_pipe.failure = "cannot make the FIFO " + fifo;

        // Table order, which is also the order of measuring, the floor first.
        std::vector<Row*> table = {&floor,        &cat,           &slice,          &inflate_text,
                                   &list_text,    &list_blocks,   &list_explain,   &list_json,
                                   &recover_text, &recover_noise, &inflate_binary, &inflate_runs,
                                   &inflate_noise};
        for (Row& row : tokenize_text)
            table.push_back(&row);
        table.insert(table.end(), {&tokenize_binary, &tokenize_runs, &tokenize_noise, &code_text,
                                   &code_text_9, &code_pipe});
        // Each earlier row right after today's twin, so that the two read as a pair.
        const std::vector<Twin> twins = {{&inflate_text, "text, gzip members"},
                                         {&inflate_runs, "long runs, fixed blocks"},
                                         {&tokenize_text[1], "text"},
                                         {&tokenize_text[3], "text"},
                                         {&code_text, "text: level 3 tokens"}};
        std::vector<Row> earlier =
            argc == 6 ? earlier_rows(argv[4], argv[5], twins) : std::vector<Row>{};
        for (std::size_t i = 0; i < earlier.size(); ++i) {
            const auto today = std::find(table.begin(), table.end(), twins[i].today);
            table.insert(today + 1, &earlier[i]);
        }
        ScanRows scan = scan_rows(paths, argv[2]);
        for (Row* row : scan_table(scan))
            table.push_back(row);

        std::fprintf(stderr, "bench_suite: coded sizes of the real text\n");
        const CodedSizes coded_sizes = measure_coded_sizes(paths.inputs, argv[2]);
        std::fprintf(stderr, "bench_suite: rawrecover on damaged members and noise\n");
        const RecoveryFigures recovery = measure_recovery(paths.inputs, argv[2]);

        std::vector<Row*> measured = table;
        measured.push_back(&baseline);
        const std::string load_before = load_average();
        measure_rows(measured, runs);
        const std::string load_after = load_average();
        std::fprintf(stderr, "bench_suite: streamscan --raw on its slow inputs\n");
        const RawTimes raw_times = measure_raw_times(paths.inputs, runs);
        if (cat.failure.empty()) {
            const double cat_mbps = throughput(cat.samples, cat.bytes).median;
            slice.target = Target{">= 80% of cat", SLICE_SHARE_OF_CAT * cat_mbps};
        }
        const Row& tokenize_3 = tokenize_text[3];
        if (tokenize_3.failure.empty()) {
            const double tokenize_mbps = throughput(tokenize_3.samples, tokenize_3.bytes).median;
            code_pipe.target = Target{">= 0.8 lztokens 3", PIPE_SHARE_OF_TOKENIZER * tokenize_mbps};
        }
        set_scan_targets(scan);
        const double inflate_text_mbps =
            inflate_text.failure.empty()
                ? throughput(inflate_text.samples, inflate_text.bytes).median
                : std::numeric_limits<double>::infinity();
        list_blocks.target =
            Target{">= 0.8 rawinflate", LIST_BLOCKS_SHARE_OF_INFLATE * inflate_text_mbps};
        recover_text.target =
            Target{">= 0.8 rawinflate", RECOVER_SHARE_OF_INFLATE * inflate_text_mbps};

        const double floor_mbps =
            floor.failure.empty() ? throughput(floor.samples, floor.bytes).median : 0;
        std::printf(
            "\nflatebits benchmarks: %s, %s build; each figure is the median of %d runs,\n"
            "[min .. max] beside it. MB = 10^6 bytes. Time is the wall clock of the whole\n"
            "program run, inputs in the page cache, outputs to %s, deflatelist's\n"
            "listings to /dev/null.\n"
            "Throughput counts the decoded output for rawinflate and deflatelist, the\n"
            "decoded text for tokdeflate, the input otherwise.\n"
            "x floor: against floor_copy, a byte loop through a 64 KiB ring and a 64 KiB\n"
            "buffer with 64 KiB file blocks. Peak: resident KiB, largest of the runs.\n"
            "Load average (1 min) before the runs %s, after them %s: other work on the\n"
            "machine makes the figures noisy.\n\n",
            BENCH_COMPILER, BENCH_BUILD_TYPE, runs, argv[2], load_before.c_str(),
            load_after.c_str());
        if (!earlier.empty())
            std::printf(
                "Rows labelled %s: the programs of commit %s, built the same way and timed in\n"
                "the same rounds on the same inputs, each below today's twin.\n\n",
                argv[5], argv[5]);
        bool all_pass = print_coded_sizes(coded_sizes);
        all_pass &= print_recovery_figures(recovery);
        std::printf("%-12s %-38s %6s %8s [%7s .. %7s] %6s %8s  %-16s %s\n", "program", "input",
                    "MB", "MB/s", "min", "max", "xfloor", "peak KiB", "target", "result");
        for (const Row* row : table) {
            print_row(*row, floor_mbps);
            if (row->target) all_pass &= passes(*row);
        }
        print_scan_times(scan);
        all_pass &= print_raw_times(raw_times);

        std::printf(
            "\nPeak resident size on inputs of about 100 MB, beside the C runtime's own\n"
            "(target: less than %ld KiB beyond it for rawinflate, lztokens and tokdeflate):\n",
            RSS_ALLOWANCE_KIB);
        if (baseline.failure.empty()) {
            const long baseline_kib = peak_kib(baseline.samples);
            std::printf("  %-48s %7ld KiB\n", "runtime_baseline (opens two files and ends)",
                        baseline_kib);
            all_pass &= print_memory(
                ("rawinflate, " + megabytes(paths.size(RANDOM_STREAM)) + " stored-block stream")
                    .c_str(),
                inflate_noise, baseline_kib, true);
            all_pass &=
                print_memory(("lztokens 3, " + megabytes(random_size) + " incompressible").c_str(),
                             tokenize_noise, baseline_kib, true);
            all_pass &= print_memory(
                ("tokdeflate, " + megabytes(paths.size(TEXT_TOKENS_3)) + " of text tokens").c_str(),
                code_text, baseline_kib, true);
            print_memory(("byteslice, " + megabytes(SLICE_LENGTH) + " range").c_str(), slice,
                         baseline_kib, false);
        } else {
            std::printf("  runtime_baseline FAILED: %s\n", baseline.failure.c_str());
            all_pass = false;
        }
        std::printf("\nAll targets met: %s\n", all_pass ? "yes" : "no");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_suite: %s\n", error.what());
        return 1;
    }
    return 0;
}
