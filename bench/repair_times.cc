// The time rawrecover --repair takes to find one flipped bit, with and without a fault seen.
#include "bench/repair_times.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "bench/generated_data.h"
#include "bench/input_names.h"
#include "bench/measurement.h"
#include "container/checksums.h"
#include "tests/support/gzip_member.h"
#include "tests/support/program_runner.h"

using namespace test_support;

namespace {

constexpr std::uint64_t REPAIR_SEED = 5;
constexpr std::size_t FLIPS = 3;
// Flips of the kind wanted can be rare in a member (most are seen); give up after these.
constexpr std::size_t MAX_DRAWS = 60;
constexpr double NO_FAULT_TARGET_SECONDS = 30;
constexpr double FAULT_SEEN_TARGET_SECONDS = 1;
constexpr const char* TEXT_LEVEL = "0";
constexpr double TARGET_CODED_MB = 10;
// Below this the no-fault row does not measure what its target is about.
constexpr double LEAST_CODED_MB = 8;
constexpr double FAR_FROM_TARGET_MB = 1;
constexpr int DAMAGED_STATUS = 1;

// A gzip member as a file, its raw stream's bytes [coded_first, coded_end) and its data.
struct Member {
    std::string name;
    std::vector<std::uint8_t> file;
    std::uint64_t coded_first = 0;
    std::uint64_t coded_end = 0;
    std::vector<std::uint8_t> data;
};

// What one rawrecover run printed and wrote.
struct Recovered {
    int status = 0;
    std::string skipped;    // the first skipped line's reason: a fault or a broken parse seen
    bool repaired = false;  // a "repaired @" line
    std::string check;      // the summary's verdict
    std::vector<std::uint8_t> output;
    double cpu_seconds = 0;
};

Recovered recover(const std::filesystem::path& input, bool repair,
                  const std::filesystem::path& scratch) {
    const std::string output = (scratch / "repair.out").string();
    std::vector<std::string> arguments = {input.string(), output};
    if (repair) arguments.insert(arguments.begin(), "--repair");
    const double before = children_cpu_seconds();
    const ProgramResult result = run_program(RAWRECOVER_PROGRAM, arguments);
    Recovered run;
    run.cpu_seconds = children_cpu_seconds() - before;
    run.status = result.exit_status;
    if (run.status != 0 && run.status != DAMAGED_STATUS)
        throw std::runtime_error("rawrecover failed on " + input.string() + ": " +
                                 result.standard_error);
    std::istringstream lines(result.standard_output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("skipped @") && run.skipped.empty())
            run.skipped = line.substr(std::min(line.size(), line.find(' ', 9) + 1));
        run.repaired |= line.starts_with("repaired @");
        const std::size_t check = line.find("check=");
        if (line.starts_with("recovered ") && check != std::string::npos)
            run.check = line.substr(check + 6);
    }
    run.output = read_file(output);
    std::filesystem::remove(output);
    return run;
}

// The member's data as rawrecover gives it from the intact file, certified by its trailer.
std::vector<std::uint8_t> certified_data(const Member& member,
                                         const std::filesystem::path& scratch) {
    const std::filesystem::path path = scratch / "intact.gz";
    write_file(path.string(), member.file);
    Recovered run = recover(path, false, scratch);
    std::filesystem::remove(path);
    if (run.status != 0 || run.check != "ok")
        throw std::runtime_error(member.name + " does not decode to its trailer's CRC and size");
    return std::move(run.output);
}

// tokdeflate's stream of the text's tokens in a gzip member of our own. Level 0: its stream is
// about 10 MB, where level 9's (the text-9.tok of the speed rows) is 7.7 MB.
Member text_member(const std::filesystem::path& inputs, const std::filesystem::path& scratch) {
    const std::string text = (inputs / TEXT_FILE).string();
    const std::string tokens = (scratch / "text.tok").string();
    const std::string stream = (scratch / "text.deflate").string();
    if (run_program(LZTOKENS_PROGRAM, {text, tokens, TEXT_LEVEL}).exit_status != 0 ||
        run_program(TOKDEFLATE_PROGRAM, {tokens, stream}).exit_status != 0)
        throw std::runtime_error(std::string("lztokens or tokdeflate failed on ") + TEXT_FILE);
    const std::vector<std::uint8_t> raw = read_file(stream);
    std::filesystem::remove(tokens);
    std::filesystem::remove(stream);
    Member member;
    member.name = std::string(TEXT_FILE) + ", lztokens " + TEXT_LEVEL + " and tokdeflate";
    member.data = read_file(text);
    member.file = gzip_member_bytes(
        raw, {container::crc32(member.data), static_cast<std::uint32_t>(member.data.size())});
    member.coded_end = member.file.size() - sizeof(container::GzipTrailer);
    member.coded_first = member.coded_end - raw.size();
    if (certified_data(member, scratch) != member.data)
        throw std::runtime_error(member.name + " does not come back as " + TEXT_FILE);
    return member;
}

