// Runs the kit's programs through their real command line and collects what a user sees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct ProgramResult {
    int exit_status;  // 128 + signal number when the program was killed by a signal
    std::string standard_output;
    std::string standard_error;
};

// Where a program's standard streams lead, beside the captured standard error.
struct ProgramStreams {
    std::string standard_input;   // a path to read from; empty: the test's own standard input
    std::string standard_output;  // a path to write to (then not captured); empty: captured
};

// The command line that runs program with arguments: under the cross-build emulator where
// there is one, so that its first word is found on PATH.
std::vector<std::string> program_command(const std::string& program,
                                         const std::vector<std::string>& arguments);

// Runs program with arguments (under the cross-build emulator where there is one).
ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const ProgramStreams& streams = {});

// A fresh folder under the system's temporary folder, removed with everything in it.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return (path / name).string(); }
    std::filesystem::path path;
};

std::vector<std::uint8_t> read_file(const std::string& path);

// A bit's place as deflatelist and rawrecover print it: "@0000001A.3", the byte's offset in
// hexadecimal, at least 8 digits, and the bit, 0 the byte's least significant.
std::string bit_position(std::uint64_t bit);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The lines of a program's text output, without their newlines.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace test_support
