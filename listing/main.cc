// deflatelist [--blocks] [--at <offset>] <input> [<output>]: lists a raw DEFLATE stream (RFC
// 1951) block by block and code by code, with the position of every bit in the input; with
// --html, writes a page that shows the same instead.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

#include "files/command_line.h"
#include "files/file_offset.h"
#include "files/hex_number.h"
#include "files/program_files.h"
#include "inflate/decode_outcome.h"
#include "listing/listing_driver.h"

namespace {

using namespace files;

constexpr int EXIT_STREAM_FAULT = 1;
constexpr int EXIT_FAILURE_LINE = 2;

constexpr const char* USAGE = "deflatelist [--blocks] [--at <offset>] <input> [<output>]";
constexpr const char* HTML_USAGE = "deflatelist --html [--at <offset>] <input> <page.html>";

enum class Request { list, help, version, usage_failure, unknown_option, bad_offset };

struct CommandLine {
    Request request;
    bool blocks_only;
    bool html;
    std::uint64_t offset;  // --at, 0 without it
    const char* input;     // the first operand
    const char* output;    // the second operand, or null for standard output
    const char* refused;   // the unknown option or the offset that is not a number
};

// The first unknown option, --help or --version decides at once.
CommandLine read_command_line(int argc, char** argv) {
    CommandLine line{Request::list, false, false, 0, nullptr, nullptr, nullptr};
    const char* operands[2] = {nullptr, nullptr};
    int operand_count = 0;
    ArgumentScan scan = scan_arguments(argc, argv);
    const char* argument = nullptr;
    for (ArgumentKind kind; (kind = next_argument(scan, argument)) != ArgumentKind::end;) {
        if (kind == ArgumentKind::operand) {
            if (operand_count < 2) operands[operand_count] = argument;
            ++operand_count;
        } else if (std::strcmp(argument, "--blocks") == 0) {
            line.blocks_only = true;
        } else if (std::strcmp(argument, "--html") == 0) {
            line.html = true;
        } else if (std::strcmp(argument, "--at") == 0) {
            const char* const value = option_value(scan);
            if (value == nullptr) {
                line.request = Request::usage_failure;
                return line;
            }
            const std::optional<std::uint64_t> offset = files::hex_number(value);
            if (!offset) {
                line.request = Request::bad_offset;
                line.refused = value;
                return line;
            }
            line.offset = *offset;
        } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0) {
            line.request = argument[2] == 'h' ? Request::help : Request::version;
            return line;
        } else {
            line.request = Request::unknown_option;
            line.refused = argument;
            return line;
        }
    }
    if (operand_count < 1 || operand_count > 2) line.request = Request::usage_failure;
    // A page lists items, and is written to a file of its own.
    if (line.html && (line.blocks_only || operand_count != 2)) line.request = Request::usage_failure;
    line.input = operands[0];
    line.output = operands[1] != nullptr ? operands[1] : "-";
    return line;
}

int fail(const char* subject, const char* what) {
    std::fprintf(stderr, "deflatelist: %s: %s\n", subject, what);
    return EXIT_FAILURE_LINE;
}


// Positions input at offset: a seek where it can, else by reading. 0, EINVAL for an offset
// past the end of the input, or the error number of a failed read.
int reach_offset(std::FILE* input, std::uint64_t offset) {
    if (offset == 0) return 0;
    struct stat status {};
    if (fstat(fileno(input), &status) == 0 && S_ISREG(status.st_mode) &&
        offset > static_cast<std::uint64_t>(status.st_size))
        return EINVAL;
    if (files::seek_to_offset(input, offset)) return 0;
    static std::uint8_t skip_buffer[files::COPY_BUFFER_SIZE];
    const files::CopyResult skipped = files::skip_by_reading(input, offset, skip_buffer);
    if (skipped.status == files::COPY_INPUT_ENDED) return EINVAL;
    return skipped.error_number;
}

