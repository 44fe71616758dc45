// Fuzz harness for deflatelist: arbitrary bytes listed at both levels as the program lists
// them with --raw, and once through whatever container they begin, which need only finish.
// Each line of the raw listing follows the grammar, positions in stream order within the
// input; a block's items or stored bytes add up to its d.size; the statistics lines and the
// outcome are rawinflate's; --blocks is the full listing without its item lines; the
// explained listing without its indented lines is the full listing, and its JSON has as many
// lines; a raw stream that lists without a fault assembles back into its own bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "assemble/stream_assembly.h"
#include "fuzz/fuzz_files.h"
#include "inflate/decoder_driver.h"
#include "listing/listing_driver.h"

using namespace fuzz_files;

namespace {

// The listing as deflatelist writes it, fault line included, and how decoding ended; at
// Listing::EXPLAIN, explained, in form.
std::pair<inflate::DecodeOutcome, std::string> list(
    std::span<const std::uint8_t> stream, inflate::Listing level, bool raw = true,
    listing::LineForm form = listing::LineForm::TEXT) {
    static listing::ListingText text;
    std::FILE* const input = open_memory_input(stream);
    MemoryOutput output = open_memory_output();
    text.file = output.stream;
    text.form = form;
    text.explain = level == inflate::Listing::EXPLAIN;
    const listing::ListFileResult result = listing::list_stream({input, 0, 0, raw}, level, text);
    std::fclose(input);
    const inflate::DecodeOutcome& end = result.decode;
    require(result.outcome == worker::DriveOutcome::finished && listing::flush_listing(text) == 0,
            "a memory file failed to read or write");
    const std::vector<std::uint8_t> bytes = close_memory_output(output);
    return {end, std::string(bytes.begin(), bytes.end())};
}

// '#' a decimal number, to found[0]; '@' a position ('@', 8 or more upper-case hex digits,
// '.', a bit 0-7), to found[1] in bits; '~' a code's bits, '$' length runs, '?' any
// character, '*' the rest; any other character stands for itself.
bool matches(const char* p, const char* s, std::vector<std::uint64_t> (&found)[2]) {
    for (std::vector<std::uint64_t>& values : found)
        values.clear();
    for (; *p != '\0'; ++p) {
        const bool at = *p == '@' && *s == '@';
        const std::size_t digits =
            std::strspn(s + at, *p == '#' ? "0123456789" : "0123456789ABCDEF");
        if (*p == '#' && digits > 0) {
            found[0].push_back(std::strtoull(s, nullptr, 10));
            s += digits;
        } else if (at && digits >= 8 && s[digits + 1] == '.' && s[digits + 2] >= '0' &&
                   s[digits + 2] <= '7') {
            found[1].push_back(8 * std::strtoull(s + 1, nullptr, 16) +
                               static_cast<unsigned>(s[digits + 2] - '0'));
            s += digits + 3;
        } else if (*p == '~' || *p == '$' || *p == '*') {
            s += *p == '*' ? std::strlen(s) : std::strspn(s, *p == '~' ? "01+/" : " 0123456789-:");
        } else if (*s == '\0' || (*p != '?' && *p != *s)) {
            return false;
        } else {
            ++s;
        }
    }
    return *s == '\0';
}

// Every line of a listing, the most frequent first.
constexpr const char* GRAMMAR[] = {
    "@ literal # '?' bits=~",
    "@ literal # bits=~",
    "@ match # # bits=~",
    "@ end bits=~",
    "type=*",
    "block # @ final=# type=#",
    "stored @ len=# nlen=#",
    "stored @ len=# nlen=# ! stored block length check fails",
    "header @ hlit=# hdist=# hclen=#",
    "lengths code-length @$",
    "lengths litlen @$",
    "lengths distance$",
    "@ match # # bits=~ ! distance reaches before the start of the output",
    "fault @ *"};

// The explained listing, raw or through the container, without its indented lines is the
// listing; as JSON, it has a line for each of its lines. Returns the explained listing.
std::string require_explained(std::span<const std::uint8_t> stream, bool raw,
                              const std::string& listed) {
    const std::string explained = list(stream, inflate::Listing::EXPLAIN, raw).second;
    std::string unexplained;
    std::istringstream lines(explained);
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("  ")) unexplained += line + '\n';
    require(unexplained == listed, "the explained listing changes the listing's own lines");
    const std::string json =
        list(stream, inflate::Listing::EXPLAIN, raw, listing::LineForm::JSON).second;
    require(std::count(json.begin(), json.end(), '\n') ==
                std::count(explained.begin(), explained.end(), '\n'),
            "the JSON lines are not one per line of the explained listing");
    return explained;
}

