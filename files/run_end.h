// How a program opens its files and ends its run: every failure is one line on standard
// error, "<program>: <file>: <what went wrong>", and the run's status.
#pragma once

#include <cstdio>

namespace files {

// The status of a run that ends on a failure line.
inline constexpr int EXIT_FAILURE_LINE = 2;

// Prints "<program>: <subject>: <what>" on standard error, subject escaped as a message
// (escaped_text.h). Returns EXIT_FAILURE_LINE.
int report_failure(const char* program, const char* subject, const char* what);

// The input file as open_input_file opens it; null after a failure line.
std::FILE* open_input_reported(const char* program, const char* path);

// True after a failure line when path ("-": standard output) is the file that input reads
// from, which opening it for writing would truncate; name is how the line calls it.
bool reports_input_file(const char* program, const char* path, const char* name, std::FILE* input);

// The output file as open_output_file opens it, refused first when it is the input file;
// null after a failure line.
std::FILE* open_output_reported(const char* program, const char* path, std::FILE* input);

// A file a run wrote: the file from open_output_file (null when the run keeps none open,
// such as a folder it writes files into), the name its failure lines give, and the error
// number of a write that failed, 0 for none.
struct RunOutput {
    std::FILE* file;
    const char* name;
    int write_error;
};

// The end of a run. A failed write of output ends it at once: its line, and the files are
// left to the process's exit. Otherwise closes output (so that what was made before a read
// failed is kept), then extra unless its write failed, and tells the first failure of: the
// read of the input (read_error, under input_name), output's close, extra's write or close,
// and standard output's flush. Returns EXIT_FAILURE_LINE after the line, else 0.
int end_run(const char* program, RunOutput output, const char* input_name, int read_error,
            RunOutput extra = {nullptr, nullptr, 0});

}  // namespace files
