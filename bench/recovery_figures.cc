// rawrecover's damage figures: real containers damaged, decoded and compared with their data.
#include "bench/recovery_figures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench/generated_data.h"
#include "bench/input_names.h"
#include "bench/measurement.h"
#include "tests/support/program_runner.h"

using namespace test_support;

namespace {

// The base of every damage generator's seed. It is printed with the figures, so a run's damage can
// be drawn again.
constexpr std::uint64_t DAMAGE_SEED = 4;
// 8 MiB of noise is kept before the member in the member-after-noise check; this is also where
// that check expects the skip to end.
constexpr std::uint64_t NOISE_BEFORE_MEMBER = 8 << 20;
// The status rawrecover ends with on damaged input. Status 0 and this one are the outcomes that
// count as runs, and any other status counts as a failure.
constexpr int DAMAGED_STATUS = 1;
// The number of threads in measure_copies, also named in the printed timing.
constexpr std::size_t WORKERS = 2;

// The inputs and copies: the whole section runs in a few minutes on two cores.
constexpr std::size_t GZIP_MEMBERS = 12;
constexpr std::size_t PNG_FILES = 8;
constexpr std::size_t ZIP_ENTRIES = 20;
constexpr std::size_t ZIP_ENTRIES_PER_JAR = 3;
// Copies drawn per input for each damage kind, by container. A draw that finds no place uses up an
// attempt, with up to four attempts per wanted copy.
constexpr std::size_t GZIP_COPIES = 4;
constexpr std::size_t PNG_COPIES = 4;
constexpr std::size_t ZIP_COPIES = 2;
// Enough coded data for an aligned 4 KiB sector to lie inside it.
constexpr std::uint64_t PNG_MIN_CODED = 16 * 1024;
constexpr std::uint64_t ZIP_MIN_CODED = 12 * 1024;
const std::filesystem::path PNG_ROOT = "/usr/share";
const std::filesystem::path JAR_FOLDER = "/usr/share/java";

// Sector sizes for zeroing and overwriting; sectors are placed at multiples of their size in the
// file.
constexpr std::uint64_t SECTOR = 4096;
constexpr std::uint64_t SMALL_SECTOR = 512;
// The length of the random_32 damage.
constexpr std::uint64_t RANDOM_RUN = 32;
// A stretch of known bytes after a skipped place is placed in the original by its first bytes.
constexpr std::size_t PROBE_BYTES = 64;

// The targets.
constexpr double LOCATED_ZEROED_TARGET = 0.99;
// Located-share targets: 0.99 for zeroed sectors, 0.90 for overwritten sectors and random runs.
// The other kinds have no located target.
constexpr double LOCATED_OVERWRITTEN_TARGET = 0.90;
// The recovered target applies to zeroed sectors outside png, and the repaired target to the two
// single-byte kinds.
constexpr double RECOVERED_TARGET = 0.95;
constexpr double REPAIRED_TARGET = 0.99;

// The order of the rows within each container. A kind's index here also enters its seed.
constexpr DamageKind DAMAGE_KINDS[] = {
    DamageKind::zero_4k,  DamageKind::zero_512,    DamageKind::overwrite_4k, DamageKind::random_32,
    DamageKind::flip_bit, DamageKind::change_byte, DamageKind::cut};
// Indexed in the same order as sets, items and figures.sets in measure_recovery: gzip, zip, png.
constexpr ContainerKind CONTAINERS[] = {ContainerKind::gzip, ContainerKind::zip,
                                        ContainerKind::png};

const char* damage_name(DamageKind kind) {
    switch (kind) {
    case DamageKind::zero_4k:
        return "zeroed 4 KiB sector";
    case DamageKind::zero_512:
        return "zeroed 512 B sector";
    case DamageKind::overwrite_4k:
        return "4 KiB of another stream";
    case DamageKind::random_32:
        return "32 random bytes";
    case DamageKind::flip_bit:
        return "one flipped bit";
    case DamageKind::change_byte:
        return "one changed byte";
    case DamageKind::cut:
        return "cut";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// The kinds with the 0.99 located target and, outside png, the recovered target.
bool zeroed(DamageKind kind) { return kind == DamageKind::zero_4k || kind == DamageKind::zero_512; }
// The kinds whose copies must be repaired to meet the repaired target.
bool single(DamageKind kind) {
    return kind == DamageKind::flip_bit || kind == DamageKind::change_byte;
}

// One damaged copy: the file bytes from first to end replaced by bytes, or for a cut the file
// ending at first.
struct Job {
    // Points into measure_recovery's vectors, which must not grow or move while the jobs are
    // measured.
    const DamageInput* input;
    const StreamItems* items;
    DamageKind kind;
    std::uint64_t first;
    // For a cut, end is the file's size and bytes is empty. Bytes is empty only for a cut, and
    // damaged_bytes and damaged_range rely on that.
    std::uint64_t end;
    std::vector<std::uint8_t> bytes;
};

struct CopyResult {
    // A failed copy counts only toward its row's failures; its other fields are not added.
    bool failed = false;
    std::string failure;
    std::uint64_t false_bytes = 0;
    bool status_zero = false;  // and no certified repair
    bool located = false;
    // unreached counts the original's bytes that the damage cannot reach. recovered counts those
    // of them placed right, and is the numerator of the recovered share.
    std::uint64_t unreached = 0;
    std::uint64_t recovered = 0;
    bool repaired = false;
    bool wrong_repair = false;
};

// What one rawrecover run gave.
struct Run {
    // Set to -1 when the run ended with status 0 or 1 but its output could not be read as
    // expected.
    int status = 0;
    std::string standard_output;
    std::string standard_error;
    std::vector<std::uint8_t> output;
    std::vector<bool> not_known;  // the map's bytes, by output offset
    // Set when any map line is of kind unknown or suspect. measure_copy counts such a copy as
    // located.
    bool unknown_or_suspect = false;
    std::string check;  // the summary's verdict; empty when it has none
    double cpu_seconds = 0;
};

// rawrecover with the options given on input, its output and map in scratch. Status 2 and
// worse leave failure set in the run's standard error.
Run recover(std::vector<std::string> arguments, const std::filesystem::path& input,
            const std::filesystem::path& scratch) {
    // The names in scratch are fixed, but each worker has its own scratch folder, so concurrent
    // runs do not share files.
    const std::string output = (scratch / "recovered.out").string();
    const std::string map = (scratch / "recovered.map").string();
    // arguments is a copy, so these appends leave the caller's options unchanged.
    arguments.insert(arguments.end(), {"--map", map, input.string(), output});
    const double before = children_cpu_seconds();
    ProgramResult result = run_program(RAWRECOVER_PROGRAM, arguments);
    Run run;
    run.cpu_seconds = children_cpu_seconds() - before;
    run.status = result.exit_status;
    run.standard_output = std::move(result.standard_output);
    run.standard_error = std::move(result.standard_error);
    // Any other status is returned as it is, with nothing read, and the caller treats it as a
    // failure.
    if (run.status != 0 && run.status != DAMAGED_STATUS) return run;
    bool summary = false;
    std::istringstream lines(run.standard_output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("recovered ")) continue;
        summary = true;
        // "; <kind> check=<verdict>" after the counts, where the program reads containers.
        const std::size_t check = line.find("check=");
        // The verdict is the text after the six characters of check=, and a later summary line
        // replaces an earlier one.
        if (check != std::string::npos) run.check = line.substr(check + 6);
    }
    // A run that gives no summary line is treated as failed, with status -1.
    if (!summary) {
        run.status = -1;
        run.standard_error = "no summary line";
        return run;
    }
    std::ifstream in(output, std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(in), {});
    run.not_known.assign(run.output.size(), false);
    std::ifstream map_lines(map);
    std::string kind;
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
    // Each map line holds a kind, an offset and a count. The count bytes from offset are marked as
    // not known, whatever their kind.
    while (map_lines >> kind >> offset >> count) {
        // Checked before marking, so a line past the end fails the run instead of writing past
        // not_known.
        if (offset + count > run.output.size()) {
            run.status = -1;
            run.standard_error = "a map line past the output's end";
            return run;
        }
        std::fill_n(run.not_known.begin() + static_cast<std::ptrdiff_t>(offset), count, true);
        if (kind == "unknown" || kind == "suspect") run.unknown_or_suspect = true;
    }
    // Removed so the next run in this scratch starts without them.
    std::filesystem::remove(output);
    std::filesystem::remove(map);
    return run;
}

// Whether rawrecover reads containers and repairs: its help names --repair.
bool reads_containers() {
    const ProgramResult help = run_program(RAWRECOVER_PROGRAM, {"--help"});
    return help.standard_output.find("--repair") != std::string::npos;
}

// The known bytes that differ from the original (false), and marks in recovered the
// original's bytes that came back known. The stretches of known bytes are placed in turn: at
// the shift of the stretch before it (0 for the first), or else at the shift that lines the
// output's end up with the original's, where its first 64 known bytes are the original's
// there; a stretch of 64 or more that is not is placed at the first place of those
// bytes in the original at or after the previous stretch's end, and gives the shift for the
// shorter stretches before it that the old shift did not fit (a pick-up starts with short
// stretches between the bytes it cannot know, too short to be placed by themselves). Bytes
// placed where the original differs, and stretches placed nowhere, are false.
std::uint64_t false_bytes(const Run& run, std::span<const std::uint8_t> original,
                          std::vector<bool>& recovered) {
    struct Stretch {
        std::uint64_t a, b;
    };
    // count holds the false bytes found so far. shift is the original offset minus the output
    // offset for the current placement.
    std::uint64_t count = 0;
    std::int64_t shift = 0;
    // The original offset just past the last placed stretch. Later stretches are placed only at or
    // after it, which keeps the placements in order.
    std::uint64_t placed_end = 0;
    // Stretches that no shift has fitted yet. They are placed by the next shift that fits a
    // stretch, or at the last shift at the end.
    std::vector<Stretch> waiting;
    // Places a stretch at shift: its bytes that match are recovered, the others false.
    const auto place = [&](const Stretch& s, std::int64_t at_shift) {
        for (std::uint64_t i = s.a; i < s.b; ++i) {
            const std::int64_t j = static_cast<std::int64_t>(i) + at_shift;
            if (j < 0 || static_cast<std::uint64_t>(j) >= original.size() ||
                run.output[i] != original[static_cast<std::size_t>(j)])
                ++count;
            else
                recovered[static_cast<std::size_t>(j)] = true;
        }
    };
    const std::uint64_t size = run.output.size();
    // a walks the output, skipping bytes listed in the map, and b ends each stretch of known
    // bytes.
    for (std::uint64_t a = 0; a < size;) {
        if (run.not_known[a]) {
            ++a;
            continue;
        }
        std::uint64_t b = a;
        while (b < size && !run.not_known[b])
            ++b;
        const Stretch stretch{a, b};
        a = b;
        // At most 64 bytes are compared, and a shorter stretch is compared in full.
        const std::size_t probe = std::min<std::size_t>(PROBE_BYTES, stretch.b - stretch.a);
        const std::uint8_t* const first = run.output.data() + stretch.a;
        // A fit needs the place to be at or after placed_end and the whole probe to lie inside the
        // original.
        auto matches_at = [&](std::int64_t at) {
            return at >= static_cast<std::int64_t>(placed_end) &&
                   static_cast<std::uint64_t>(at) + probe <= original.size() &&
                   std::equal(first, first + probe,
                              original.begin() + static_cast<std::ptrdiff_t>(at));
        };
        // The current shift is tried first. With shift 0 and a stretch at output 100 to 300 whose
        // first 64 bytes equal original bytes 100 to 164, the stretch is placed at shift 0 and
        // placed_end becomes 300.
        if (matches_at(static_cast<std::int64_t>(stretch.a) + shift)) {
            for (const Stretch& w : waiting)
                place(w, shift);
            waiting.clear();
            place(stretch, shift);
            // Unsigned wrap-around makes a negative shift subtract, and the fit above keeps
            // stretch.a + shift at 0 or more.
            placed_end = stretch.b + static_cast<std::uint64_t>(shift);
            continue;
        }
        // The last decoding after a skipped place runs to the stream's end, which lines up
        // with the original's end.
        const std::int64_t tail_shift =
            static_cast<std::int64_t>(original.size()) - static_cast<std::int64_t>(size);
        // With an original of 10,000 bytes and an output of 9,000, the tail shift is 1,000, so
        // output byte 8,999 lines up with original byte 9,999.
        if (tail_shift != shift && matches_at(static_cast<std::int64_t>(stretch.a) + tail_shift)) {
            shift = tail_shift;
            for (const Stretch& w : waiting)
                place(w, shift);
            waiting.clear();
            place(stretch, shift);
            placed_end = stretch.b + static_cast<std::uint64_t>(shift);
            continue;
        }
        // A stretch shorter than the probe is not searched for. Too short to be placed by itself,
        // it waits.
        if (probe < PROBE_BYTES) {
            waiting.push_back(stretch);
            continue;
        }
        // Searches from placed_end for the stretch's first 64 bytes, and the first place found
        // wins.
        const auto found =
            placed_end < original.size()
                ? std::search(original.begin() + static_cast<std::ptrdiff_t>(placed_end),
                              original.end(),
                              std::boyer_moore_horspool_searcher(first, first + probe))
                : original.end();
        // A long stretch found nowhere waits too. If no later shift fits, it is placed at the last
        // shift, where its mismatching bytes count as false.
        if (found == original.end()) {
            waiting.push_back(stretch);
            continue;
        }
        // A stretch at output 4,200 found at original 5,000 gives shift 800. That shift is used
        // for this stretch and the waiting ones, and tried first for the next stretch.
        shift = static_cast<std::int64_t>(found - original.begin()) -
                static_cast<std::int64_t>(stretch.a);
        for (const Stretch& w : waiting)
            place(w, shift);
        waiting.clear();
        place(stretch, shift);
        placed_end = stretch.b + static_cast<std::uint64_t>(shift);
    }
    // Stretches still waiting go to the last shift, which is 0 if none was ever set.
    for (const Stretch& w : waiting)
        place(w, shift);
    return count;
}

// The damaged copy's bytes: the container file, or, for a program that reads raw DEFLATE
// only, its raw stream with the damage that falls in it.
std::vector<std::uint8_t> damaged_bytes(const Job& job, bool containers) {
    // For a container reader, the whole file is damaged in place. For a raw reader, the damage is
    // carried into the raw stream.
    const DamageInput& input = *job.input;
    if (containers) {
        std::vector<std::uint8_t> file = input.file;
        // Empty bytes mean a cut, so the file ends at first.
        if (job.bytes.empty())
            file.resize(job.first);
        else
            std::copy(job.bytes.begin(), job.bytes.end(),
                      file.begin() + static_cast<std::ptrdiff_t>(job.first));
        return file;
    }
    std::vector<std::uint8_t> raw = input.raw;
    if (job.bytes.empty()) {
        // Segments map file offsets to joined offsets, and kept counts the joined stream's bytes
        // that lie before the cut. With 50-byte segments at file offsets 100 and 200, a cut at 220
        // keeps 50 + 20 = 70. With raw_begin 10 and raw_end 100, the raw stream then keeps 60
        // bytes.
        std::uint64_t kept = 0;
        for (const Segment& segment : input.segments)
            if (segment.file_offset < job.first)
                kept += std::min(segment.length, job.first - segment.file_offset);
        raw.resize(std::clamp(kept, input.raw_begin, input.raw_end) - input.raw_begin);
        return raw;
    }
    // Each damaged file byte lands at its joined index. Bytes that fall outside the raw stream,
    // such as the container's own bytes, are left out.
    for (std::uint64_t offset = job.first; offset < job.end; ++offset) {
        const auto joined = joined_index_of(input, offset);
        if (joined && *joined >= input.raw_begin && *joined < input.raw_end)
            raw[*joined - input.raw_begin] = job.bytes[offset - job.first];
    }
    return raw;
}

// The raw stream's bytes [first, end) that the damage changes or cuts away.
std::pair<std::uint64_t, std::uint64_t> damaged_range(const Job& job) {
    const DamageInput& input = *job.input;
    // For a cut, everything from first to the file's end counts as damaged.
    const std::uint64_t last = job.bytes.empty() ? input.file.size() : job.end;
    // first starts at raw_end and end at raw_begin. Damage that meets no segment therefore clamps
    // to the raw size and to 0, and the max below turns that into the empty range [size, size) at
    // the stream's end.
    std::uint64_t first = input.raw_end;
    std::uint64_t end = input.raw_begin;
    std::uint64_t joined = 0;
    // joined holds the joined offset of each segment's start, so joined + (from - file_offset)
    // converts a file offset inside the segment.
    for (const Segment& segment : input.segments) {
        const std::uint64_t from = std::max(job.first, segment.file_offset);
        const std::uint64_t to = std::min(last, segment.file_offset + segment.length);
        if (from < to) {
            first = std::min(first, joined + from - segment.file_offset);
            end = std::max(end, joined + to - segment.file_offset);
        }
        joined += segment.length;
    }
    first = std::clamp(first, input.raw_begin, input.raw_end) - input.raw_begin;
    end = std::clamp(end, input.raw_begin, input.raw_end) - input.raw_begin;
    return {first, std::max(first, end)};
}

// Whether a skipped place that the run reports meets the file's bits [first, end).
bool skipped_over(const Run& run, std::uint64_t first, std::uint64_t end) {
    std::istringstream lines(run.standard_output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("skipped @")) continue;
        const std::size_t dash = line.find('-');
        // The text from the @ to the dash is the start, and the text after the dash up to the next
        // space is the end. bit_of_position turns each into a bit number, and the test checks for
        // overlap of half-open ranges. Callers pass byte offsets times 8.
        const std::uint64_t from = bit_of_position(line.substr(8, dash - 8));
        const std::uint64_t to =
            bit_of_position(line.substr(dash + 1, line.find(' ', dash) - dash - 1));
        if (from < end && first < to) return true;
    }
    return false;
}

CopyResult measure_copy(const Job& job, bool containers, const std::filesystem::path& scratch) {
    CopyResult result;
    const std::filesystem::path damaged = scratch / "damaged.in";
    // The copy is written, run and removed inside this worker's scratch folder.
    write_file(damaged.string(), damaged_bytes(job, containers));
    const Run run =
        recover(containers ? std::vector<std::string>{"--repair"} : std::vector<std::string>{},
                damaged, scratch);
    std::filesystem::remove(damaged);
    // Only the first line of the run's standard error goes into the failure.
    if (run.status != 0 && run.status != DAMAGED_STATUS) {
        result.failed = true;
        result.failure = job.input->name + ": status " + std::to_string(run.status) + ", " +
                         run.standard_error.substr(0, run.standard_error.find('\n'));
        return result;
    }
    const std::vector<std::uint8_t>& original = job.input->data;
    std::vector<bool> recovered(original.size(), false);
    // recovered marks the original's bytes that came back right, which feeds the recovered share
    // below.
    result.false_bytes = false_bytes(run, original, recovered);
    const bool exact = run.output == original;
    // Damage that leaves the data as they were (a flipped padding bit) is certified by the
    // checksum without a repair.
    const bool certified = run.status == 0 && exact && run.check == "ok";
    // certified implies exact, so status_zero holds for status 0 when the output is not the
    // original or check is not ok. repaired includes certified copies, and wrong_repair is status
    // 0 with any other output.
    result.status_zero = run.status == 0 && !certified;
    result.repaired = run.status == 0 && exact;
    result.wrong_repair = run.status == 0 && !exact;
    // A cut is located when the output is no longer than the original, every known byte equals the
    // original at the same offset, and no byte counts as false.
    if (job.kind == DamageKind::cut) {
        bool prefix = run.output.size() <= original.size();
        for (std::size_t i = 0; prefix && i < run.output.size(); ++i)
            prefix = run.not_known[i] || run.output[i] == original[i];
        result.located = prefix && result.false_bytes == 0;
    }
    const auto [first, end] = damaged_range(job);
    // reached marks the original's bytes that reached_bytes finds for the damaged range of the raw
    // stream, using the intact stream's items.
    const std::vector<bool> reached = reached_bytes(*job.items, original.size(), first, end);
    if (job.kind != DamageKind::cut) {
        // Damage that takes a stream's end, and its record with it, leaves no byte to mark,
        // for their number is not known: a skipped place over it locates it, where the output
        // stops before the first byte it reaches.
        const auto first_reached = static_cast<std::size_t>(
            std::find(reached.begin(), reached.end(), true) - reached.begin());
        const bool stops_there = run.output.size() <= first_reached && result.false_bytes == 0;
        // The bits of the damaged file bytes are compared with the run's skipped places.
        result.located = run.unknown_or_suspect || result.repaired ||
                         (stops_there && skipped_over(run, 8 * job.first, 8 * job.end));
    }
    // Only bytes the damage does not reach are counted, so the recovered share asks nothing of
    // bytes the damage took.
    for (std::size_t j = 0; j < original.size(); ++j)
        if (!reached[j]) {
            ++result.unreached;
            result.recovered += recovered[j];
        }
    return result;
}

// A place for the damage in the input, drawn from prng; nothing when the stream has none.
std::optional<Job> draw_damage(const DamageInput& input, const StreamItems& items, DamageKind kind,
                               std::span<const DamageInput> donors, std::size_t self, Prng& prng) {
    // The file bytes that hold the raw stream, from its first to its last.
    const std::uint64_t low = file_offset_of(input, input.raw_begin);
    // high is one past the file offset of the stream's last byte.
    const std::uint64_t high = file_offset_of(input, input.raw_end - 1) + 1;
    Job job{&input, &items, kind, 0, 0, {}};
    // Picks an aligned block lying wholly in [low, high): first is low rounded up to a block and
    // last is high rounded down. With low 1000, high 20000 and size 4096, first is 1 and last is
    // 4, so the block starts at 4096, 8192 or 12288.
    auto sector = [&](std::uint64_t size) {
        const std::uint64_t first = (low + size - 1) / size;
        const std::uint64_t last = high / size;
        // With no whole aligned block inside the coded bytes, there is no job.
        if (last <= first) return false;
        job.first = (first + random_below(prng, last - first)) * size;
        job.end = job.first + size;
        return true;
    };
    // Picks a joined index with room for size bytes in the raw stream and maps it to its file
    // offset. The end is kept at or before high.
    auto raw_place = [&](std::uint64_t size) {
        const std::uint64_t joined =
            input.raw_begin + random_below(prng, input.raw.size() - size + 1);
        job.first = file_offset_of(input, joined);
        job.end = std::min(job.first + size, high);
    };
    switch (kind) {
    case DamageKind::zero_4k:
    case DamageKind::zero_512:
        if (!sector(kind == DamageKind::zero_4k ? SECTOR : SMALL_SECTOR)) return std::nullopt;
        job.bytes.assign(job.end - job.first, 0);
        break;
    case DamageKind::overwrite_4k: {
        if (!sector(SECTOR)) return std::nullopt;
        // Another stream of the donors, at a place of its own.
        std::size_t donor = random_below(prng, donors.size());
        if (donor == self || donors[donor].raw.size() < SECTOR)
            for (donor = 0; donor < donors.size(); ++donor)
                if (donor != self && donors[donor].raw.size() >= SECTOR) break;
        // With no other donor of a sector or more, there is no job.
        if (donor == donors.size()) return std::nullopt;
        const std::vector<std::uint8_t>& raw = donors[donor].raw;
        // A start with room for a whole sector in the donor's stream.
        const std::uint64_t from = random_below(prng, raw.size() - SECTOR + 1);
        job.bytes.assign(raw.begin() + static_cast<std::ptrdiff_t>(from),
                         raw.begin() + static_cast<std::ptrdiff_t>(from + SECTOR));
        break;
    }
    case DamageKind::random_32:
        if (input.raw.size() < RANDOM_RUN) return std::nullopt;
        raw_place(RANDOM_RUN);
        for (std::uint64_t i = job.first; i < job.end; ++i)
            job.bytes.push_back(static_cast<std::uint8_t>(next_random(prng)));
        break;
    case DamageKind::flip_bit:
        raw_place(1);
        // The new byte is the file's byte XORed with a value from prng: one bit here, or 1 plus a
        // draw for change_byte. If the new byte equals the old one, the test below drops the draw.
        job.bytes.push_back(
            static_cast<std::uint8_t>(input.file[job.first] ^ (1u << random_below(prng, 8))));
        break;
    case DamageKind::change_byte:
        raw_place(1);
        job.bytes.push_back(
            static_cast<std::uint8_t>(input.file[job.first] ^ (1 + random_below(prng, 255))));
        break;
    case DamageKind::cut:
        // At least one byte of the stream stays, and at least one goes.
        if (input.raw.size() < 2) return std::nullopt;
        // A joined index from raw_begin + 1 to raw_end - 1. A 2-byte stream allows only raw_begin
        // + 1, which keeps one byte and cuts one.
        job.first =
            file_offset_of(input, input.raw_begin + 1 + random_below(prng, input.raw.size() - 1));
        job.end = input.file.size();
        // A cut has no bytes, so it skips the test below.
        return job;
    }
    // Damage that changes nothing is drawn again, as the caller does for a copy left out.
    if (std::equal(job.bytes.begin(), job.bytes.end(),
                   input.file.begin() + static_cast<std::ptrdiff_t>(job.first)))
        return std::nullopt;
    return job;
}

// The jobs run on WORKERS threads, each with a scratch folder of its own; results by job.
std::vector<CopyResult> measure_copies(std::span<const Job> jobs, bool containers,
                                       const std::filesystem::path& scratch) {
    std::vector<CopyResult> results(jobs.size());
    // Hands out job indices: next++ returns the old value, so each job goes to one thread, and
    // each result slot is written by that thread alone.
    std::atomic<std::size_t> next{0};
    auto work = [&](std::size_t worker) {
        const std::filesystem::path folder = scratch / ("damage-" + std::to_string(worker));
        std::filesystem::create_directories(folder);
        for (std::size_t job; (job = next++) < jobs.size();) {
            try {
                results[job] = measure_copy(jobs[job], containers, folder);
            } catch (const std::exception& error) {
                // A thrown error fails only its own job, and the worker goes on to the next.
                results[job].failed = true;
                results[job].failure = error.what();
            }
        }
        // Each worker removes its folder once no job is left.
        std::filesystem::remove_all(folder);
    };
    std::vector<std::thread> threads;
    for (std::size_t worker = 0; worker < WORKERS; ++worker)
        threads.emplace_back(work, worker);
    // results is read only after every thread has joined.
    for (std::thread& thread : threads)
        thread.join();
    return results;
}

// rawrecover with options on stream, which holds the original's stream after noise of
// noise_bytes (the whole input when the original is empty): one skipped place, to where the
// noise ends, and the bytes after it known only where they are the original's.
NoiseCheck check_noise(const std::vector<std::string>& options, const std::filesystem::path& stream,
                       std::uint64_t noise_bytes, std::span<const std::uint8_t> original,
                       const std::filesystem::path& scratch) {
    NoiseCheck check;
    check.input_bytes = std::filesystem::file_size(stream);
    const Run run = recover(options, stream, scratch);
    // Unlike a damaged copy, a failed run here throws, which fails the whole section.
    if (run.status != 0 && run.status != DAMAGED_STATUS)
        throw std::runtime_error("rawrecover failed on " + stream.string() + ": " +
                                 run.standard_error);
    check.cpu_seconds = run.cpu_seconds;
    // The skip should end at bit noise_bytes * 8, where the noise ends. It is written as
    // bit_position writes it, so the two strings can be compared.
    check.expected_end = bit_position(noise_bytes * 8);
    std::istringstream lines(run.standard_output);
    std::optional<std::uint64_t> end;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("skipped @")) continue;
        ++check.skipped_lines;
        const std::size_t dash = line.find('-');
        // Each skipped line replaces the last, so last_skip_end holds the final one, or none when
        // there is no skipped line.
        end = bit_of_position(line.substr(dash + 1, line.find(' ', dash) - dash - 1));
    }
    check.last_skip_end = end ? bit_position(*end) : "none";
    // The member's bytes come after the skipped noise: its text is the output's tail.
    std::vector<bool> recovered(original.size(), false);
    // With an empty original, every known byte of the output counts as false, and whole holds at
    // once.
    check.false_bytes = false_bytes(run, original, recovered);
    const bool whole = std::count(recovered.begin(), recovered.end(), true) ==
                       static_cast<std::ptrdiff_t>(original.size());
    // Passes with exactly one skip ending at the noise's end, no false byte, and every original
    // byte placed right.
    check.pass = check.skipped_lines == 1 && check.last_skip_end == check.expected_end &&
                 check.false_bytes == 0 && whole;
    return check;
}

