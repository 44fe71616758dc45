// The failure lines and the end that the programs share.
#include "files/run_end.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "files/escaped_text.h"
#include "files/program_files.h"

namespace files {

int report_failure(const char* program, const char* subject, const char* what) {
    // A path may hold a newline; escaped, the failure stays one line.
    char escaped[escaped_room(PATH_MAX)];
    escaped_text({reinterpret_cast<const std::uint8_t*>(subject), std::strlen(subject)},
                 EscapeForm::message, escaped);
    std::fprintf(stderr, "%s: %s: %s\n", program, escaped, what);
    return EXIT_FAILURE_LINE;
}

std::FILE* open_input_reported(const char* program, const char* path) {
    std::FILE* const input = open_input_file(path);
    if (input == nullptr) report_failure(program, input_file_name(path), std::strerror(errno));
    return input;
}

bool reports_input_file(const char* program, const char* path, const char* name, std::FILE* input) {
    if (!is_input_file(path, input)) return false;
    report_failure(program, name, "is the input file");
    return true;
}

std::FILE* open_output_reported(const char* program, const char* path, std::FILE* input) {
    const char* const name = output_file_name(path);
    // The check comes before open_output_file because opening with "wb" truncates the file, which
    // would destroy the input before it is read.
    if (reports_input_file(program, path, name, input)) return nullptr;
    std::FILE* const output = open_output_file(path);
    if (output == nullptr) report_failure(program, name, std::strerror(errno));
    return output;
}

int end_run(const char* program, RunOutput output, const char* input_name, int read_error,
            RunOutput extra) {
    if (output.write_error != 0)
        return report_failure(program, output.name, std::strerror(output.write_error));
    // Both files are closed before any failure is told, so a read failure still leaves the output
    // made so far written out and closed.
    const int close_error = output.file != nullptr ? close_output_file(output.file) : 0;
    // When extra's write failed, its file is not closed here and is left to the process's exit,
    // like output's above.
    const int extra_error = extra.write_error != 0  ? extra.write_error
                            : extra.file != nullptr ? close_output_file(extra.file)
                                                    : 0;
    // Only the first failure in this order gets a line: if the read and output's close both
    // failed, only the read's line is printed and the status is 2.
    if (read_error != 0) return report_failure(program, input_name, std::strerror(read_error));
    if (close_error != 0) return report_failure(program, output.name, std::strerror(close_error));
    if (extra_error != 0) return report_failure(program, extra.name, std::strerror(extra_error));
    // Checked last, and even when output is another file, because the program's own lines may have
    // gone to standard output.
    if (const int error = finish_standard_output(); error != 0)
        return report_failure(program, "standard output", std::strerror(error));
    return 0;
}

}  // namespace files
