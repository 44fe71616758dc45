// The rows of the benchmark table: the commands a row times, its target, its samples, and
// how the rows are measured in rounds and printed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/measurement.h"

// Standard output of the programs: their statistics and trace lines are made but not kept.
inline constexpr const char* DISCARD = "/dev/null";

struct Target {
    std::string text;
    double min_mbps;
};

struct Row {
    std::string program;
    std::string input;
    // What the throughput counts: the decoded output for rawinflate and deflatelist, else the input.
    std::uint64_t bytes;
    std::vector<Command> commands;
    std::optional<Target> target;
    std::vector<RunSample> samples;
    std::string failure;  // set when a run failed; the row then has no figures
};

struct Paths {
    std::filesystem::path inputs;
    std::string output;  // the one output file, in scratch, removed after each run
    std::string input(const char* name) const { return (inputs / name).string(); }
    std::uint64_t size(const char* name) const { return std::filesystem::file_size(inputs / name); }
};

// ">= <mbps> MB/s", the target of a row held to a throughput.
Target at_least(double mbps);

// A row of one command, with no target yet.
Row row_of(std::string program, std::string input, std::uint64_t bytes, Command command);

// A warm-up round, which also brings every input into the page cache, then the timed runs in
// rounds: round r takes the r-th sample of every row, so that a change in what else the
// machine runs falls on all rows alike, the floor included. A row whose run fails keeps its
// failure and no figures.
void measure_rows(std::span<Row* const> rows, int runs);

// Whether the row has figures that meet its target.
bool passes(const Row& row);

// The row's line of the table; floor_mbps 0 leaves out its share of the floor.
void print_row(const Row& row, double floor_mbps);

// The median of the samples' seconds.
double median_seconds(std::span<const RunSample> samples);