// The member of the list whose gzip file is the largest, read whole.
Member largest_member(const std::filesystem::path& inputs, const std::filesystem::path& scratch) {
    std::ifstream list(inputs / MEMBER_LIST);
    std::string name;
    std::uint64_t size = 0;
    std::string largest;
    for (std::string source; list >> name >> size >> source;)
        if (largest.empty() ||
            std::filesystem::file_size(source) > std::filesystem::file_size(largest))
            largest = source;
    if (largest.empty()) throw std::runtime_error("no members in " + std::string(MEMBER_LIST));
    Member member;
    member.name = largest;
    member.file = read_file(largest);
    const std::optional<GzipMember> parsed = parse_gzip_member(member.file);
    if (!parsed) throw std::runtime_error(largest + " is no longer a gzip member");
    member.coded_first = parsed->data_offset;
    member.coded_end = parsed->data_offset + parsed->data_length;
    member.data = certified_data(member, scratch);
    return member;
}

// Flips drawn at random in the member's coded data until FLIPS of them are of the kind (a
// skipped place seen or not, rawrecover without --repair), each then repaired.
RepairTime time_repairs(const Member& member, bool fault_seen, std::uint64_t seed,
                        const std::filesystem::path& scratch) {
    RepairTime time{member.name, member.coded_end - member.coded_first, 0, {}};
    Prng prng{seed};
    const std::filesystem::path damaged = scratch / "flipped.gz";
    while (time.flips.size() < FLIPS && time.drawn < MAX_DRAWS) {
        ++time.drawn;
        Flip flip;
        flip.bit =
            (member.coded_first + random_below(prng, time.coded_bytes)) * 8 + random_below(prng, 8);
        std::vector<std::uint8_t> file = member.file;
        file[flip.bit / 8] ^= static_cast<std::uint8_t>(1u << (flip.bit % 8));
        write_file(damaged.string(), file);
        const Recovered seen = recover(damaged, false, scratch);
        // With no fault seen only the checksum disagrees: a flipped bit that changes nothing
        // (padding) leaves check=ok and is drawn again.
        if (fault_seen ? seen.skipped.empty() : !seen.skipped.empty() || seen.check != "bad")
            continue;
        const Recovered run = recover(damaged, true, scratch);
        flip.skipped = seen.skipped;
        flip.cpu_seconds = run.cpu_seconds;
        flip.repaired = run.status == 0 && run.repaired && run.output == member.data;
        time.flips.push_back(flip);
    }
    std::filesystem::remove(damaged);
    return time;
}

// One row and a line for each of its flips; true when the target is met.
bool print_row(const char* kind, const RepairTime& time, double target_seconds, bool sized) {
    const double coded_mb = static_cast<double>(time.coded_bytes) / 1e6;
    std::size_t repaired = 0;
    double max_seconds = 0;
    for (const Flip& flip : time.flips) {
        repaired += flip.repaired;
        max_seconds = std::max(max_seconds, flip.cpu_seconds);
    }
    const bool far = sized && std::abs(coded_mb - TARGET_CODED_MB) > FAR_FROM_TARGET_MB;
    const bool pass = repaired == FLIPS && max_seconds <= target_seconds &&
                      (!sized || coded_mb >= LEAST_CODED_MB);
    std::printf(
        "flipped bit, %s, %.2f MB member%s: repaired %zu of %zu, processor time max %.2f s "
        "(target %.0f s)  %s\n",
        kind, coded_mb, far ? " (far from 10 MB)" : "", repaired, FLIPS, max_seconds,
        target_seconds, pass ? "pass" : "FAIL");
    std::printf("  (%s; %zu of %zu flips drawn of the kind:", time.member.c_str(),
                time.flips.size(), time.drawn);
    for (const Flip& flip : time.flips)
        std::printf("\n    %s %.2f s%s%s%s", bit_position(flip.bit).c_str(), flip.cpu_seconds,
                    flip.repaired ? "" : ", not repaired",
                    flip.skipped.empty() ? "" : ", skipped: ", flip.skipped.c_str());
    std::printf(")\n");
    return pass;
}

}  // namespace

RepairTimes measure_repair_times(const std::filesystem::path& inputs,
                                 const std::filesystem::path& scratch) {
    RepairTimes times;
    try {
        std::filesystem::create_directories(scratch);
        times.no_fault = time_repairs(text_member(inputs, scratch), false, REPAIR_SEED, scratch);
        times.fault_seen =
            time_repairs(largest_member(inputs, scratch), true, REPAIR_SEED + 1, scratch);
    } catch (const std::exception& error) {
        times.failure = error.what();
    }
    return times;
}

bool print_repair_times(const RepairTimes& times) {
    if (!times.failure.empty()) {
        std::printf("rawrecover's repair times FAILED: %s\n\n", times.failure.c_str());
        return false;
    }
    std::printf(
        "rawrecover --repair on one flipped bit in a gzip member, processor time (user and\n"
        "system) of each run; the flips drawn at random (seed %" PRIu64
        ") until %zu are of the\n"
        "kind, without --repair: no skipped place and check=bad, or a skipped place.\n",
        REPAIR_SEED, FLIPS);
    bool pass = print_row("no fault", times.no_fault, NO_FAULT_TARGET_SECONDS, true);
    pass &= print_row("fault seen", times.fault_seen, FAULT_SEEN_TARGET_SECONDS, false);
    std::printf("\n");
    return pass;
}
