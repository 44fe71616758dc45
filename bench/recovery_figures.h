// What rawrecover makes of damage: copies of the real text members, each with 32 bytes
// overwritten inside a block other than the last, the noise with nothing in it to pick up, and
// a member after 8 MiB of noise. The program's output, map and lines are compared with the original text; nothing
// here is timed, but the processor time of the runs is taken for information.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One damaged member, as rawrecover decoded it.
struct DamagedMember {
    std::string name;
    std::size_t blocks = 0;
    std::size_t damaged_block = 0;   // 1 for the first, as deflatelist counts
    std::uint64_t damage_offset = 0;  // the first overwritten byte
    bool seen = false;                // something was skipped
    bool resync = false;              // the first skip ends at the start of the block after the damage
    std::uint64_t skipped_from = 0;   // the first skipped place, in bits (seen damage)
    std::uint64_t skipped_to = 0;
    std::uint64_t next_block_start = 0;  // the start of the block after the damage, in bits
    std::string fault;                   // the first skipped line's
    std::uint64_t false_bytes = 0;    // known bytes that differ from the original (seen damage)
    std::uint64_t wrong_bytes = 0;    // bytes between the longest common head and tail (unseen damage)
    std::uint64_t after_bytes = 0;    // the original's bytes after the damaged block
    std::uint64_t after_known = 0;    // of them, those that came back known (resync only)
};

struct NoiseCheck {
    std::uint64_t input_bytes = 0;
    std::size_t skipped_lines = 0;
    std::string last_skip_end;  // the last skipped line's end, "@P"
    std::string expected_end;
    std::uint64_t known_bytes = 0;
    std::uint64_t false_bytes = 0;  // the member's check: known bytes that differ from its text
    double cpu_seconds = 0;         // user and system time of the run
    bool pass = false;
};

struct RecoveryFigures {
    std::size_t members = 0;             // the members of at least three blocks
    std::size_t too_few_blocks = 0;      // members left out
    std::size_t copies_per_member = 0;   // damaged copies of each member, each at a place of its own
    std::vector<DamagedMember> damaged;  // the copies, member by member
    NoiseCheck noise;                    // the 64 MiB of noise
    NoiseCheck member_after_noise;       // a member after 8 MiB of noise
    std::string member_after_noise_name;
    // Processor time (user and system) of one run of each over the intact members.
    double recover_cpu_seconds = 0;
    double inflate_cpu_seconds = 0;
    std::uint64_t intact_bytes = 0;
    std::string failure;  // set when a program failed or its lines could not be read
};

// Reads the member list and the noise in inputs; writes its streams and outputs in scratch.
RecoveryFigures measure_recovery(const std::filesystem::path& inputs, const std::filesystem::path& scratch);

// Prints the table of the figures with their targets; true when every target is met.
bool print_recovery_figures(const RecoveryFigures& figures);
