// rawrecover [--fill <hex byte>] [--map <file>] <input> <output>: decodes a raw DEFLATE stream
// (RFC 1951), and after damage picks decoding up again at the next block that can be found,
// writing a fill byte for every byte that cannot be known.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "files/command_line.h"
#include "files/hex_number.h"
#include "files/program_files.h"
#include "inflate/decode_outcome.h"
#include "recover/recovery_driver.h"

namespace {

using namespace files;

constexpr int EXIT_DAMAGED = 1;
constexpr int EXIT_FAILURE_LINE = 2;

constexpr const char* USAGE = "rawrecover [--fill <hex byte>] [--map <file>] <input> <output>";
// '?': a byte that stands out in text, where most recovered streams come from.
constexpr std::uint8_t DEFAULT_FILL = 0x3F;

enum class Request { recover, help, version, usage_failure, unknown_option, bad_fill };

struct CommandLine {
    Request request;
    std::uint8_t fill;
    const char* map;       // --map, or null
    const char* input;     // the first operand
    const char* output;    // the second operand
    const char* refused;   // the unknown option or the fill that is not a byte
};

// The first unknown option, --help or --version decides at once.
CommandLine read_command_line(int argc, char** argv) {
    CommandLine line{Request::recover, DEFAULT_FILL, nullptr, nullptr, nullptr, nullptr};
    const char* operands[2] = {nullptr, nullptr};
    int operand_count = 0;
    ArgumentScan scan = scan_arguments(argc, argv);
    const char* argument = nullptr;
    for (ArgumentKind kind; (kind = next_argument(scan, argument)) != ArgumentKind::end;) {
        const bool fill = std::strcmp(argument, "--fill") == 0;
        if (kind == ArgumentKind::operand) {
            if (operand_count < 2) operands[operand_count] = argument;
            ++operand_count;
        } else if (fill || std::strcmp(argument, "--map") == 0) {
            const char* const value = option_value(scan);
            if (value == nullptr) {
                line.request = Request::usage_failure;
                return line;
            }
            if (!fill) {
                line.map = value;
                continue;
            }
            const std::optional<std::uint64_t> byte = files::hex_number(value);
            if (!byte || *byte > 0xFF) {
                line.request = Request::bad_fill;
                line.refused = value;
                return line;
            }
            line.fill = static_cast<std::uint8_t>(*byte);
        } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0) {
            line.request = argument[2] == 'h' ? Request::help : Request::version;
            return line;
        } else {
            line.request = Request::unknown_option;
            line.refused = argument;
            return line;
        }
    }
    if (operand_count != 2) line.request = Request::usage_failure;
    line.input = operands[0];
    line.output = operands[1];
    return line;
}

int fail(const char* subject, const char* what) {
    std::fprintf(stderr, "rawrecover: %s: %s\n", subject, what);
    return EXIT_FAILURE_LINE;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = read_command_line(argc, argv);
    switch (line.request) {
    case Request::unknown_option:
        return fail(line.refused, "unknown option");
    case Request::bad_fill:
        return fail(line.refused, "not a byte in hexadecimal");
    case Request::usage_failure:
        return fail("usage", USAGE);
    case Request::help:
    case Request::version:
        return print_help_or_version("rawrecover", line.request == Request::help, {USAGE},
                                     "  --fill <hex byte>  written for every byte that cannot be known (default 3F)\n"
                                     "  --map <file>       the runs of unknown and suspect bytes, one a line\n"
                                     "  --help             print this and exit\n"
                                     "  --version          print the version and exit\n");
    case Request::recover:
        break;
    }
    const char* const input_name = input_file_name(line.input);
    const char* const output_name = output_file_name(line.output);
    std::FILE* const input = open_input_file(line.input);
    if (input == nullptr) return fail(input_name, std::strerror(errno));
    if (is_input_file(line.output, input)) return fail(output_name, "is the input file");
    if (line.map != nullptr && is_input_file(line.map, input)) return fail(line.map, "is the input file");
    std::FILE* const output = open_output_file(line.output);
    if (output == nullptr) return fail(output_name, std::strerror(errno));
    std::FILE* map = nullptr;
    if (line.map != nullptr && (map = open_output_file(line.map)) == nullptr)
        return fail(output_file_name(line.map), std::strerror(errno));

    static recover::InputWindow window;
    recover::start_window(window, input);
    static recover::RecoveredOutput out;
    recover::start_output(out, output, map, line.fill);
    std::FILE* const lines = lines_stream(output);
    const recover::RecoveryResult result = recover::recover_stream(window, out, lines);
    recover::finish_map(out);
    std::fclose(input);
    if (result.outcome == worker::DriveOutcome::write_failed)
        return fail(output_name, std::strerror(result.error));
    const std::uint64_t known = out.written - out.unknown - out.suspect;
    if (lines != nullptr)
        std::fprintf(lines,
                     "recovered %" PRIu64 " bytes: %" PRIu64 " known, %" PRIu64 " unknown, %" PRIu64
                     " suspect; %" PRIu64 " bits skipped in %u places\n",
                     out.written, known, out.unknown, out.suspect, result.bits_skipped,
                     static_cast<unsigned>(result.places_skipped));
    // Closed before a read error is reported, so that the bytes recovered before it are kept.
    const int close_error = close_output_file(output);
    const int map_error = map != nullptr ? (out.map_error != 0 ? out.map_error : close_output_file(map)) : 0;
    if (result.outcome == worker::DriveOutcome::read_failed)
        return fail(input_name, std::strerror(result.error));
    if (close_error != 0) return fail(output_name, std::strerror(close_error));
    if (map_error != 0) return fail(line.map, std::strerror(map_error));
    if (const int error = finish_standard_output(); error != 0)
        return fail("standard output", std::strerror(error));

    return result.places_skipped != 0 || out.unknown != 0 || out.suspect != 0 ? EXIT_DAMAGED : 0;
}
