// streamscan --raw on runs of one byte value and on slices of machine code, against noise.
#include "bench/raw_times.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "bench/bench_rows.h"
#include "bench/input_names.h"
#include "bench/measurement.h"
#include "tests/support/program_runner.h"

using namespace test_support;

namespace {

constexpr std::size_t RUN_SIZE = 64 * 1024;
constexpr std::size_t SLICE_SIZE = 128 * 1024;
// A cap on slices over all the chosen libraries together, not per library.
constexpr std::size_t SLICES_MOST = 24;
// The target is a speed on an input of at least this share of the speed on noise of its size. That
// means the input's time may be at most three times the noise's.
constexpr double SHARE_OF_NOISE = 1.0 / 3;
// Only this many of the slowest inputs are printed, but every input counts toward the verdict.
constexpr std::size_t SLOWEST_PRINTED = 8;
const std::filesystem::path LIBRARY_FOLDER = "/usr/lib/x86_64-linux-gnu";
// Libraries whose tables decode as long streams of 8-bit literals: an image codec's and a
// regular-expression engine's. Where none is installed, the largest libraries up to
// FALLBACK_MOST bytes stand in.
constexpr const char* LIBRARY_PREFIXES[] = {"libjpeg.so", "libpcre"};
constexpr std::uintmax_t FALLBACK_MOST = 2 * 1024 * 1024;
constexpr std::size_t FALLBACK_LIBRARIES = 2;

// Noise files are named by their size, so each input finds the noise of its own size. The prefix
// lets measure_raw_times leave them out of the inputs.
std::string noise_name(std::size_t size) { return "noise_" + std::to_string(size) + ".bin"; }

std::vector<std::filesystem::path> chosen_libraries() {
    std::vector<std::filesystem::path> named;
    std::vector<std::pair<std::uintmax_t, std::filesystem::path>> sized;
    std::error_code error;
    // This error-code form yields no entries, instead of throwing, when the folder cannot be read.
    for (const auto& entry : std::filesystem::directory_iterator(LIBRARY_FOLDER, error)) {
        // is_regular_file follows links, so the symlink test keeps a library from being taken
        // twice, once under a link name and once under its real name. Files shorter than one slice
        // give no slice at all.
        if (!entry.is_regular_file() || entry.is_symlink() || entry.file_size() < SLICE_SIZE)
            continue;
        const std::string name = entry.path().filename().string();
        // Any name holding .so counts, including versioned names such as those ending in .so.1.
        if (name.find(".so") == std::string::npos) continue;
        const bool wanted =
            std::any_of(std::begin(LIBRARY_PREFIXES), std::end(LIBRARY_PREFIXES),
                        [&](const char* prefix) { return name.starts_with(prefix); });
        if (wanted) named.push_back(entry.path());
        // Every library that is small enough is noted, but this list is used only when no named
        // library is found.
        if (entry.file_size() <= FALLBACK_MOST) sized.emplace_back(entry.file_size(), entry.path());
    }
    std::sort(named.begin(), named.end());
    if (!named.empty()) return named;
    // Sorting in reverse orders by size descending, with ties broken by path, so the largest
    // libraries up to FALLBACK_MOST come first.
    std::sort(sized.rbegin(), sized.rend());
    for (std::size_t i = 0; i < std::min(sized.size(), FALLBACK_LIBRARIES); ++i)
        named.push_back(sized[i].second);
    return named;
}

}  // namespace

std::size_t write_raw_time_inputs(const std::filesystem::path& folder,
                                  std::span<const std::uint8_t> noise) {
    const std::filesystem::path inputs = folder / RAW_TIMES_FOLDER;
    // The folder is cleared first, so slices of libraries that are no longer found do not linger
    // among the inputs.
    std::filesystem::remove_all(inputs);
    std::filesystem::create_directories(inputs);
    for (unsigned value = 0; value < 256; ++value) {
        char name[16];
        // Each file is named by its byte value in two hex digits, one file for every value from 0
        // to 255.
        std::snprintf(name, sizeof name, "run_%02X.bin", value);
        write_file((inputs / name).string(),
                   std::vector<std::uint8_t>(RUN_SIZE, static_cast<std::uint8_t>(value)));
    }
    std::size_t slices = 0;
    for (const std::filesystem::path& library : chosen_libraries()) {
        const std::vector<std::uint8_t> bytes = read_file(library.string());
        // Slices lie back to back at multiples of SLICE_SIZE, and a tail shorter than a slice is
        // dropped. So a 300 KiB library gives slices at 0 and 131072. Once SLICES_MOST is reached,
        // later libraries are still read but give no slices.
        for (std::size_t at = 0; at + SLICE_SIZE <= bytes.size() && slices < SLICES_MOST;
             at += SLICE_SIZE, ++slices) {
            const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(at);
            write_file((inputs / (library.filename().string() + "@" + std::to_string(at) + ".bin"))
                           .string(),
                       {first, first + static_cast<std::ptrdiff_t>(SLICE_SIZE)});
        }
    }
    for (const std::size_t size : {RUN_SIZE, SLICE_SIZE}) {
        // Both noise files are cut from the front of the same noise. This check comes after the
        // runs and slices have already been written.
        if (noise.size() < size) throw std::runtime_error("too little noise for the raw times");
        write_file((inputs / noise_name(size)).string(), {noise.begin(), noise.begin() + size});
    }
    return slices;
}

