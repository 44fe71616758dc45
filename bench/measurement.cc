// Running the programs through timed_run and reducing the samples to figures.
#include "bench/measurement.h"

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tests/support/program_runner.h"

using namespace test_support;

namespace {

// A decimal megabyte, 10^6 bytes, so the rates come out in MB as the header states them.
constexpr double BYTES_PER_MEGABYTE = 1e6;

// Hands timed_run the path for the program's standard output, then the program and its arguments.
// timed_run's own standard output must then hold three figures in order: seconds, peak KiB and the
// program's exit status. Any mismatch throws, so a sample is returned only for a run whose status
// and checked sizes are what the command expects.
RunSample run_command(const std::string& timed_run, const Command& command) {
    std::vector<std::string> arguments = {command.standard_output, command.program};
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    const ProgramResult result = run_program(timed_run, arguments);
    std::istringstream report(result.standard_output);
    RunSample sample{};
    int status = -1;
    // This exit status is timed_run's own. The program's status is the third figure of the report,
    // and it is set against expected_status below.
    if (result.exit_status != 0 || !(report >> sample.seconds >> sample.peak_kib >> status))
        throw std::runtime_error("timed_run failed: " + result.standard_error);
    if (status != command.expected_status)
        throw std::runtime_error(command.program + " ended with status " + std::to_string(status));
    if (command.standard_output_size) {
        const std::uintmax_t size = std::filesystem::file_size(command.standard_output);
        if (size != *command.standard_output_size)
            throw std::runtime_error(command.program + " printed " + std::to_string(size) +
                                     " bytes instead of " +
                                     std::to_string(*command.standard_output_size));
    }
    if (!command.output_file.empty()) {
        const std::uintmax_t size = std::filesystem::file_size(command.output_file);
        // The file is removed before its size is judged, so a run that throws leaves no output
        // file behind for the next run.
        std::filesystem::remove(command.output_file);
        if (command.output_size && size != *command.output_size)
            throw std::runtime_error(command.program + " wrote " + std::to_string(size) +
                                     " bytes instead of " + std::to_string(*command.output_size));
    }
    return sample;
}

}  // namespace

RunSample run_once(const std::string& timed_run, std::span<const Command> commands) {
    RunSample total{0, 0};
    for (const Command& command : commands) {
        const RunSample sample = run_command(timed_run, command);
        total.seconds += sample.seconds;
        // The commands run one after another, so their times add up, but only the largest peak
        // counts.
        total.peak_kib = std::max(total.peak_kib, sample.peak_kib);
    }
    return total;
}

Throughput throughput(std::span<const RunSample> samples, std::uint64_t bytes) {
    std::vector<double> rates;
    // Each rate is in decimal megabytes per second for the same byte count, so a slower sample
    // gives a lower rate.
    for (const RunSample& sample : samples)
        rates.push_back(static_cast<double>(bytes) / BYTES_PER_MEGABYTE / sample.seconds);
    std::sort(rates.begin(), rates.end());
    const std::size_t middle = rates.size() / 2;
    // With rates 3, 5, 4 and 6, the sorted list is 3, 4, 5, 6 and middle is 2. The even case gives
    // a median of (4 + 5) / 2 = 4.5, with a min of 3 and a max of 6.
    const double median =
        rates.size() % 2 == 1 ? rates[middle] : (rates[middle - 1] + rates[middle]) / 2;
    return {median, rates.front(), rates.back()};
}

long peak_kib(std::span<const RunSample> samples) {
    long peak = 0;
    for (const RunSample& sample : samples)
        peak = std::max(peak, sample.peak_kib);
    return peak;
}

double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    // Seconds and microseconds are summed separately and the microseconds are then scaled. Callers
    // take the difference of two calls to get the time of the children waited for in between.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}
