// rawrecover's damage figures: the members damaged, decoded and compared with their text.
#include "bench/recovery_figures.h"

#include <sys/resource.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>

#include "bench/generated_data.h"
#include "bench/input_names.h"
#include "tests/support/program_runner.h"

using namespace test_support;

namespace {

constexpr std::size_t MIN_BLOCKS = 3;
constexpr std::uint64_t DAMAGE_BYTES = 32;
constexpr std::uint64_t DAMAGE_SEED = 4;
constexpr std::size_t COPIES_PER_MEMBER = 64;
constexpr std::uint64_t NOISE_BEFORE_MEMBER = 8 << 20;
constexpr int DAMAGED_STATUS = 1;

// The targets.
constexpr double RESYNC_SHARE_TARGET = 0.95;
constexpr std::uint64_t FALSE_BYTES_TARGET = 0;
// The issue's bar, for information: a model that tracks exactly which bytes can be known.
constexpr double RECOVERY_MODEL_MEDIAN = 0.43;

// A block of an intact stream, as deflatelist --blocks lists it.
struct Block {
    std::uint64_t start_bit;
    std::uint64_t decoded_offset;  // of its first byte in the decoded text
    std::uint64_t size;            // d.size
};

// A line of rawrecover's standard output that matters here: a block's statistics line or a
// skipped place.
struct Event {
    bool skipped;
    std::uint64_t size;  // d.size of a statistics line
    std::uint64_t from_bit;
    std::uint64_t to_bit;
    std::string fault;  // of a skipped place
};

struct Recovery {
    std::vector<Event> events;
    std::uint64_t written = 0;
    std::uint64_t known = 0;
    std::vector<std::uint8_t> output;
    std::vector<bool> not_known;  // the map's bytes, by output offset
    int status = 0;
    double cpu_seconds = 0;
};

// "@0000001A.3" as the bit it names.
std::uint64_t bit_of(const std::string& position) {
    const std::size_t dot = position.find('.');
    if (position.size() < 4 || position[0] != '@' || dot == std::string::npos)
        throw std::runtime_error("not a bit position: " + position);
    return std::stoull(position.substr(1, dot - 1), nullptr, 16) * 8 +
           std::stoull(position.substr(dot + 1));
}

std::uint64_t d_size(const std::string& line) {
    const std::size_t at = line.find("d.size=");
    if (at == std::string::npos) throw std::runtime_error("no d.size in: " + line);
    return std::stoull(line.substr(at + 7));
}

// The whole file at once: the outputs are megabytes, read hundreds of times.
std::vector<std::uint8_t> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

// Processor time (user and system) of the children this process has waited for so far.
double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct CpuRun {
    ProgramResult result;
    double cpu_seconds;
};

CpuRun run_counted(const std::string& program, const std::vector<std::string>& arguments) {
    const double before = children_cpu_seconds();
    ProgramResult result = run_program(program, arguments);
    return {std::move(result), children_cpu_seconds() - before};
}

std::vector<Block> list_blocks(const std::filesystem::path& stream) {
    const ProgramResult run = run_program(DEFLATELIST_PROGRAM, {"--blocks", stream.string()});
    if (run.exit_status != 0) throw std::runtime_error("deflatelist failed on " + stream.string());
    std::vector<Block> blocks;
    std::uint64_t offset = 0;
    std::istringstream lines(run.standard_output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("block ")) {
            std::istringstream words(line);
            std::string word, number, position;
            words >> word >> number >> position;
            blocks.push_back({bit_of(position), offset, 0});
        } else if (line.starts_with("type=")) {
            if (blocks.empty())
                throw std::runtime_error("a statistics line before a block in " + stream.string());
            blocks.back().size = d_size(line);
            offset += blocks.back().size;
        }
    }
    return blocks;
}