RawTimes measure_raw_times(const std::filesystem::path& inputs, int runs) {
    RawTimes times;
    const std::filesystem::path folder = inputs / RAW_TIMES_FOLDER;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (!entry.path().filename().string().starts_with("noise_")) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    const auto scan = [](const std::filesystem::path& file) {
        // Output is discarded and neither output size is checked. Only the status, expected to be
        // 0, and the timing matter.
        return Command{STREAMSCAN_PROGRAM, {"--raw", file.string()}, DISCARD, "", std::nullopt};
    };
    try {
        for (const std::filesystem::path& file : files) {
            const std::size_t size = std::filesystem::file_size(file);
            // The noise of the input's size must exist. Only RUN_SIZE and SLICE_SIZE noise is
            // written, matching the two input sizes.
            const Command commands[] = {scan(file), scan(folder / noise_name(size))};
            std::vector<RunSample> input_samples;
            std::vector<RunSample> noise_samples;
            // There are runs + 1 rounds, and round 0 is a warm-up whose samples are dropped. Input
            // and noise alternate within a round, so both see the same load on the machine.
            for (int round = 0; round <= runs; ++round) {
                const RunSample input = run_once(TIMED_RUN_PROGRAM, {commands, 1});
                const RunSample noise = run_once(TIMED_RUN_PROGRAM, {commands + 1, 1});
                if (round == 0) continue;
                input_samples.push_back(input);
                noise_samples.push_back(noise);
            }
            times.inputs.push_back({file.filename().string(), size, median_seconds(input_samples),
                                    median_seconds(noise_samples)});
        }
    } catch (const std::exception& error) {
        // A failed run ends all measuring, and the inputs measured before it stay in times.
        times.failure = error.what();
    }
    return times;
}

bool print_raw_times(const RawTimes& times) {
    std::printf(
        "\nstreamscan --raw on runs of one byte value (%zu KiB each) and on %zu KiB slices of\n"
        "libraries in %s, each against noise of its size, timed in turns\n"
        "(target: at least a third of the speed on noise, on every input):\n",
        RUN_SIZE / 1024, SLICE_SIZE / 1024, LIBRARY_FOLDER.c_str());
    if (!times.failure.empty()) {
        std::printf("  FAILED: %s\n", times.failure.c_str());
        return false;
    }
    std::vector<RawTime> slowest = times.inputs;
    // Speed against noise of the same size is the ratio of the times.
    const auto share = [](const RawTime& time) { return time.noise_seconds / time.seconds; };
    // Sorting by share ascending puts the inputs that are slowest relative to noise first. With 10
    // ms on noise, 25 ms on the input gives a share of 0.4 and passes, while 40 ms gives 0.25 and
    // fails.
    std::sort(slowest.begin(), slowest.end(),
              [&](const RawTime& a, const RawTime& b) { return share(a) < share(b); });
    // Counts over all inputs, not just the printed ones.
    const auto passing = static_cast<std::size_t>(
        std::count_if(slowest.begin(), slowest.end(),
                      [&](const RawTime& time) { return share(time) >= SHARE_OF_NOISE; }));
    std::printf("  %-40s %9s %9s %7s  %s\n", "input (slowest first)", "ms", "noise ms", "share",
                "result");
    for (std::size_t i = 0; i < std::min(slowest.size(), SLOWEST_PRINTED); ++i)
        std::printf("  %-40s %9.2f %9.2f %7.2f  %s\n", slowest[i].input.c_str(),
                    1e3 * slowest[i].seconds, 1e3 * slowest[i].noise_seconds, share(slowest[i]),
                    share(slowest[i]) >= SHARE_OF_NOISE ? "pass" : "FAIL");
    std::printf("  %zu of %zu inputs at least a third of the speed on noise: %s\n", passing,
                slowest.size(), passing == slowest.size() ? "pass" : "FAIL");
    // With no inputs at all, 0 of 0 counts as passing.
    return passing == slowest.size();
}
