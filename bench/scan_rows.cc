// streamscan's rows of the benchmark table.
#include "bench/scan_rows.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <utility>

#include "bench/input_names.h"

namespace {

constexpr double SCAN_SHARE_OF_SLICE = 0.5;
constexpr double SCAN_TIME_PER_INFLATE_TIME = 1.3;
constexpr double SCAN_RAW_NOISE_TARGET = 100;
constexpr double SCAN_RAW_TEXT_TARGET = 100;
// The real streams on two threads, against one.
constexpr double SCAN_TWO_THREADS_SPEEDUP = 1.7;

// threads 0: the default.
Row scan_row(const std::string& input, const char* file, const Paths& paths, bool raw,
             const std::string& standard_output, unsigned threads = 0) {
    // Options come before the input path; threads 0 adds no -j and leaves streamscan's default,
    // and --raw goes just before the path.
    std::vector<std::string> arguments;
    if (threads > 0) arguments.insert(arguments.end(), {"-j", std::to_string(threads)});
    if (raw) arguments.push_back("--raw");
    arguments.push_back(paths.input(file));
    // The row's byte count is the whole input file's size, so its throughput is measured against
    // the full scanned file.
    return row_of("streamscan", input, paths.size(file),
                  {STREAMSCAN_PROGRAM, arguments, standard_output, "", std::nullopt});
}

// byteslice copying all of file: the offset 0 and the file's size.
Row whole_slice_row(const std::string& input, const char* file, const Paths& paths) {
    const std::uint64_t size = paths.size(file);
    char length[24];
    // The length is the size as at least eight upper-case hex digits, the same form as the offset:
    // a 64 MiB file, 67,108,864 bytes, gives 04000000. The 24-byte buffer holds the 16 digits of
    // any 64-bit size.
    std::snprintf(length, sizeof length, "%08llX", static_cast<unsigned long long>(size));
    // The row counts size bytes, the same as the scan row of the same file, so set_scan_targets
    // can compare their throughputs directly.
    return row_of("byteslice", input, size,
                  {BYTESLICE_PROGRAM,
                   {paths.input(file), paths.output, "00000000", length},
                   DISCARD,
                   paths.output,
                   size});
}

// The streams that make_inputs cut out of the scanned file, one rawinflate run each.
Row stream_inflate_row(const Paths& paths) {
    // The row starts with no commands and 0 bytes; each listed stream adds one rawinflate run and
    // its raw size, so the row's bytes are the sum over all runs.
    Row row{"rawinflate", "", 0, {}, std::nullopt, {}, {}};
    std::ifstream list(paths.inputs / STREAM_LIST);
    std::string name;
    std::uint64_t size = 0;
    std::string kind;
    // Each entry is a name, a size and a kind separated by whitespace. Reading stops at the end or
    // at the first entry that does not parse, and a list that cannot be opened yields no entries.
    while (list >> name >> size >> kind) {
        row.commands.push_back({RAWINFLATE_PROGRAM,
                                {(paths.inputs / STREAM_FOLDER / name).string(), paths.output},
                                DISCARD,
                                paths.output,
                                size});
        row.bytes += size;
    }
    row.input = "real streams: " + std::to_string(row.commands.size()) + " runs, 1 per stream";
    // A row with no runs is marked failed. set_scan_targets then gives the streams scan a target
    // it cannot meet, and print_scan_times prints nothing.
    if (row.commands.empty()) row.failure = "no streams were cut out";
    return row;
}

}  // namespace

