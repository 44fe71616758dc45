// streamscan --raw on the inputs that once took it quadratic time: 64 KiB runs of each byte
// value, and 128 KiB slices of shared libraries whose tables decode as long streams of
// literals, each timed against noise of the same size. Target: on every input, at least a
// third of the speed on that noise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Writes the runs, the slices of the libraries found and the noise of their sizes into
// RAW_TIMES_FOLDER in folder; returns how many slices were cut.
std::size_t write_raw_time_inputs(const std::filesystem::path& folder,
                                  std::span<const std::uint8_t> noise);

struct RawTime {
    std::string input;  // its file in RAW_TIMES_FOLDER
    std::uint64_t size = 0;
    double seconds = 0;        // median wall clock of streamscan --raw
    double noise_seconds = 0;  // the same on noise of its size, in the same rounds
};

struct RawTimes {
    std::vector<RawTime> inputs;
    std::string failure;  // set when a run failed
};

// Times each input and its noise in turns, after a warm-up run of each.
RawTimes measure_raw_times(const std::filesystem::path& inputs, int runs);

// Prints the slowest inputs against the target and how many meet it; true when all do.
bool print_raw_times(const RawTimes& times);
