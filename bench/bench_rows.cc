// The rows of the benchmark table, measured and printed.
#include "bench/bench_rows.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

Target at_least(double mbps) {
    char text[32];
    std::snprintf(text, sizeof text, ">= %.0f MB/s", mbps);
    return {text, mbps};
}

Row row_of(std::string program, std::string input, std::uint64_t bytes, Command command) {
    return {
        std::move(program), std::move(input), bytes, {std::move(command)}, std::nullopt, {}, {}};
}

void measure_rows(std::span<Row* const> rows, int runs) {
    // Runs plus one rounds: round 0 is the warm-up, whose samples are dropped, so each row that
    // does not fail ends with exactly runs samples.
    for (int round = 0; round <= runs; ++round) {
        if (round == 0)
            std::fprintf(stderr, "bench_suite: warm-up round\n");
        else
            std::fprintf(stderr, "bench_suite: round %d of %d\n", round, runs);
        for (Row* row : rows) {
            // A row that failed once is skipped in every later round, so it keeps fewer samples
            // than the others.
            if (!row->failure.empty()) continue;
            try {
                const RunSample sample = run_once(TIMED_RUN_PROGRAM, row->commands);
                if (round > 0) row->samples.push_back(sample);
            } catch (const std::exception& error) {
                row->failure = error.what();
            }
        }
    }
}

bool passes(const Row& row) {
    // A row with no target never passes, whatever its figures.
    return row.failure.empty() && row.target &&
           throughput(row.samples, row.bytes).median >= row.target->min_mbps;
}

void print_row(const Row& row, double floor_mbps) {
    std::printf("%-12s %-38s %6.1f ", row.program.c_str(), row.input.c_str(),
                static_cast<double>(row.bytes) / 1e6);
    if (!row.failure.empty()) {
        std::printf("FAILED: %s\n", row.failure.c_str());
        return;
    }
    // A failed row has returned above, so only rows without a failure get figures here.
    const Throughput rate = throughput(row.samples, row.bytes);
    // With floor_mbps 0 the floor column prints 0.00 rather than dividing by zero.
    std::printf("%8.1f [%7.1f .. %7.1f] %6.2f %8ld  %-16s %s\n", rate.median, rate.min, rate.max,
                floor_mbps > 0 ? rate.median / floor_mbps : 0.0, peak_kib(row.samples),
                row.target ? row.target->text.c_str() : "",
                row.target ? (passes(row) ? "pass" : "FAIL") : "");
}

double median_seconds(std::span<const RunSample> samples) {
    std::vector<double> seconds;
    for (const RunSample& sample : samples)
        seconds.push_back(sample.seconds);
    // Sorted, the middle element is the median for an odd count; for an even count the two middle
    // ones are averaged, e.g. {1, 3, 4, 8} gives (3 + 4) / 2 = 3.5.
    std::sort(seconds.begin(), seconds.end());
    const std::size_t middle = seconds.size() / 2;
    return seconds.size() % 2 == 1 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
}