// Each input undamaged: its data exactly, with status 0.
void check_intact(std::span<const DamageInput> inputs, bool containers,
                  const std::filesystem::path& scratch, RecoveryFigures& figures) {
    for (const DamageInput& input : inputs) {
        const std::filesystem::path path = scratch / "intact.in";
        // Writes the container file for a reader of containers, and the raw stream otherwise.
        write_file(path.string(), containers ? input.file : input.raw);
        const Run run = recover({}, path, scratch);
        ++figures.intact;
        // A run is exact only with status 0 and the whole data.
        figures.intact_exact += run.status == 0 && run.output == input.data;
        std::filesystem::remove(path);
    }
}

const char* verdict(bool pass) { return pass ? "pass" : "FAIL"; }

double share(std::uint64_t part, std::uint64_t whole) {
    // A row with no counted copies shows 0 instead of dividing by 0.
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

RecoveryFigures measure_recovery(const std::filesystem::path& inputs,
                                 const std::filesystem::path& scratch) {
    RecoveryFigures figures;
    // Anything thrown in the section sets failure and returns the figures gathered so far.
    try {
        std::filesystem::create_directories(scratch);
        // This decides both what each copy holds, file or raw stream, and whether --repair is
        // passed.
        figures.containers = reads_containers();
        // Raw streams and noise are read as raw DEFLATE, whatever their first bytes look like.
        const std::vector<std::string> raw =
            figures.containers ? std::vector<std::string>{"--raw"} : std::vector<std::string>{};
        std::vector<DamageInput> sets[3];
        sets[0] = gzip_damage_inputs(inputs, GZIP_MEMBERS, scratch);
        sets[1] =
            zip_damage_inputs(JAR_FOLDER, ZIP_ENTRIES, ZIP_ENTRIES_PER_JAR, ZIP_MIN_CODED, scratch);
        sets[2] = png_damage_inputs(PNG_ROOT, PNG_FILES, PNG_MIN_CODED, scratch);
        // Overwrite donors are gzip members other than the one being damaged, and the last member
        // goes after the noise.
        if (sets[0].size() < 2) throw std::runtime_error("fewer than two gzip text members");
        const std::size_t copies[3] = {GZIP_COPIES, ZIP_COPIES, PNG_COPIES};

        // The intact members' raw streams, once with each program, for the processor time.
        const std::string text = (scratch / "member.txt").string();
        // Each intact member's raw stream is decoded once by rawinflate and once by rawrecover.
        // Their processor times are summed for the speed ratio.
        for (const DamageInput& member : sets[0]) {
            const std::filesystem::path stream = scratch / "member.raw";
            write_file(stream.string(), member.raw);
            const double before = children_cpu_seconds();
            run_program(RAWINFLATE_PROGRAM, {stream.string(), text});
            figures.inflate_cpu_seconds += children_cpu_seconds() - before;
            figures.recover_cpu_seconds += recover(raw, stream, scratch).cpu_seconds;
            figures.intact_bytes += member.data.size();
            std::filesystem::remove(stream);
        }

        std::vector<StreamItems> items[3];
        std::vector<Job> jobs;
        std::vector<std::size_t> rows_of_jobs;
        for (std::size_t set = 0; set < 3; ++set) {
            InputSet& counts = figures.sets[set];
            counts.inputs = sets[set].size();
            counts.copies_per_kind = copies[set];
            // Every input of the set is decoded intact once before any damage is drawn.
            check_intact(sets[set], figures.containers, scratch, figures);
            for (const DamageInput& input : sets[set]) {
                items[set].push_back(list_items(input, scratch));
                counts.coded_bytes += input.raw.size();
                counts.data_bytes += input.data.size();
            }
        }
        // Drawn after every listing, so that the jobs' pointers into items stay put.
        for (std::size_t set = 0; set < 3; ++set) {
            for (std::size_t kind = 0; kind < std::size(DAMAGE_KINDS); ++kind) {
                // Rows go container by container and kind by kind, and rows_of_jobs ties each job
                // to its row.
                DamageRow& row = figures.rows.emplace_back();
                row.damage = DAMAGE_KINDS[kind];
                row.container = CONTAINERS[set];
                for (std::size_t index = 0; index < sets[set].size(); ++index) {
                    // A generator of its own for each container, kind and input.
                    Prng prng{DAMAGE_SEED + (set * 16 + kind) * 1024 + index};
                    std::size_t drawn = 0;
                    // Allows up to four attempts per wanted copy. An input for which no copy is
                    // drawn counts as left out.
                    for (std::size_t attempt = 0; drawn < copies[set] && attempt < 4 * copies[set];
                         ++attempt) {
                        std::optional<Job> job =
                            draw_damage(sets[set][index], items[set][index], DAMAGE_KINDS[kind],
                                        sets[0], set == 0 ? index : sets[0].size(), prng);
                        if (!job) continue;
                        jobs.push_back(std::move(*job));
                        rows_of_jobs.push_back(figures.rows.size() - 1);
                        ++drawn;
                    }
                    row.left_out += drawn == 0;
                }
            }
        }

        std::fprintf(stderr, "bench_suite: rawrecover on %zu damaged copies\n", jobs.size());
        const auto start = std::chrono::steady_clock::now();
        // damage_seconds is the wall-clock time of all copies across the workers.
        const std::vector<CopyResult> results = measure_copies(jobs, figures.containers, scratch);
        figures.damage_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (std::size_t job = 0; job < jobs.size(); ++job) {
            DamageRow& row = figures.rows[rows_of_jobs[job]];
            const CopyResult& result = results[job];
            // A failed copy counts only in copies and failures, and the first failure's message is
            // kept.
            ++row.copies;
            if (result.failed) {
                if (row.failures++ == 0) row.first_failure = result.failure;
                continue;
            }
            row.false_bytes += result.false_bytes;
            row.status_zero += result.status_zero;
            row.located += result.located;
            row.unreached += result.unreached;
            row.recovered += result.recovered;
            row.repaired += result.repaired;
            row.wrong_repairs += result.wrong_repair;
        }

        const std::filesystem::path noise = inputs / SCAN_NOISE_FILE;
        // The whole noise file is used as noise, with an empty original, so the run should skip
        // all of it.
        figures.noise = check_noise(raw, noise, std::filesystem::file_size(noise), {}, scratch);
        // The smallest member after the noise's first 8 MiB.
        const DamageInput& last = sets[0].back();
        std::vector<std::uint8_t> bytes = read_file(noise.string());
        // Keeps the first 8 MiB of the noise, padded with zero bytes if the file is shorter, and
        // then appends the member's raw stream.
        bytes.resize(NOISE_BEFORE_MEMBER);
        bytes.insert(bytes.end(), last.raw.begin(), last.raw.end());
        const std::filesystem::path joined = scratch / "noise-member.raw";
        write_file(joined.string(), bytes);
        figures.member_after_noise =
            check_noise(raw, joined, NOISE_BEFORE_MEMBER, last.data, scratch);
        figures.member_after_noise_name = last.name;
        std::filesystem::remove(joined);
        std::filesystem::remove(text);
        // The repair times come last, and print_recovery_figures prints them after its own tables.
        figures.repair_times = measure_repair_times(inputs, scratch);
    } catch (const std::exception& error) {
        figures.failure = error.what();
    }
    return figures;
}

bool print_recovery_figures(const RecoveryFigures& figures) {
    // A failed section prints only its message and fails.
    if (!figures.failure.empty()) {
        std::printf("rawrecover's damage figures FAILED: %s\n\n", figures.failure.c_str());
        return false;
    }
    std::printf(
        "rawrecover on damage. Inputs, every checksum they record checked, and the copies\n"
        "of each for each damage (seed %" PRIu64 "):\n",
        DAMAGE_SEED);
    const char* const descriptions[3] = {"text members, whole files",
                                         "entries of method 8 from /usr/share/java",
                                         "files of several IDAT chunks, /usr/share"};
    for (std::size_t set = 0; set < 3; ++set)
        std::printf("  %-4s %3zu %-42s %6.2f MB coded  %zu copies\n",
                    container_name(CONTAINERS[set]), figures.sets[set].inputs, descriptions[set],
                    static_cast<double>(figures.sets[set].coded_bytes) / 1e6,
                    figures.sets[set].copies_per_kind);
    std::printf(
        "Damage: a zeroed sector at an aligned file place inside the coded data; a 4 KiB sector\n"
        "there overwritten with a gzip member's coded bytes; 32 random bytes, a flipped bit or\n"
        "a changed byte at a random place in it; the file cut inside it. Each copy:\n  %s.\n",
        figures.containers
            ? "rawrecover --map M --repair <damaged file> <out>"
            : "rawrecover --map M <damaged raw stream> <out>\n(this rawrecover has no --repair "
              "and reads raw DEFLATE only: it gets the stream cut out\nof each damaged container)");
    std::printf(
        "False: known bytes (not in the map) that differ from the original. The stretches of\n"
        "known bytes are placed in turn (shorter ones at the shift of the next long one that\n"
        "the shift before does not fit): at the shift of the stretch before (0 for the first)\n"
        "or at the one that lines the ends up,\n"
        "where their first %zu bytes are the original's there, else at the first place of those\n"
        "bytes in the original at or after the previous stretch's end; placed nowhere, all of a\n"
        "stretch is false. Status 0: damaged copies that end with status 0 without being\n"
        "certified (check=ok and the original exactly). Located: an unknown or suspect\n"
        "run, or repaired (status 0, the original), or a skipped place over the damage where\n"
        "the output stops before it; a cut: the known bytes are the original's at the same\n"
        "offsets. Recovered: of the original's bytes that the damage does not reach\n"
        "(decoded from an item whose coded bits it overlaps, or from a block whose header it\n"
        "overlaps, or copied from such a byte through any chain of matches: deflatelist's items\n"
        "of the intact stream), the share placed and right. Repaired: status 0 and the original;\n"
        "wrong: status 0 and not the original.\n\n",
        PROBE_BYTES);
    std::printf("%-24s %-4s %6s %8s %8s %-15s %-15s %-20s %s\n", "damage", "in", "copies", "false",
                "status 0", "located %", "recovered %", "repaired %, wrong", "result");
    bool all_pass = true;
    for (const DamageRow& row : figures.rows) {
        // Located targets by kind. Cut, flipped bit and changed byte have none.
        std::optional<double> located_target;
        if (zeroed(row.damage)) located_target = LOCATED_ZEROED_TARGET;
        if (row.damage == DamageKind::overwrite_4k || row.damage == DamageKind::random_32)
            located_target = LOCATED_OVERWRITTEN_TARGET;
        const bool recovered_target = zeroed(row.damage) && row.container != ContainerKind::png;
        // Failed copies are left out of the located and repaired shares.
        const std::size_t counted = row.copies - row.failures;
        const double located = share(row.located, counted);
        // Recovered is taken over the unreached bytes of all copies in the row together, not as a
        // mean of per-copy shares.
        const double recovered = share(row.recovered, row.unreached);
        const double repaired = share(row.repaired, counted);
        // Every row needs copies, no failure, no false byte and no uncertified status 0, whatever
        // its targets.
        bool pass =
            row.copies > 0 && row.failures == 0 && row.false_bytes == 0 && row.status_zero == 0;
        char located_cell[32];
        // The number takes 5 characters up to 100.0, so the target is written from offset 5.
        std::snprintf(located_cell, sizeof located_cell, "%5.1f", 100 * located);
        if (located_target) {
            std::snprintf(located_cell + 5, sizeof located_cell - 5, " >=%.0f",
                          100 * *located_target);
            pass &= located >= *located_target;
        }
        char recovered_cell[32];
        std::snprintf(recovered_cell, sizeof recovered_cell, "%5.1f%s", 100 * recovered,
                      recovered_target ? " >=95" : "");
        if (recovered_target) pass &= recovered >= RECOVERED_TARGET;
        char repaired_cell[32] = "    -";
        if (single(row.damage)) {
            std::snprintf(repaired_cell, sizeof repaired_cell, "%5.1f >=99, %zu", 100 * repaired,
                          row.wrong_repairs);
            pass &= repaired >= REPAIRED_TARGET;
        }
        // A wrong repair fails any row.
        pass &= row.wrong_repairs == 0;
        all_pass &= pass;
        std::printf("%-24s %-4s %6zu %8" PRIu64 " %8zu %-15s %-15s %-20s %s\n",
                    damage_name(row.damage), container_name(row.container), row.copies,
                    row.false_bytes, row.status_zero, located_cell, recovered_cell, repaired_cell,
                    verdict(pass));
    }
    std::printf("%-29s %6s %8s %8s   (every row: false 0, status 0 0, wrong 0)\n", "targets", "",
                "0", "0");
    for (const DamageRow& row : figures.rows) {
        if (row.failures > 0)
            std::printf("  %s in %s: %zu runs failed, the first: %s\n", damage_name(row.damage),
                        container_name(row.container), row.failures, row.first_failure.c_str());
        if (row.left_out > 0)
            std::printf("  %s in %s: %zu inputs with no place for it\n", damage_name(row.damage),
                        container_name(row.container), row.left_out);
    }
    // Every intact input must come back exactly.
    const bool intact_pass = figures.intact_exact == figures.intact;
    std::printf("\nIntact inputs decoded to their data with status 0: %zu of %zu   %s\n",
                figures.intact_exact, figures.intact, verdict(intact_pass));
    const NoiseCheck& noise = figures.noise;
    char figure[64];
    std::snprintf(figure, sizeof figure, "%zu skipped, to %s", noise.skipped_lines,
                  noise.last_skip_end.c_str());
    std::printf("%-54s %-26s %-17s %s\n", "false pick-ups: noise 64 MiB, one skip to its end",
                figure, ("1, to " + noise.expected_end).c_str(), verdict(noise.pass));
    const NoiseCheck& after = figures.member_after_noise;
    std::snprintf(figure, sizeof figure, "%zu skipped, to %s", after.skipped_lines,
                  after.last_skip_end.c_str());
    std::printf("%-54s %-26s %-17s %s\n", "a member after 8 MiB of noise, its stream whole", figure,
                ("1, to " + after.expected_end).c_str(), verdict(after.pass));
    std::printf("  (the member: %s)\n", figures.member_after_noise_name.c_str());
    // The last figure is inflate time over recover time, which is rawrecover's speed as a share of
    // rawinflate's. It shows 0 when rawrecover took no measurable time.
    std::printf(
        "\nThe damaged copies' runs took %.1f s on %zu threads. Processor time (user and\n"
        "system), one run each: rawrecover on the noise %.2f s, %.1f MB/s of input; on the\n"
        "intact members' streams (%.1f MB decoded) %.2f s, rawinflate %.2f s (rawrecover at %.2f\n"
        "times rawinflate's speed; target 0.8 in the wall-clock row of the table below).\n\n",
        figures.damage_seconds, WORKERS, noise.cpu_seconds,
        static_cast<double>(noise.input_bytes) / 1e6 / noise.cpu_seconds,
        static_cast<double>(figures.intact_bytes) / 1e6, figures.recover_cpu_seconds,
        figures.inflate_cpu_seconds,
        figures.recover_cpu_seconds > 0 ? figures.inflate_cpu_seconds / figures.recover_cpu_seconds
                                        : 0.0);
    const bool repair_pass = print_repair_times(figures.repair_times);
    // True only when every row, the intact check, both noise checks and the repair times pass.
    return all_pass && intact_pass && noise.pass && after.pass && repair_pass;
}