Recovery recover(const std::filesystem::path& stream, const std::filesystem::path& scratch) {
    const std::string output = (scratch / "recovered.out").string();
    const std::string map = (scratch / "recovered.map").string();
    const CpuRun run = run_counted(RAWRECOVER_PROGRAM, {"--map", map, stream.string(), output});
    Recovery recovery;
    recovery.status = run.result.exit_status;
    recovery.cpu_seconds = run.cpu_seconds;
    if (recovery.status != 0 && recovery.status != DAMAGED_STATUS)
        throw std::runtime_error("rawrecover failed on " + stream.string() + ": " +
                                 run.result.standard_error);
    std::istringstream lines(run.result.standard_output);
    bool summary = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("type=")) {
            recovery.events.push_back({false, d_size(line), 0, 0, {}});
        } else if (line.starts_with("skipped @")) {
            const std::size_t dash = line.find('-');
            const std::size_t space = line.find(' ', dash);
            recovery.events.push_back({true, 0, bit_of(line.substr(8, dash - 8)),
                                       bit_of(line.substr(dash + 1, space - dash - 1)),
                                       space == std::string::npos ? "" : line.substr(space + 1)});
        } else if (line.starts_with("recovered ")) {
            summary = std::sscanf(line.c_str(), "recovered %" SCNu64 " bytes: %" SCNu64 " known",
                                  &recovery.written, &recovery.known) == 2;
        }
    }
    if (!summary) throw std::runtime_error("no summary line from rawrecover on " + stream.string());
    recovery.output = read_whole(output);
    recovery.not_known.assign(recovery.output.size(), false);
    std::ifstream map_lines(map);
    std::string kind;
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
    while (map_lines >> kind >> offset >> count) {
        if (offset + count > recovery.output.size())
            throw std::runtime_error("a map line past the output's end");
        std::fill_n(recovery.not_known.begin() + static_cast<std::ptrdiff_t>(offset), count, true);
    }
    std::filesystem::remove(output);
    std::filesystem::remove(map);
    return recovery;
}

// The decoded bytes before the first skipped place (they align with the original's head)
// and after the last (they align with its tail, the pick-up being at a block start).
struct Ends {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
};

Ends ends_of(const Recovery& recovery) {
    Ends ends;
    bool skipped = false;
    for (const Event& event : recovery.events) {
        if (event.skipped) {
            skipped = true;
            ends.tail = 0;
        } else if (skipped) {
            ends.tail += event.size;
        } else {
            ends.head += event.size;
        }
    }
    return ends;
}

// Known bytes that differ from the original: the head compared from the start, the tail
// from the end. Known bytes between them, which neither end places, count as false too.
std::uint64_t false_bytes(const Recovery& recovery, std::span<const std::uint8_t> original,
                          const Ends& ends) {
    const std::uint64_t written = recovery.output.size();
    std::uint64_t count = 0;
    for (std::uint64_t i = 0; i < written; ++i) {
        if (recovery.not_known[i]) continue;
        if (i < ends.head)
            count += i >= original.size() || recovery.output[i] != original[i];
        else if (i >= written - std::min(ends.tail, written))
            count += written - i > original.size() ||
                     recovery.output[i] != original[original.size() - (written - i)];
        else
            count += 1;
    }
    return count;
}

// The output's bytes outside its longest head and tail in common with the original.
std::uint64_t wrong_bytes(std::span<const std::uint8_t> output,
                          std::span<const std::uint8_t> original) {
    const std::size_t shorter = std::min(output.size(), original.size());
    std::size_t head = 0;
    while (head < shorter && output[head] == original[head])
        ++head;
    std::size_t tail = 0;
    while (tail < shorter - head &&
           output[output.size() - 1 - tail] == original[original.size() - 1 - tail])
        ++tail;
    return output.size() - head - tail;
}

// The places for 32 bytes inside a block other than the last: the whole run after the
// block's first byte and before the next block's first byte.
std::uint64_t places_in_block(std::span<const Block> blocks, std::size_t block) {
    const std::uint64_t first = blocks[block].start_bit / 8 + 1;
    const std::uint64_t end = blocks[block + 1].start_bit / 8;
    return end >= first + DAMAGE_BYTES ? end - first - DAMAGE_BYTES + 1 : 0;
}

std::uint64_t damage_places(std::span<const Block> blocks) {
    std::uint64_t places = 0;
    for (std::size_t block = 0; block + 1 < blocks.size(); ++block)
        places += places_in_block(blocks, block);
    return places;
}

// The first byte of the damage, drawn evenly from all places; blocks has one at least.
std::uint64_t damage_place(std::span<const Block> blocks, Prng& prng) {
    std::uint64_t pick = random_below(prng, damage_places(blocks));
    for (std::size_t block = 0;; ++block) {
        const std::uint64_t count = places_in_block(blocks, block);
        if (pick < count) return blocks[block].start_bit / 8 + 1 + pick;
        pick -= count;
    }
}

std::size_t block_holding(std::span<const Block> blocks, std::uint64_t byte) {
    std::size_t index = 0;
    while (index + 1 < blocks.size() && blocks[index + 1].start_bit <= byte * 8)
        ++index;
    return index;
}