ScanRows scan_rows(const Paths& paths, const std::string& scratch) {
    // The initializers follow ScanRows's field order: noise_scan, noise_slice, binary_scan and so
    // on, then the three vectors, left empty and filled below. Reordering the struct's fields
    // would pair these rows with the wrong members.
    ScanRows rows{
        scan_row("noise 64 MiB", SCAN_NOISE_FILE, paths, false, DISCARD),
        whole_slice_row("noise 64 MiB, whole file", SCAN_NOISE_FILE, paths),
        scan_row("binary: executables", BINARY_FILE, paths, false, DISCARD),
        whole_slice_row("binary: executables, whole file", BINARY_FILE, paths),
        scan_row("real streams: gzip, jar, PNG files", STREAMS_FILE, paths, false, DISCARD),
        stream_inflate_row(paths),
        // --raw on noise prints no line: every run's standard output is checked for it.
        scan_row("--raw: noise 64 MiB, prints no line", SCAN_NOISE_FILE, paths, true,
                 (std::filesystem::path(scratch) / "lines").string()),
        // Plain text decodes as fixed-code blocks often enough; none is an encoder's.
        scan_row("--raw: text, prints no line", TEXT_FILE, paths, true,
                 (std::filesystem::path(scratch) / "text lines").string()),
        {},
        {},
        {},
    };
    // front() is the single command that scan_row built. Its standard output is expected to be 0
    // bytes on every run.
    rows.raw_noise_scan.commands.front().standard_output_size = 0;
    rows.raw_noise_scan.target = at_least(SCAN_RAW_NOISE_TARGET);
    rows.raw_text_scan.commands.front().standard_output_size = 0;
    rows.raw_text_scan.target = at_least(SCAN_RAW_TEXT_TARGET);
    // hardware_concurrency may return 0. The floor of 1 keeps at least the -j 1 row, which
    // scan_table, set_scan_targets and print_scan_times read by index and by front(). With 8
    // processors this adds rows -j 1 to -j 8.
    const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
    for (unsigned n = 1; n <= processors; ++n)
        rows.streams_by_threads.push_back(scan_row("real streams, -j " + std::to_string(n),
                                                   STREAMS_FILE, paths, false, DISCARD, n));
    // The order of these four pushes fixes one_thread's indices, which scan_table reads: 0 noise,
    // 1 executables, 2 raw noise, 3 raw text.
    rows.one_thread.push_back(
        scan_row("noise 64 MiB, -j 1", SCAN_NOISE_FILE, paths, false, DISCARD, 1));
    rows.one_thread.push_back(
        scan_row("binary: executables, -j 1", BINARY_FILE, paths, false, DISCARD, 1));
    rows.one_thread.push_back(
        scan_row("--raw: noise 64 MiB, -j 1", SCAN_NOISE_FILE, paths, true, DISCARD, 1));
    rows.one_thread.push_back(scan_row("--raw: text, -j 1", TEXT_FILE, paths, true, DISCARD, 1));
    // Each seed adds two rows, -j 1 then -j 2, so the seed at position k has rows 2k and 2k+1.
    // set_scan_targets and print_scan_times read them in pairs, and print_scan_times maps index i
    // back to MIXED_SEEDS[i / 2].
    for (const unsigned seed : MIXED_SEEDS) {
        const std::string file = mixed_file(seed);
        for (const unsigned threads : {1U, 2U})
            rows.mixed_by_threads.push_back(
                scan_row("damaged mix " + std::to_string(seed) + ", -j " + std::to_string(threads),
                         file.c_str(), paths, false, DISCARD, threads));
    }
    return rows;
}

std::vector<Row*> scan_table(ScanRows& rows) {
    // Each slice or inflate row comes just before the scan held against it, and that scan's -j 1
    // row just after. The pointers point into rows and its vectors, so they stay valid only while
    // rows lives and its vectors are not resized.
    std::vector<Row*> table = {&rows.noise_slice,     &rows.noise_scan,  &rows.one_thread[0],
                               &rows.binary_slice,    &rows.binary_scan, &rows.one_thread[1],
                               &rows.streams_inflate, &rows.streams_scan};
    for (Row& row : rows.streams_by_threads)
        table.push_back(&row);
    table.insert(table.end(), {&rows.raw_noise_scan, &rows.one_thread[2], &rows.raw_text_scan,
                               &rows.one_thread[3]});
    for (Row& row : rows.mixed_by_threads)
        table.push_back(&row);
    return table;
}

