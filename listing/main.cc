// deflatelist [--blocks] [--explain] [--json] [--raw] [--at <offset>] <input> [<output>]:
// lists a DEFLATE stream (RFC 1951) block by block and code by code, with the position of every
// bit in the input, and the fields of the gzip, RFC 1950, zip or PNG container around it; each
// bit explained with --explain, as JSON Lines with --json; with --html, writes a page that
// shows the stream instead; with --tokens, the stream's parse as tokens.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

#include "container/coded_source.h"
#include "files/command_line.h"
#include "files/file_offset.h"
#include "files/hex_number.h"
#include "files/program_files.h"
#include "files/run_end.h"
#include "inflate/decode_outcome.h"
#include "listing/listing_driver.h"

namespace {

using namespace files;

constexpr int EXIT_STREAM_FAULT = 1;

constexpr const char* PROGRAM = "deflatelist";
constexpr const char* USAGES[] = {
    "deflatelist [--blocks] [--explain] [--json] [--raw] [--at <offset>] <input> [<output>]",
    "deflatelist --html [--raw] [--at <offset>] [--map <map>] <input> <page.html>",
    "deflatelist --tokens [--raw] [--at <offset>] <input> <tokens>"};
constexpr const char* HTML_USAGE = USAGES[1];
constexpr const char* TOKENS_USAGE = USAGES[2];

enum Option : int { BLOCKS, EXPLAIN, JSON, HTML, TOKENS, AT, RAW, MAP };

constexpr OptionEntry OPTIONS[] = {
    {"--blocks", OptionValue::none, nullptr, BLOCKS,
     "list blocks, code descriptions and statistics only"},
    {"--explain", OptionValue::none, nullptr, EXPLAIN,
     "after each line, lines that explain its bits, and each block's cost by type"},
    {"--json", OptionValue::none, nullptr, JSON, "each line as a JSON object (JSON Lines)"},
    {"--html", OptionValue::none, nullptr, HTML,
     "write a page that shows the stream, for a browser"},
    {"--tokens", OptionValue::none, nullptr, TOKENS,
     "write the stream's literals and matches as lztokens' tokens"},
    {"--at", OptionValue::next, "<offset>", AT,
     "the stream or its container starts at this byte of the input (hexadecimal)"},
    {"--raw", OptionValue::none, nullptr, RAW,
     "read raw DEFLATE at the offset, whatever container the bytes there begin"},
    {"--map", OptionValue::next, "<map>", MAP,
     "with --html: mark the decoded bytes that rawrecover's map names"},
};

constexpr CommandLineRules RULES = {PROGRAM, OPTIONS, OptionPlace::anywhere, 1, 2, USAGES};

struct CommandLine {
    CommandLineWalk walk;
    bool blocks_only;
    bool explain;
    bool json;
    bool html;
    bool tokens;
    bool raw;
    std::uint64_t offset;  // --at, 0 without it
    const char* output;    // the second operand, or "-" for standard output
    const char* map;       // --map, or null
};

CommandLine read_command_line(int argc, char** argv) {
    CommandLine line{
        start_walk(argc, argv), false, false, false, false, false, false, 0, nullptr, nullptr};
    for (FoundOption option; next_option(line.walk, RULES, option);) {
        switch (static_cast<Option>(option.id)) {
        case BLOCKS:
            line.blocks_only = true;
            break;
        case EXPLAIN:
            line.explain = true;
            break;
        case JSON:
            line.json = true;
            break;
        case HTML:
            line.html = true;
            break;
        case TOKENS:
            line.tokens = true;
            break;
        case RAW:
            line.raw = true;
            break;
        case MAP:
            line.map = option.value;
            break;
        case AT: {
            const std::optional<std::uint64_t> offset = files::hex_number(option.value);
            if (offset)
                line.offset = *offset;
            else
                refuse_value(line.walk, option.value,
                             "not a hexadecimal number of at most 16 digits");
            break;
        }
        }
    }
    // A page lists items in a form of its own, and is written to a file of its own; so are
    // tokens, which are written instead of lines, not beside them. A map marks a page's bytes.
    const bool lines_shaped = line.blocks_only || line.explain || line.json;
    const bool page_refused =
        line.html ? lines_shaped || line.walk.operand_count != 2 : line.map != nullptr;
    const bool tokens_refused =
        line.tokens && (lines_shaped || line.html || line.walk.operand_count != 2);
    if (line.walk.request == Request::run && (page_refused || tokens_refused))
        line.walk.request = Request::usage_failure;
    line.output = line.walk.operands[1] != nullptr ? line.walk.operands[1] : "-";
    return line;
}

// Positions input at offset, less lead bytes of a regular file, which tell a PNG's image data
// chunk that begins there: a seek where it can, else by reading (lead 0 then). 0, EINVAL for an
// offset past the end of the input, or the error number of a failed read.
int reach_offset(std::FILE* input, std::uint64_t offset, std::size_t& lead) {
    lead = 0;
    if (offset == 0) return 0;
    struct stat status {};
    const bool regular = fstat(fileno(input), &status) == 0 && S_ISREG(status.st_mode);
    if (regular && offset > static_cast<std::uint64_t>(status.st_size)) return EINVAL;
    if (regular)
        lead =
            static_cast<std::size_t>(std::min<std::uint64_t>(offset, container::IMAGE_DATA_LEAD));
    if (files::seek_to_offset(input, offset - lead)) return 0;
    lead = 0;
    static std::uint8_t skip_buffer[files::COPY_BUFFER_SIZE];
    const files::CopyResult skipped = files::skip_by_reading(input, offset, skip_buffer);
    if (skipped.status == files::COPY_INPUT_ENDED) return EINVAL;
    return skipped.error_number;
}

// rawrecover's map, as it stands, into the page, whose script reads its lines. 0, or the error
// number of a failed read.
int write_page_map(listing::PageText& page, std::FILE* map) {
    static std::uint8_t buffer[listing::PAGE_BUFFER_SIZE];
    for (;;) {
        std::size_t count = 0;
        if (const int error = read_block(map, buffer, sizeof buffer, count); error != 0)
            return error;
        if (count == 0) return 0;
        listing::write_page_bytes(page, listing::PAGE_MAP, std::span(buffer, count));
    }
}

// The page of the stream that input holds from its current position: its chunks, then the
// input's name, the map if there is one, the fault that ended decoding if any, and the
// summary. write_error gets the page's first failed write, map_error a failed read of map.
listing::ListFileResult write_page(const listing::ListRequest& request, std::FILE* output,
                                   const char* input_name, std::FILE* map, int& write_error,
                                   int& map_error) {
    static listing::PageText page;
    listing::begin_page(page, output);
    const listing::ListFileResult result = listing::page_stream(request, page);
    listing::write_page_bytes(
        page, listing::PAGE_NAME,
        std::span(reinterpret_cast<const std::uint8_t*>(input_name), std::strlen(input_name)));
    if (map != nullptr) map_error = write_page_map(page, map);
    const bool fault =
        result.outcome == worker::DriveOutcome::finished && result.decode.result != 0;
    if (fault) {
        const char* const text =
            inflate::fault_text(result.decode.result, result.decode.invalid_symbol);
        listing::write_page_bytes(
            page, listing::PAGE_FAULT,
            std::span(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)));
    }
    write_error =
        listing::end_page(page, listing::PageEnd{result.stream_bit, fault, result.fault_position});
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = read_command_line(argc, argv);
    if (line.walk.request != Request::run)
        return answer_request(line.walk, RULES,
                              line.tokens ? TOKENS_USAGE
                              : line.html ? HTML_USAGE
                                          : USAGES[0]);
    const char* const input_name = input_file_name(line.walk.operands[0]);
    const char* const output_name = output_file_name(line.output);
    std::FILE* const input = open_input_reported(PROGRAM, line.walk.operands[0]);
    if (input == nullptr) return EXIT_FAILURE_LINE;
    std::size_t lead = 0;
    if (const int error = reach_offset(input, line.offset, lead); error != 0)
        return report_failure(
            PROGRAM, input_name,
            error == EINVAL ? "--at offset lies past the end of the input" : std::strerror(error));
    std::FILE* const map = line.map != nullptr ? open_input_reported(PROGRAM, line.map) : nullptr;
    if (line.map != nullptr && map == nullptr) return EXIT_FAILURE_LINE;
    std::FILE* const output = open_output_reported(PROGRAM, line.output, input);
    if (output == nullptr) return EXIT_FAILURE_LINE;

