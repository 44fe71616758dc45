// lztokens <input> <output> [level]: writes the greedy LZ77 parse of a file as 4-byte
// tokens, searching as hard as the level (0 to 9, default 3) says.
#include <cstdio>
#include <cstdlib>

#include "files/program_files.h"
#include "files/run_end.h"
#include "tokenize/level_table.h"
#include "tokenize/tokenizer_driver.h"

namespace {

using namespace files;
using namespace tokenize;

constexpr const char* PROGRAM = "lztokens";
// Its usage and open failures are silent, with the status of a failure line.
constexpr int EXIT_REFUSED = EXIT_FAILURE_LINE;

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) return EXIT_REFUSED;
    // Refused before any file is opened, so a bad level leaves the output untouched.
    std::int32_t level = DEFAULT_LEVEL;
    if (argc > 3) {
        // Read as atoi reads it, without atoi's undefined result for huge numbers.
        const long requested = std::strtol(argv[3], nullptr, 10);
        if (requested < MIN_LEVEL || requested > MAX_LEVEL)
            return report_failure(PROGRAM, argv[3], "level must be from 0 to 9");
        level = static_cast<std::int32_t>(requested);
    }
    const char* const input_name = input_file_name(argv[1]);
    const char* const output_name = output_file_name(argv[2]);

    std::FILE* const input = open_input_file(argv[1]);
    if (input == nullptr) return EXIT_REFUSED;
    if (reports_input_file(PROGRAM, argv[2], output_name, input)) return EXIT_REFUSED;
    std::FILE* const output = open_output_file(argv[2]);
    if (output == nullptr) return EXIT_REFUSED;

    const TokenizeResult result = tokenize_file(input, output, lines_stream(output), level);
    std::fclose(input);
    const int write_error = result.outcome == worker::DriveOutcome::write_failed ? result.error : 0;
    const int read_error = result.outcome == worker::DriveOutcome::read_failed ? result.error : 0;
    // A trace line lost on a full disk is a failure too, not a quiet success.
    const int status = end_run(PROGRAM, {output, output_name, write_error}, input_name, read_error);
    if (status != 0) return status;
    return EXIT_SUCCESS;
}
