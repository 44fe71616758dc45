// How long rawrecover --repair takes to find one flipped bit: seeded flips in a gzip member of
// about 10 MB of coded data that decode to its end with no fault seen (the whole stream is
// weighed), and in the largest real member where a fault or a broken parse is seen (only the
// bits before it are tried). Processor time of each run, against the targets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct Flip {
    std::uint64_t bit = 0;  // in the member's file
    double cpu_seconds = 0;
    bool repaired = false;  // status 0, a repaired line and the data exactly
    std::string skipped;    // without --repair: the first skipped place's reason, if any
};

struct RepairTime {
    std::string member;  // where it came from
    std::uint64_t coded_bytes = 0;
    std::size_t drawn = 0;  // flips drawn to find those of the kind
    std::vector<Flip> flips;
};

struct RepairTimes {
    RepairTime no_fault;
    RepairTime fault_seen;
    std::string failure;  // set when a program failed or a member did not come back
};

// Makes the 10 MB member from the text and reads the largest of the members
// in inputs; writes its files in scratch.
RepairTimes measure_repair_times(const std::filesystem::path& inputs,
                                 const std::filesystem::path& scratch);

// Prints the two rows with their targets; true when both are met.
bool print_repair_times(const RepairTimes& times);