    const listing::ListRequest request{input, line.offset, lead, line.raw};
    listing::ListFileResult result;
    int write_error = 0;
    if (line.html) {
        int map_error = 0;
        result = write_page(request, output, input_name, map, write_error, map_error);
        std::fclose(input);
        if (map != nullptr) std::fclose(map);
        if (map_error != 0) {
            close_output_file(output);
            return report_failure(PROGRAM, input_file_name(line.map), std::strerror(map_error));
        }
    } else if (line.tokens) {
        static listing::TokenOutput tokens;
        listing::begin_tokens(tokens, output);
        result = listing::token_stream(request, tokens);
        std::fclose(input);
        write_error = result.outcome == worker::DriveOutcome::write_failed
                          ? result.error
                          : listing::flush_tokens(tokens);
    } else {
        static listing::ListingText text;
        text.file = output;
        text.form = line.json ? listing::LineForm::JSON : listing::LineForm::TEXT;
        text.explain = line.explain;
        text.blocks_only = line.blocks_only;
        // Explained, a block's cost counts its items: they are decoded with --blocks too.
        const inflate::Listing level = line.explain       ? inflate::Listing::EXPLAIN
                                       : line.blocks_only ? inflate::Listing::BLOCKS
                                                          : inflate::Listing::ITEMS;
        result = listing::list_stream(request, level, text);
        std::fclose(input);
        if (result.outcome == worker::DriveOutcome::write_failed) write_error = result.error;
        if (write_error == 0) write_error = listing::flush_listing(text);
    }
    const inflate::DecodeOutcome& decoded = result.decode;
    // A run that did not finish failed on the input, unless a failed write was reported first.
    const int read_error = result.outcome == worker::DriveOutcome::finished ? 0 : result.error;
    const int status = end_run(PROGRAM, {output, output_name, write_error}, input_name, read_error);
    if (status != 0) return status;

    // A fault that ended decoding comes first; one that was read through still fails the run.
    const bool ended = decoded.result != 0;
    const std::int32_t fault = ended ? decoded.result : decoded.read_through;
    if (fault == 0 && result.container.fault == nullptr) return 0;
    if (fault == 0) {
        std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, input_name, result.container.fault);
        return EXIT_STREAM_FAULT;
    }
    std::fprintf(stderr, "%s: %s: %s %s block %u\n", PROGRAM, input_name,
                 inflate::fault_text(fault, decoded.invalid_symbol),
                 inflate::fault_block_word(fault),
                 static_cast<unsigned>(ended ? decoded.block : decoded.read_through_block));
    return EXIT_STREAM_FAULT;
}
