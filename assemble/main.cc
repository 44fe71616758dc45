// deflateasm <listing> [<output>]: assembles a listing of deflatelist, plain or explained,
// into the raw DEFLATE stream (RFC 1951) it describes; a listing that breaks the stream is
// refused at its line, and nothing is written.
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "assemble/stream_assembly.h"
#include "files/command_line.h"
#include "files/program_files.h"
#include "files/run_end.h"

namespace {

using namespace files;

constexpr int EXIT_REFUSED = 1;

constexpr const char* PROGRAM = "deflateasm";
constexpr const char* USAGES[] = {"deflateasm <listing> [<output>]"};

constexpr CommandLineRules RULES = {PROGRAM, {}, OptionPlace::anywhere, 1, 2, USAGES};

}  // namespace

int main(int argc, char** argv) {
    const CommandLineWalk walk = walk_operands(argc, argv, RULES);
    if (walk.request != Request::run) return answer_request(walk, RULES, USAGES[0]);
    const char* const output_path = walk.operands[1] != nullptr ? walk.operands[1] : "-";
    const char* const input_name = input_file_name(walk.operands[0]);
    const char* const output_name = output_file_name(output_path);
    std::FILE* const input = open_input_reported(PROGRAM, walk.operands[0]);
    if (input == nullptr) return EXIT_FAILURE_LINE;
    if (reports_input_file(PROGRAM, output_path, output_name, input)) return EXIT_FAILURE_LINE;

    // The stream is made whole in memory first: a refused listing leaves no output behind.
    static assemble::Assembly assembly;
    const assemble::FileAssembly result = assemble::assemble_file(input, assembly);
    if (result.read_error != 0)
        return report_failure(PROGRAM, input_name, std::strerror(result.read_error));
    if (!result.assembled) {
        const std::string what =
            "line " + std::to_string(assembly.refusal.line) + ": " + assembly.refusal.reason;
        report_failure(PROGRAM, input_name, what.c_str());
        return EXIT_REFUSED;
    }

    std::FILE* const output = open_output_reported(PROGRAM, output_path, input);
    std::fclose(input);
    if (output == nullptr) return EXIT_FAILURE_LINE;
    const int write_error = write_bytes(output, std::span(assembly.sink.bytes));
    return end_run(PROGRAM, {output, output_name, write_error}, input_name, 0);
}