// The explained listing of a stream without a fault, assembled, is the stream's first bytes,
// up to the byte that holds the last position listed.
void require_assembled(std::span<const std::uint8_t> stream, const std::string& explained,
                       std::uint64_t last_position) {
    static assemble::Assembly assembly;
    assemble::start_assembly(assembly);
    std::istringstream lines(explained);
    bool taken = true;
    for (std::string line; taken && std::getline(lines, line);)
        taken = assemble::take_line(assembly, line);
    require(taken && assemble::end_assembly(assembly), "a listing without a fault is refused");
    const std::vector<std::uint8_t>& bytes = assembly.sink.bytes;
    require(bytes.size() <= stream.size() && 8 * bytes.size() > last_position &&
                std::equal(bytes.begin(), bytes.end(), stream.begin()),
            "a listing assembles into other bytes than its stream's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    std::FILE* const input = open_memory_input(stream);
    std::FILE* const nowhere = std::fopen("/dev/null", "wb");
    MemoryOutput statistics = open_memory_output();
    const inflate::DecodeFileResult decoded =
        inflate::decode_file(input, nowhere, statistics.stream);
    std::fclose(input);
    std::fclose(nowhere);
    const std::vector<std::uint8_t> statistics_lines = close_memory_output(statistics);
    const auto [full_outcome, full] = list(stream, inflate::Listing::ITEMS);
    const auto [blocks_outcome, blocks] = list(stream, inflate::Listing::BLOCKS);
    const std::string contained = list(stream, inflate::Listing::ITEMS, false).second;
    for (const inflate::DecodeOutcome& listed : {full_outcome, blocks_outcome})
        require(decoded.outcome == worker::DriveOutcome::finished &&
                    listed.result == decoded.decode.result &&
                    listed.block == decoded.decode.block &&
                    listed.read_through == decoded.decode.read_through,
                "the listing ends otherwise than rawinflate's decoder");

    std::string without_items, listed_statistics;
    std::uint64_t last_position = 0, block_bytes = 0;
    require(!full.empty() && full.back() == '\n', "a listing that is empty or ends inside a line");
    std::istringstream lines(full);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::uint64_t> found[2];
        require(
            std::any_of(std::begin(GRAMMAR), std::end(GRAMMAR),
                        [&](const char* pattern) { return matches(pattern, line.c_str(), found); }),
            "a line out of the listing's grammar");
        for (const std::uint64_t position : found[1])
            require(
                position >= last_position && (last_position = position) <= 8 * std::uint64_t{size},
                "a position before the one above it or past the end of the input");
        if (line.starts_with("stored ") || line.find(" match ") != std::string::npos)
            block_bytes += found[0][0];
        block_bytes += line.find(" literal ") != std::string::npos ? 1 : 0;
        if (line[0] != '@') without_items += line + '\n';
        if (!line.starts_with("type=")) continue;
        listed_statistics += line + '\n';
        require(std::strtoull(line.c_str() + line.find("d.size=") + 7, nullptr, 10) == block_bytes,
                "a block's items or stored bytes do not add up to its d.size");
        block_bytes = 0;
    }
    require(listed_statistics == std::string(statistics_lines.begin(), statistics_lines.end()),
            "the statistics lines are not rawinflate's");
    require(blocks == without_items, "the --blocks listing is not the full one without its items");

    const std::string explained = require_explained(stream, true, full);
    require_explained(stream, false, contained);
    if (full_outcome.result == 0 && full_outcome.read_through == 0)
        require_assembled(stream, explained, last_position);
    return 0;
}
