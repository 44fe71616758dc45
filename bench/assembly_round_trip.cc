// assembly_round_trip <inputs> <scratch>: every real stream of the bench (the gzip members'
// streams and those the scan cut out of the machine's gzip, jar and PNG files) listed by
// deflatelist --explain --raw, assembled again by deflateasm and compared byte for byte with the
// stream; prints how many matched and the first that did not. Status 1 when any did not.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/input_names.h"
#include "tests/support/program_runner.h"

using namespace test_support;

namespace {

constexpr std::size_t FAILURES_SHOWN = 10;

struct Tally {
    std::size_t streams = 0;
    std::size_t matched = 0;
    std::vector<std::string> failures;
};

// The first line of a program's complaint, for the list of failures.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

void round_trip(const std::string& stream, const std::filesystem::path& scratch, Tally& tally) {
    const std::string listing = (scratch / "stream.lst").string();
    const std::string assembled = (scratch / "stream.raw").string();
    tally.streams += 1;
    const std::string name = std::filesystem::path(stream).filename().string();
    const ProgramResult listed =
        run_program(DEFLATELIST_PROGRAM, {"--explain", "--raw", stream, listing});
    if (listed.exit_status != 0) {
        tally.failures.push_back(name + ": deflatelist: " + first_line(listed.standard_error));
        return;
    }
    const ProgramResult run = run_program(DEFLATEASM_PROGRAM, {listing, assembled});
    if (run.exit_status != 0)
        tally.failures.push_back(name + ": " + first_line(run.standard_error));
    else if (read_file(assembled) != read_file(stream))
        tally.failures.push_back(name + ": assembled to other bytes");
    else
        tally.matched += 1;
    std::filesystem::remove(listing);
    std::filesystem::remove(assembled);
}

// Each line of a list in the inputs folder names a stream file of folder first.
std::size_t round_trips(const std::filesystem::path& inputs, const char* list, const char* folder,
                        const std::filesystem::path& scratch, Tally& tally) {
    std::ifstream lines(inputs / list);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        std::istringstream words(line);
        std::string file;
        words >> file;
        round_trip((inputs / folder / file).string(), scratch, tally);
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: assembly_round_trip <inputs> <scratch>\n");
        return 2;
    }
    const std::filesystem::path inputs = argv[1];
    const std::filesystem::path scratch = argv[2];
    Tally tally;
    const std::size_t members = round_trips(inputs, MEMBER_LIST, MEMBER_FOLDER, scratch, tally);
    const std::size_t scanned = round_trips(inputs, STREAM_LIST, STREAM_FOLDER, scratch, tally);
    std::printf(
        "deflateasm round trip: %zu of %zu real streams (%zu gzip members, %zu found by "
        "the scan) listed with --explain and assembled to their exact bytes: %s\n",
        tally.matched, tally.streams, members, scanned,
        tally.matched == tally.streams && tally.streams > 0 ? "pass" : "FAIL");
    for (std::size_t k = 0; k < tally.failures.size() && k < FAILURES_SHOWN; ++k)
        std::printf("  %s\n", tally.failures[k].c_str());
    return tally.matched == tally.streams ? 0 : 1;
}
