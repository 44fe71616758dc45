// rawinflate <input> <output>: decodes a raw DEFLATE stream (RFC 1951) into its bytes and
// prints one statistics line per block.
#include <cstdint>
#include <cstdio>

#include "files/program_files.h"
#include "files/run_end.h"
#include "inflate/decode_outcome.h"
#include "inflate/decoder_driver.h"

namespace {

using namespace files;
using inflate::DecodeOutcome;

constexpr const char* PROGRAM = "rawinflate";
constexpr int EXIT_STREAM_FAULT = 1;
// Its usage and open failures are silent, with the status of a failure line.
constexpr int EXIT_FILE_FAILURE = EXIT_FAILURE_LINE;

int report_stream_fault(const char* path, std::int32_t fault, inflate::InvalidSymbolSite site,
                        std::uint32_t block) {
    std::fprintf(stderr, "%s: %s: %s %s block %u\n", PROGRAM, path,
                 inflate::fault_text(fault, site), inflate::fault_block_word(fault),
                 static_cast<unsigned>(block));
    return EXIT_STREAM_FAULT;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return EXIT_FILE_FAILURE;
    const char* const input_path = argv[1];
    const char* const output_path = argv[2];
    const char* const input_name = input_file_name(input_path);
    const char* const output_name = output_file_name(output_path);
    std::FILE* const input = open_input_file(input_path);
    if (input == nullptr) return EXIT_FILE_FAILURE;
    if (reports_input_file(PROGRAM, output_path, output_name, input)) return EXIT_FILE_FAILURE;
    std::FILE* const output = open_output_file(output_path);
    if (output == nullptr) return EXIT_FILE_FAILURE;

    const inflate::DecodeFileResult result =
        inflate::decode_file(input, output, lines_stream(output));
    std::fclose(input);
    const int write_error = result.outcome == worker::DriveOutcome::write_failed ? result.error : 0;
    const int read_error = result.outcome == worker::DriveOutcome::read_failed ? result.error : 0;
    // A statistics line lost on a full disk is a failure too, not a quiet success.
    const int status = end_run(PROGRAM, {output, output_name, write_error}, input_name, read_error);
    if (status != 0) return status;

    // A fault that ended decoding comes first; one that was read through still fails the run.
    const DecodeOutcome& decoded = result.decode;
    if (decoded.result != 0)
        return report_stream_fault(input_name, decoded.result, decoded.invalid_symbol,
                                   decoded.block);
    if (decoded.read_through != 0)
        return report_stream_fault(input_name, decoded.read_through, decoded.invalid_symbol,
                                   decoded.read_through_block);
    return 0;
}
