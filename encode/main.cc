// tokdeflate <tokens> <output> [best|dynamic|fixed|stored]: codes a token file as lztokens
// writes it as a raw DEFLATE stream (RFC 1951) and prints one statistics line per block.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "encode/coder_driver.h"
#include "encode/token_reader.h"
#include "files/program_files.h"

namespace {

using namespace files;

constexpr int EXIT_INVALID_TOKEN = 1;
constexpr int EXIT_REFUSED = 2;

int report(const char* path, const char* what) {
    std::fprintf(stderr, "tokdeflate: %s: %s\n", path, what);
    return EXIT_REFUSED;
}

struct CodingName {
    const char* name;
    encode::BlockCoding coding;
};

constexpr CodingName CODING_NAMES[] = {
    {"best", encode::BlockCoding::best},
    {"dynamic", encode::BlockCoding::dynamic},
    {"fixed", encode::BlockCoding::fixed},
    {"stored", encode::BlockCoding::stored},
};

constexpr const char* USAGE = "tokdeflate <tokens> <output> [best|dynamic|fixed|stored]";

}  // namespace

int main(int argc, char* argv[]) {
    // Only as the one argument: anything more is a token file and an output, as it always was.
    const bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    if (help || (argc == 2 && std::strcmp(argv[1], "--version") == 0)) {
        if (help)
            std::printf("usage: %s\n", USAGE);
        else
            std::printf("tokdeflate (flatebits) %s\n", kit_version());
        if (const int error = finish_standard_output(); error != 0)
            return report("standard output", std::strerror(error));
        return EXIT_SUCCESS;
    }
    if (argc < 3) return report("usage", USAGE);
    const char* const tokens_path = argv[1];
    const char* const output_path = argv[2];
    const char* const tokens_name = input_file_name(tokens_path);
    const char* const output_name = output_file_name(output_path);

    // Refused before any file is opened, so a bad mode leaves the output untouched.
    encode::BlockCoding coding = encode::BlockCoding::best;
    if (argc > 3) {
        const CodingName* found = nullptr;
        for (const CodingName& entry : CODING_NAMES)
            if (std::strcmp(argv[3], entry.name) == 0) found = &entry;
        if (found == nullptr) return report(argv[3], "mode must be best, dynamic, fixed or stored");
        coding = found->coding;
    }

    std::FILE* const input = open_input_file(tokens_path);
    if (input == nullptr) return report(tokens_name, std::strerror(errno));
    if (is_input_file(output_path, input)) return report(output_name, "is the input file");
    std::FILE* const output = open_output_file(output_path);
    if (output == nullptr) return report(output_name, std::strerror(errno));

    const encode::CodeFileResult result = encode::code_token_file(input, output, lines_stream(output), coding);
    if (result.outcome == encode::CodeFileOutcome::write_failed)
        return report(output_name, std::strerror(result.error));
    // Closed before a read error is reported, so that the stream coded before it is kept.
    const int close_error = close_output_file(output);
    if (result.outcome == encode::CodeFileOutcome::read_failed)
        return report(tokens_name, std::strerror(result.error));
    if (close_error != 0) return report(output_name, std::strerror(close_error));
    if (const int error = finish_standard_output(); error != 0)
        return report("standard output", std::strerror(error));

    if (result.outcome == encode::CodeFileOutcome::invalid_token) {
        char what[128];
        std::fprintf(stderr, "tokdeflate: %s: token %" PRIu64 ": %s\n", tokens_name, result.fault.index,
                     encode::token_fault_text(result.fault, what, sizeof what));
        return EXIT_INVALID_TOKEN;
    }
    return EXIT_SUCCESS;
}
