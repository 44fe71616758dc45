// What rawrecover makes of damage: seeded damaged copies of real gzip members, PNG files and
// zip entries (bench/damage_inputs.h), each decoded with --map and --repair and compared with
// the original data; the noise with nothing in it to pick up, and a member after 8 MiB of
// noise. Nothing here is timed but the repair of one flipped bit (bench/repair_times.h); the
// processor time of the intact runs is taken for information.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/damage_inputs.h"
#include "bench/repair_times.h"

enum class DamageKind { zero_4k, zero_512, overwrite_4k, random_32, flip_bit, change_byte, cut };

// The figures of one kind of damage in one kind of container, over all its copies.
struct DamageRow {
    DamageKind damage = DamageKind::zero_4k;
    ContainerKind container = ContainerKind::gzip;
    std::size_t copies = 0;
    std::size_t left_out = 0;       // inputs with no place for this damage
    std::uint64_t false_bytes = 0;  // known bytes that differ from the original
    std::size_t status_zero = 0;    // damaged copies with status 0, certified repairs aside
    std::size_t located = 0;
    std::uint64_t unreached = 0;    // the original's bytes that the damage does not reach
    std::uint64_t recovered = 0;    // of them, those that came back known
    std::size_t repaired = 0;       // status 0 and the output is the original
    std::size_t wrong_repairs = 0;  // status 0 and the output is not the original
    std::size_t failures = 0;       // runs that ended with status 2 or worse
    std::string first_failure;
};

struct NoiseCheck {
    std::uint64_t input_bytes = 0;
    std::size_t skipped_lines = 0;
    std::string last_skip_end;  // the last skipped line's end, "@P"
    std::string expected_end;
    std::uint64_t false_bytes = 0;  // the member's check: known bytes that differ from its text
    double cpu_seconds = 0;         // user and system time of the run
    bool pass = false;
};

struct InputSet {
    std::size_t inputs = 0;
    std::size_t copies_per_kind = 0;  // damaged copies of each input for each kind
    std::uint64_t coded_bytes = 0;
    std::uint64_t data_bytes = 0;
};

struct RecoveryFigures {
    // Containers with --repair, as rawrecover reads them now; false when the program knows
    // only raw DEFLATE, which is then given the damaged stream cut out of each container.
    bool containers = false;
    InputSet sets[3];  // by ContainerKind
    std::vector<DamageRow> rows;
    std::size_t intact = 0;        // the inputs, undamaged
    std::size_t intact_exact = 0;  // of them, decoded to their data with status 0
    double damage_seconds = 0;     // wall clock of the damaged copies' runs
    NoiseCheck noise;              // the 64 MiB of noise
    NoiseCheck member_after_noise;
    std::string member_after_noise_name;
    // Processor time (user and system) of one run of each over the intact members' streams.
    double recover_cpu_seconds = 0;
    double inflate_cpu_seconds = 0;
    std::uint64_t intact_bytes = 0;
    RepairTimes repair_times;  // one flipped bit in a 10 MB member and in a real one
    std::string failure;       // set when a program failed or its lines could not be read
};

// Reads the member list and the noise in inputs, finds the PNG files and jars of the machine;
// writes its files in scratch.
RecoveryFigures measure_recovery(const std::filesystem::path& inputs,
                                 const std::filesystem::path& scratch);

// Prints the table of the figures with their targets; true when every target is met.
bool print_recovery_figures(const RecoveryFigures& figures);