// The page of the stream that input holds from its current position: its chunks, then the
// input's name, the fault that ended decoding if any, and the summary. write_error gets the
// page's first failed write.
listing::ListFileResult write_page(std::FILE* input, std::FILE* output, const char* input_name,
                                   std::uint64_t offset, int& write_error) {
    static listing::PageText page;
    listing::begin_page(page, output);
    const listing::ListFileResult result = listing::page_stream(input, page);
    listing::write_page_bytes(page, listing::PAGE_NAME,
                              std::span(reinterpret_cast<const std::uint8_t*>(input_name), std::strlen(input_name)));
    const bool fault = result.outcome == worker::DriveOutcome::finished && result.decode.result != 0;
    if (fault) {
        const char* const text = inflate::fault_text(result.decode.result, result.decode.invalid_symbol);
        listing::write_page_bytes(page, listing::PAGE_FAULT,
                                  std::span(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)));
    }
    write_error = listing::end_page(page, listing::PageEnd{8 * offset, fault, result.fault_position});
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = read_command_line(argc, argv);
    switch (line.request) {
    case Request::unknown_option:
        return fail(line.refused, "unknown option");
    case Request::bad_offset:
        return fail(line.refused, "not a hexadecimal number of at most 16 digits");
    case Request::usage_failure:
        return fail("usage", line.html ? HTML_USAGE : USAGE);
    case Request::help:
    case Request::version:
        return print_help_or_version("deflatelist", line.request == Request::help, {USAGE, HTML_USAGE},
                                     "  --blocks       list blocks, code descriptions and statistics only\n"
                                     "  --html         write a page that shows the stream, for a browser\n"
                                     "  --at <offset>  the stream starts at this byte of the input (hexadecimal)\n"
                                     "  --help         print this and exit\n"
                                     "  --version      print the version and exit\n");
    case Request::list:
        break;
    }
    const char* const input_name = input_file_name(line.input);
    const char* const output_name = output_file_name(line.output);
    std::FILE* const input = open_input_file(line.input);
    if (input == nullptr) return fail(input_name, std::strerror(errno));
    if (const int error = reach_offset(input, line.offset); error != 0)
        return fail(input_name, error == EINVAL ? "--at offset lies past the end of the input"
                                                : std::strerror(error));
    if (is_input_file(line.output, input)) return fail(output_name, "is the input file");
    std::FILE* const output = open_output_file(line.output);
    if (output == nullptr) return fail(output_name, std::strerror(errno));

    listing::ListFileResult result;
    int write_error = 0;
    if (line.html) {
        result = write_page(input, output, input_name, line.offset, write_error);
        std::fclose(input);
    } else {
        static listing::ListingText text;
        text.file = output;
        text.first_bit = 8 * line.offset;
        const inflate::Listing level = line.blocks_only ? inflate::Listing::BLOCKS : inflate::Listing::ITEMS;
        result = listing::list_stream(input, level, text);
        std::fclose(input);
        if (result.outcome == worker::DriveOutcome::write_failed)
            return fail(output_name, std::strerror(result.error));
        if (result.outcome == worker::DriveOutcome::finished && result.decode.result != 0)
            write_error = listing::write_fault_line(
                text, result.fault_position, inflate::fault_text(result.decode.result, result.decode.invalid_symbol));
        if (write_error == 0) write_error = listing::flush_listing(text);
    }
    const inflate::DecodeOutcome& decoded = result.decode;
    const bool finished = result.outcome == worker::DriveOutcome::finished;
    // Closed before a read error is reported, so that the lines made before it are kept.
    const int close_error = close_output_file(output);
    if (write_error != 0) return fail(output_name, std::strerror(write_error));
    if (!finished) return fail(input_name, std::strerror(result.error));
    if (close_error != 0) return fail(output_name, std::strerror(close_error));

    // A fault that ended decoding comes first; one that was read through still fails the run.
    const bool ended = decoded.result != 0;
    const std::int32_t fault = ended ? decoded.result : decoded.read_through;
    if (fault == 0) return 0;
    std::fprintf(stderr, "deflatelist: %s: %s %s block %u\n", input_name,
                 inflate::fault_text(fault, decoded.invalid_symbol), inflate::fault_block_word(fault),
                 static_cast<unsigned>(ended ? decoded.block : decoded.read_through_block));
    return EXIT_STREAM_FAULT;
}