void set_scan_targets(ScanRows& rows) {
    // When a reference row has failed, its target becomes infinite, which no measured speed
    // reaches, so the dependent scan cannot pass.
    const double never = std::numeric_limits<double>::infinity();
    for (auto [scan, slice] : {std::pair{&rows.noise_scan, &rows.noise_slice},
                               std::pair{&rows.binary_scan, &rows.binary_slice}}) {
        const double slice_mbps =
            slice->failure.empty() ? throughput(slice->samples, slice->bytes).median : never;
        // Example: a median slice speed of 2,000 MB/s gives the scan a target of 1,000 MB/s.
        scan->target = Target{">= 50% byteslice", SCAN_SHARE_OF_SLICE * slice_mbps};
    }
    const Row& inflate = rows.streams_inflate;
    // Example: 130 MB of streams that rawinflate decodes in 1 s allow 1.3 s, so the target is 130
    // / 1.3 = 100 MB/s. An allowed time of 0, from a failed inflate row or a median of 0, gives
    // the infinite target.
    const double allowed_seconds =
        inflate.failure.empty() ? SCAN_TIME_PER_INFLATE_TIME * median_seconds(inflate.samples) : 0;
    rows.streams_scan.target = Target{
        "<= 1.3x its time",
        allowed_seconds > 0 ? static_cast<double>(rows.streams_scan.bytes) / 1e6 / allowed_seconds
                            : never};
    // On one processor there is no -j 2 row and no speedup target. Only -j 2 is held against -j 1;
    // higher thread counts get no target here.
    if (rows.streams_by_threads.size() >= 2) {
        const Row& one = rows.streams_by_threads[0];
        const double one_mbps =
            one.failure.empty() ? throughput(one.samples, one.bytes).median : never;
        rows.streams_by_threads[1].target =
            Target{">= 1.7x -j 1", SCAN_TWO_THREADS_SPEEDUP * one_mbps};
    }
    // The test i + 1 < size keeps an unpaired last row from being read. Each -j 2 row must reach
    // 1.7 times its own seed's -j 1 speed: 100 MB/s at -j 1 sets 170 MB/s.
    for (std::size_t i = 0; i + 1 < rows.mixed_by_threads.size(); i += 2) {
        const Row& one = rows.mixed_by_threads[i];
        const double one_mbps =
            one.failure.empty() ? throughput(one.samples, one.bytes).median : never;
        rows.mixed_by_threads[i + 1].target =
            Target{">= 1.7x -j 1", SCAN_TWO_THREADS_SPEEDUP * one_mbps};
    }
}

void print_scan_times(const ScanRows& rows) {
    // The ratio needs both figures, so a failure in either row prints nothing, including the
    // thread and mix lines below.
    if (!rows.streams_scan.failure.empty() || !rows.streams_inflate.failure.empty()) return;
    const double scan = median_seconds(rows.streams_scan.samples);
    const double inflate = median_seconds(rows.streams_inflate.samples);
    std::printf(
        "\nReal streams: streamscan scans the whole file in %.3f s (median); rawinflate\n"
        "decodes the %zu streams of one piece it finds there in %.3f s, the sum of one run\n"
        "per stream, each process's start included: %.2f times rawinflate's time (target\n"
        "at most %.1f). The PNG streams of several IDAT chunks are scanned but not decoded\n"
        "by rawinflate; %s lists the streams.\n",
        scan, rows.streams_inflate.commands.size(), inflate, scan / inflate,
        SCAN_TIME_PER_INFLATE_TIME, STREAM_LIST);
    // front() exists because scan_rows always adds the -j 1 row. Without its speed no ratio can be
    // shown, so the rest is skipped.
    const Row& one = rows.streams_by_threads.front();
    if (!one.failure.empty()) return;
    const double one_mbps = throughput(one.samples, one.bytes).median;
    std::printf("Real streams by threads (median):");
    for (std::size_t n = 1; n <= rows.streams_by_threads.size(); ++n) {
        const Row& row = rows.streams_by_threads[n - 1];
        // A failed row is left out, but the others keep their own n, so the list may jump from -j
        // 2 to -j 4.
        if (!row.failure.empty()) continue;
        const double mbps = throughput(row.samples, row.bytes).median;
        // Each ratio is against -j 1: 300 MB/s against 200 MB/s prints 1.50x.
        std::printf("%s -j %zu %.1f MB/s (%.2fx)", n > 1 ? "," : "", n, mbps, mbps / one_mbps);
    }
    std::printf(".\n");
    std::printf("Damaged mixes, -j 2 against -j 1 (median wall clock):");
    for (std::size_t i = 0; i + 1 < rows.mixed_by_threads.size(); i += 2) {
        const Row& mixed_one = rows.mixed_by_threads[i];
        const Row& mixed_two = rows.mixed_by_threads[i + 1];
        if (!mixed_one.failure.empty() || !mixed_two.failure.empty()) continue;
        const double one_seconds = median_seconds(mixed_one.samples);
        const double two_seconds = median_seconds(mixed_two.samples);
        // A ratio above 1 means -j 2 finished sooner: 2.0 s at -j 1 and 1.25 s at -j 2 print
        // 1.60x. When either row of a pair failed, that seed is skipped.
        std::printf("%s seed %u %.3f s / %.3f s (%.2fx)", i > 0 ? "," : "", MIXED_SEEDS[i / 2],
                    one_seconds, two_seconds, one_seconds / two_seconds);
    }
    std::printf(".\n");
}