DamagedMember damage_member(const std::string& name, std::span<const Block> blocks,
                            std::vector<std::uint8_t> stream,
                            std::span<const std::uint8_t> original, std::uint64_t place, Prng& prng,
                            const std::filesystem::path& scratch) {
    DamagedMember member;
    member.name = name;
    member.blocks = blocks.size();
    member.damage_offset = place;
    const std::size_t damaged = block_holding(blocks, place);
    member.damaged_block = damaged + 1;
    for (std::uint64_t i = 0; i < DAMAGE_BYTES; i += 8) {
        const std::uint64_t word = next_random(prng);
        for (std::uint64_t j = 0; j < 8 && i + j < DAMAGE_BYTES; ++j)
            stream[place + i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    const std::filesystem::path damaged_stream = scratch / "damaged.raw";
    write_file(damaged_stream.string(), stream);
    const Recovery recovery = recover(damaged_stream, scratch);
    std::filesystem::remove(damaged_stream);

    const Block& next = blocks[damaged + 1];
    member.after_bytes = original.size() - next.decoded_offset;
    const auto first_skip = std::find_if(recovery.events.begin(), recovery.events.end(),
                                         [](const Event& event) { return event.skipped; });
    member.seen = first_skip != recovery.events.end();
    if (!member.seen) {
        member.wrong_bytes = wrong_bytes(recovery.output, original);
        return member;
    }
    member.resync = first_skip->to_bit == next.start_bit;
    member.skipped_from = first_skip->from_bit;
    member.skipped_to = first_skip->to_bit;
    member.next_block_start = next.start_bit;
    member.fault = first_skip->fault;
    const Ends ends = ends_of(recovery);
    member.false_bytes = false_bytes(recovery, original, ends);
    if (member.resync) {
        const std::uint64_t written = recovery.output.size();
        const std::uint64_t tail = std::min(ends.tail, written);
        member.after_known = static_cast<std::uint64_t>(
            std::count(recovery.not_known.end() - static_cast<std::ptrdiff_t>(tail),
                       recovery.not_known.end(), false));
    }
    return member;
}

// rawrecover on stream, which holds the original's stream after noise of noise_bytes (the
// whole input when the original is empty): one skipped place, to where the noise ends, and
// the bytes after it known only where they are the original's.
NoiseCheck check_noise(const std::filesystem::path& stream, std::uint64_t noise_bytes,
                       std::span<const std::uint8_t> original,
                       const std::filesystem::path& scratch) {
    NoiseCheck check;
    check.input_bytes = std::filesystem::file_size(stream);
    const Recovery recovery = recover(stream, scratch);
    check.cpu_seconds = recovery.cpu_seconds;
    check.known_bytes = recovery.known;
    check.expected_end = bit_position(noise_bytes * 8);
    std::optional<std::uint64_t> end;
    for (const Event& event : recovery.events)
        if (event.skipped) {
            ++check.skipped_lines;
            end = event.to_bit;
        }
    check.last_skip_end = end ? bit_position(*end) : "none";
    const Ends ends = ends_of(recovery);
    check.false_bytes = false_bytes(recovery, original, ends);
    check.pass = check.skipped_lines == 1 && check.last_skip_end == check.expected_end &&
                 check.false_bytes == 0 && ends.tail == original.size();
    return check;
}

struct Shares {
    std::size_t seen = 0;
    std::size_t resync = 0;
    std::uint64_t false_bytes = 0;
    std::size_t unseen = 0;
    std::uint64_t unseen_wrong = 0;
    std::vector<double> recovery;  // sorted
};

Shares shares_of(const RecoveryFigures& figures) {
    Shares shares;
    for (const DamagedMember& member : figures.damaged) {
        if (!member.seen) {
            ++shares.unseen;
            shares.unseen_wrong += member.wrong_bytes;
            continue;
        }
        ++shares.seen;
        shares.false_bytes += member.false_bytes;
        if (!member.resync) continue;
        ++shares.resync;
        shares.recovery.push_back(member.after_bytes == 0
                                      ? 1.0
                                      : static_cast<double>(member.after_known) /
                                            static_cast<double>(member.after_bytes));
    }
    std::sort(shares.recovery.begin(), shares.recovery.end());
    return shares;
}

double median(std::span<const double> sorted) {
    const std::size_t middle = sorted.size() / 2;
    return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const char* verdict(bool pass) { return pass ? "pass" : "FAIL"; }

}  // namespace

RecoveryFigures measure_recovery(const std::filesystem::path& inputs,
                                 const std::filesystem::path& scratch) {
    RecoveryFigures figures;
    figures.copies_per_member = COPIES_PER_MEMBER;
    try {
        const std::string text = (scratch / "member.txt").string();
        const std::string recovered = (scratch / "intact.out").string();
        std::ifstream list(inputs / MEMBER_LIST);
        std::string name;
        std::uint64_t size = 0;
        std::string source;
        std::filesystem::path last_stream;
        while (list >> name >> size && std::getline(list, source)) {
            const std::filesystem::path stream = inputs / MEMBER_FOLDER / name;
            const CpuRun inflate = run_counted(RAWINFLATE_PROGRAM, {stream.string(), text});
            if (inflate.result.exit_status != 0)
                throw std::runtime_error("rawinflate failed on " + name);
            const std::vector<std::uint8_t> original = read_file(text);
            // Intact, rawrecover gives rawinflate's output exactly, with status 0.
            const CpuRun intact = run_counted(RAWRECOVER_PROGRAM, {stream.string(), recovered});
            if (intact.result.exit_status != 0 || read_file(recovered) != original)
                throw std::runtime_error("rawrecover does not decode the intact " + name +
                                         " as rawinflate does");
            figures.inflate_cpu_seconds += inflate.cpu_seconds;
            figures.recover_cpu_seconds += intact.cpu_seconds;
            figures.intact_bytes += original.size();
            last_stream = stream;

            const std::vector<Block> blocks = list_blocks(stream);
            if (blocks.size() < MIN_BLOCKS || damage_places(blocks) == 0) {
                ++figures.too_few_blocks;
                continue;
            }
            // A generator of its own for each member, seeded by its place in the list.
            Prng prng{DAMAGE_SEED + figures.members + figures.too_few_blocks};
            ++figures.members;
            const std::vector<std::uint8_t> bytes = read_file(stream.string());
            for (std::size_t copy = 0; copy < COPIES_PER_MEMBER; ++copy) {
                const std::uint64_t place = damage_place(blocks, prng);
                figures.damaged.push_back(
                    damage_member(name, blocks, bytes, original, place, prng, scratch));
            }
        }
        std::filesystem::remove(recovered);
        if (figures.members == 0)
            throw std::runtime_error("no text member of three blocks or more");

        const std::filesystem::path noise = inputs / SCAN_NOISE_FILE;
        figures.noise = check_noise(noise, std::filesystem::file_size(noise), {}, scratch);

        // The last member of the list, the smallest, after the noise's first 8 MiB.
        std::vector<std::uint8_t> bytes = read_file(noise.string());
        bytes.resize(NOISE_BEFORE_MEMBER);
        const std::vector<std::uint8_t> member = read_file(last_stream.string());
        bytes.insert(bytes.end(), member.begin(), member.end());
        const std::filesystem::path joined = scratch / "noise-member.raw";
        write_file(joined.string(), bytes);
        run_program(RAWINFLATE_PROGRAM, {last_stream.string(), text});
        figures.member_after_noise =
            check_noise(joined, NOISE_BEFORE_MEMBER, read_file(text), scratch);
        figures.member_after_noise_name = last_stream.filename().string();
        std::filesystem::remove(joined);
        std::filesystem::remove(text);
    } catch (const std::exception& error) {
        figures.failure = error.what();
    }
    return figures;
}

bool print_recovery_figures(const RecoveryFigures& figures) {
    if (!figures.failure.empty()) {
        std::printf("rawrecover's damage figures FAILED: %s\n\n", figures.failure.c_str());
        return false;
    }
    const Shares shares = shares_of(figures);
    std::printf(
        "rawrecover on damage: %zu copies of each of the %zu gzip text members of three\n"
        "blocks or more (%zu left out), each copy with %" PRIu64 " random bytes (seed %" PRIu64
        ") overwritten at\n"
        "a random place inside a block other than the last. Damage is seen when something is\n"
        "skipped; damage inside a long dynamic block mostly decodes as valid codes and is seen\n"
        "by no decoder. Resync: the first skipped place ends at the start of the block after\n"
        "the damage. False bytes: known bytes (not in the map) that differ from the original,\n"
        "the output before the first skipped place compared from the start, after the last\n"
        "one from the end. Recovery: of the bytes after the damaged block, the share known.\n\n",
        figures.copies_per_member, figures.members, figures.too_few_blocks, DAMAGE_BYTES,
        DAMAGE_SEED);
    if (shares.seen > 0) {
        std::printf("seen damage:\n%-18s  %6s  %7s  %8s  %-28s  %-6s  %5s  %s\n", "member",
                    "blocks", "damaged", "at byte", "skipped", "resync", "false", "recovered");
        for (const DamagedMember& member : figures.damaged) {
            if (!member.seen) continue;
            char recovered[24] = "";
            if (member.resync)
                std::snprintf(recovered, sizeof recovered, "%5.1f%%",
                              100.0 * static_cast<double>(member.after_known) /
                                  static_cast<double>(member.after_bytes));
            const std::string skipped =
                bit_position(member.skipped_from) + "-" + bit_position(member.skipped_to);
            std::printf("%-18s  %6zu  %7zu  %8" PRIX64 "  %-28s  %-6s  %5" PRIu64 "  %s\n",
                        member.name.c_str(), member.blocks, member.damaged_block,
                        member.damage_offset, skipped.c_str(), member.resync ? "yes" : "no",
                        member.false_bytes, recovered);
            if (!member.resync)
                std::printf("%20s%s; the block after the damage starts at %s\n", "",
                            member.fault.c_str(), bit_position(member.next_block_start).c_str());
        }
        std::printf("\n");
    }

    const double resync_share =
        shares.seen == 0 ? 0
                         : static_cast<double>(shares.resync) / static_cast<double>(shares.seen);
    const bool resync_pass = shares.seen > 0 && resync_share >= RESYNC_SHARE_TARGET;
    const bool false_pass = shares.false_bytes <= FALSE_BYTES_TARGET;
    std::printf("%-54s %-26s %-17s %s\n", "rawrecover", "figure", "target", "result");
    char figure[64];
    std::snprintf(figure, sizeof figure, "%zu of %zu copies", shares.seen, figures.damaged.size());
    std::printf("%-54s %s\n", "damage seen: something skipped", figure);
    std::snprintf(figure, sizeof figure, "%zu of %zu, %.0f%%", shares.resync, shares.seen,
                  100 * resync_share);
    std::printf("%-54s %-26s %-17s %s\n", "resync: seen, picked up at the block after it", figure,
                ">= 95%", verdict(resync_pass));
    std::snprintf(figure, sizeof figure, "%" PRIu64 " bytes", shares.false_bytes);
    std::printf("%-54s %-26s %-17s %s\n", "false bytes: known and wrong, seen damage", figure, "0",
                verdict(false_pass));
    std::snprintf(figure, sizeof figure, "%zu copies, %" PRIu64 " bytes", shares.unseen,
                  shares.unseen_wrong);
    std::printf("%-54s %s\n", "unseen damage: copies, their wrong bytes (information)", figure);
    if (!shares.recovery.empty()) {
        std::snprintf(figure, sizeof figure, "%.0f%%, lowest %.0f%%", 100 * median(shares.recovery),
                      100 * shares.recovery.front());
        std::printf("%-54s %-26s (the issue's model: about %.0f%%)\n",
                    "recovery: after the damaged block, median", figure,
                    100 * RECOVERY_MODEL_MEDIAN);
    }
    const NoiseCheck& noise = figures.noise;
    std::snprintf(figure, sizeof figure, "%zu skipped, to %s", noise.skipped_lines,
                  noise.last_skip_end.c_str());
    std::printf("%-54s %-26s %-17s %s\n", "false pick-ups: noise 64 MiB, one skip to its end",
                figure, ("1, to " + noise.expected_end).c_str(), verdict(noise.pass));
    const NoiseCheck& after = figures.member_after_noise;
    std::snprintf(figure, sizeof figure, "%zu skipped, to %s", after.skipped_lines,
                  after.last_skip_end.c_str());
    std::printf("%-54s %-26s %-17s %s\n",
                ("a member after 8 MiB of noise (" + figures.member_after_noise_name + ")").c_str(),
                figure, ("1, to " + after.expected_end).c_str(), verdict(after.pass));
    std::printf(
        "\nProcessor time (user and system), one run each: rawrecover on the noise %.2f s,\n"
        "%.1f MB/s of input; on the %.1f MB of intact text %.2f s, rawinflate %.2f s\n"
        "(rawrecover at %.2f times rawinflate's speed). The wall-clock rows are in the table\n"
        "below.\n\n",
        noise.cpu_seconds, static_cast<double>(noise.input_bytes) / 1e6 / noise.cpu_seconds,
        static_cast<double>(figures.intact_bytes) / 1e6, figures.recover_cpu_seconds,
        figures.inflate_cpu_seconds,
        figures.recover_cpu_seconds > 0 ? figures.inflate_cpu_seconds / figures.recover_cpu_seconds
                                        : 0.0);
    return resync_pass && false_pass && noise.pass && after.pass;
}
