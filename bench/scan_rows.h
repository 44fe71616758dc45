// streamscan's rows of the benchmark table: each scan beside what it is held against, the
// same file or the same streams, with the targets that depend on those rows' figures.
#pragma once

#include <string>
#include <vector>

#include "bench/bench_rows.h"

// The scans on the default threads, one for each processor; beside them the real streams on
// each number of threads up to that, and noise and executables, and the raw scans, on one.
struct ScanRows {
    Row noise_scan;
    Row noise_slice;
    Row binary_scan;
    Row binary_slice;
    Row streams_scan;
    Row streams_inflate;
    Row raw_noise_scan;
    Row raw_text_scan;
    std::vector<Row> streams_by_threads;  // -j 1, -j 2, ...
    std::vector<Row> one_thread;          // noise, executables, raw noise, raw text
    std::vector<Row> mixed_by_threads;    // each seed's damaged mix: -j 1, then -j 2
};

// The rows, their commands made from the inputs in paths; the raw scans' lines go to files
// in scratch, where every run's output is checked to be empty.
ScanRows scan_rows(const Paths& paths, const std::string& scratch);

// The rows in the order the table prints them.
std::vector<Row*> scan_table(ScanRows& rows);

// The targets that depend on another row's figures; a target that cannot pass where that row
// failed. Call after the rows are measured.
void set_scan_targets(ScanRows& rows);

// The real streams' times against rawinflate's, the speed on each number of threads, and
// the damaged mixes' speed on two threads against one.
void print_scan_times(const ScanRows& rows);
