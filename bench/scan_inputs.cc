// The machine's gzip, jar and PNG files concatenated, scanned once with streamscan, and every
// intact stream of one piece cut out of the scan's lines and decoded once with rawinflate.
#include "bench/scan_inputs.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "bench/generated_data.h"
#include "bench/input_names.h"
#include "bench/text_sources.h"
#include "tests/support/gzip_member.h"
#include "tests/support/program_runner.h"

using namespace test_support;

namespace {

constexpr std::size_t MIB = 1 << 20;
// Caps the noise written to SCAN_NOISE_FILE at 64 MiB; shorter noise is written whole.
constexpr std::size_t SCAN_NOISE_SIZE = 64 * MIB;

// choose_files walks this tree recursively. Folders it may not enter are skipped, and any
// iteration error ends the walk with the files found so far.
const std::filesystem::path CONTAINER_ROOT = "/usr";

// Per kind: the smallest file taken, and how many bytes of such files at most. Small files
// would time rawinflate's start more than its decoding; jars hold many small entries, so they
// get fewer bytes, which keeps the number of rawinflate runs near a thousand.
struct KindChoice {
    // Compared exactly with path().extension(), so the case must match.
    const char* extension;
    std::uintmax_t min_file_size;
    // A cap on the summed sizes of the files of this kind that are taken.
    std::uintmax_t budget;
};
// For example, a .gz file of 100 KiB is never taken, and at most 32 MiB of gzip files are taken in
// all.
constexpr KindChoice GZIP_CHOICE = {".gz", 128 * 1024, 32 * MIB};
constexpr KindChoice JAR_CHOICE = {".jar", 64 * 1024, 2 * MIB};
constexpr KindChoice PNG_CHOICE = {".png", 16 * 1024, 8 * MIB};

// choose_files leaves offset at 0. make_scan_inputs then sets offset and resets size to the bytes
// it actually read. kind points at one of the three choices and is compared by address.
struct PlacedFile {
    std::filesystem::path path;
    std::uint64_t offset;  // in the concatenated file
    std::uint64_t size;
    const KindChoice* kind;
};

// Fields absent from a line keep these defaults, so a line without kind= has an empty kind and
// matches no has_line query.
struct ScanLine {
    std::string kind;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t decoded_size = 0;
    std::string check;
    unsigned parts = 0;
};

void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Path order, and within each kind the files in path order until its budget; a file that
// would pass the budget is left out and smaller ones after it may still fit.
std::vector<PlacedFile> choose_files() {
    const KindChoice* const kinds[] = {&GZIP_CHOICE, &JAR_CHOICE, &PNG_CHOICE};
    std::vector<PlacedFile> found;
    std::error_code error;
    // With the error_code form nothing throws here. A failure on the root or on any increment
    // stops the loop.
    auto entry = std::filesystem::recursive_directory_iterator(
        CONTAINER_ROOT, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && entry != std::filesystem::recursive_directory_iterator();
         entry.increment(error)) {
        // Only regular files themselves are taken, never links to them.
        if (entry->is_symlink() || !entry->is_regular_file()) continue;
        // The extensions differ, so a file matches at most one kind.
        for (const KindChoice* kind : kinds)
            if (entry->path().extension() == kind->extension &&
                entry->file_size() >= kind->min_file_size)
                found.push_back({entry->path(), 0, entry->file_size(), kind});
    }
    // Sorting by path makes the choice independent of the directory iteration order, which is
    // unspecified.
    std::sort(found.begin(), found.end(),
              [](const PlacedFile& a, const PlacedFile& b) { return a.path < b.path; });
    std::map<const KindChoice*, std::uintmax_t> taken;
    std::vector<PlacedFile> chosen;
    for (const PlacedFile& file : found) {
        // taken[] starts each kind at 0. For example, with 1.5 MiB of jars taken, a 0.8 MiB jar
        // would reach 2.3 MiB and is left out, while a 0.3 MiB jar after it still fits, bringing
        // the total to 1.8 MiB.
        if (taken[file.kind] + file.size > file.kind->budget) continue;
        taken[file.kind] += file.size;
        chosen.push_back(file);
    }
    return chosen;
}

// Each line is split on whitespace into key=value fields. offset and length are read as hex,
// d.size and parts as decimal, and unknown keys are ignored. A field with no '=' has itself as
// both key and value. A malformed number makes stoul or stoull throw to the caller. Every input
// line, even an empty one, gives one ScanLine.
std::vector<ScanLine> parse_lines(const std::string& lines) {
    std::vector<ScanLine> parsed;
    std::istringstream in(lines);
    for (std::string text; std::getline(in, text);) {
        ScanLine line;
        std::istringstream fields(text);
        for (std::string field; fields >> field;) {
            const std::size_t equals = field.find('=');
            const std::string key = field.substr(0, equals);
            const std::string value = field.substr(equals + 1);
            if (key == "kind")
                line.kind = value;
            else if (key == "offset")
                line.offset = std::stoull(value, nullptr, 16);
            else if (key == "length")
                line.length = std::stoull(value, nullptr, 16);
            else if (key == "d.size")
                line.decoded_size = std::stoull(value);
            else if (key == "check")
                line.check = value;
            else if (key == "parts")
                line.parts = static_cast<unsigned>(std::stoul(value));
        }
        parsed.push_back(line);
    }
    return parsed;
}

bool has_line(const std::vector<ScanLine>& lines, const std::string& kind, std::uint64_t first,
              std::uint64_t end) {
    return std::any_of(lines.begin(), lines.end(), [&](const ScanLine& line) {
        // Only the line's start offset must lie in [first, end); its length is not checked.
        return line.kind == kind && line.offset >= first && line.offset < end;
    });
}

// Every gzip file's member where our own header parser puts its stream, and at least one
// line of the right kind inside each jar and PNG file.
void check_found(const std::vector<PlacedFile>& files, std::span<const std::uint8_t> bytes,
                 const std::vector<ScanLine>& lines) {
    for (const PlacedFile& file : files) {
        const std::uint64_t end = file.offset + file.size;
        bool found = false;
        // A gzip file passes only when a gzip line starts exactly at the first byte of its raw
        // stream, as parse_gzip_member places it, hence the one-byte range.
        if (file.kind == &GZIP_CHOICE) {
            const std::optional<GzipMember> member =
                parse_gzip_member(bytes.subspan(file.offset, file.size));
            const std::uint64_t start = member ? file.offset + member->data_offset : end;
            found = has_line(lines, "gzip", start, start + 1);
        } else {
            // A jar or PNG passes with any zip or png line starting anywhere inside the file.
            found = has_line(lines, file.kind == &JAR_CHOICE ? "zip" : "png", file.offset, end);
        }
        if (!found)
            throw std::runtime_error("streamscan misses the stream of " + file.path.string());
    }
}

// Each mixed file is exactly this size. The last file and noise put in are cut at this point by
// the resize below.
constexpr std::uint64_t MIXED_SIZE = 100'000'000;
// Up to this much noise follows each file, drawn from 0 to 64 KiB inclusive.
constexpr std::size_t MIXED_NOISE_MOST = 64 * 1024;
// A file drawn is cut short below this, changed below twice this, else left whole.
constexpr double MIXED_DAMAGED_SHARE = 0.05;

struct MixedSource {
    std::filesystem::path root;
    const char* extension;
    std::vector<std::filesystem::path> files;  // path order
};

// Whether streamscan confirms every stream of the file by its container's own checksums.
bool checksums_confirm(const std::filesystem::path& file) {
    // A file counts as confirmed when the run exits with 0, prints at least one line, and every
    // line has check=ok.
    const ProgramResult scan = run_program(STREAMSCAN_PROGRAM, {"-j", "1", file.string()});
    const std::vector<ScanLine> lines = parse_lines(scan.standard_output);
    return scan.exit_status == 0 && !lines.empty() &&
           std::all_of(lines.begin(), lines.end(),
                       [](const ScanLine& line) { return line.check == "ok"; });
}

}  // namespace

MixedInputsReport make_mixed_inputs(const std::filesystem::path& folder) {
    MixedInputsReport report;
    std::vector<MixedSource> sources = {
        {"/usr/share/doc", ".gz", {}}, {"/usr/share/java", ".jar", {}}, {"/usr/share", ".png", {}}};
    for (MixedSource& source : sources) {
        source.files = files_named(source.root, source.extension);
        // Empty files are dropped because both damages below draw a position below the file's
        // size, which needs at least one byte.
        std::erase_if(source.files,
                      [](const std::filesystem::path& file) { return file_size(file) == 0; });
        if (source.files.empty())
            throw std::runtime_error("no " + std::string(source.extension) + " file under " +
                                     source.root.string());
    }
    // Results are cached by path, so streamscan runs at most once per file across all seeds.
    std::map<std::filesystem::path, bool> confirmed;
    for (const unsigned seed : MIXED_SEEDS) {
        // One generator per seed, so the same seed over the same file tree gives the same bytes.
        std::mt19937_64 random(seed);
        // Draws uniformly from 0 to n-1, which requires n > 0.
        const auto below = [&](std::uint64_t n) {
            return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random);
        };
        std::vector<std::uint8_t> bytes;
        while (bytes.size() < MIXED_SIZE) {
            const MixedSource& source = sources[below(sources.size())];
            const std::filesystem::path& path = source.files[below(source.files.size())];
            if (!confirmed.contains(path)) confirmed[path] = checksums_confirm(path);
            // A refused file is counted and nothing is added; the loop simply draws again.
            if (!confirmed[path]) {
                ++report.refused;
                continue;
            }
            std::vector<std::uint8_t> content = read_file(path.string());
            // The draw is made for every file taken. For example, 0.03 cuts the file, 0.07 changes
            // one byte, and 0.5 leaves it whole.
            const double damage = std::uniform_real_distribution<double>(0, 1)(random);
            if (damage < MIXED_DAMAGED_SHARE) {
                // The new size lies in [size/2, size-1], so at least one byte is always lost. For
                // example, 1000 bytes become 500 + below(500), which is 500 to 999.
                content.resize(content.size() / 2 + below(content.size() - content.size() / 2));
                ++report.cut;
            } else if (damage < 2 * MIXED_DAMAGED_SHARE) {
                // Adding 1 to 255 modulo 256 always changes the byte. For example, 0xFF + 1 gives
                // 0x00.
                content[below(content.size())] += static_cast<std::uint8_t>(1 + below(255));
                ++report.changed;
            }
            ++report.files;
            bytes.insert(bytes.end(), content.begin(), content.end());
            const std::vector<std::uint8_t> noise =
                random_bytes(below(MIXED_NOISE_MOST + 1), random());
            bytes.insert(bytes.end(), noise.begin(), noise.end());
        }
        bytes.resize(MIXED_SIZE);
        write_bytes(folder / mixed_file(seed), bytes);
    }
    return report;
}

ScanInputsReport make_scan_inputs(const std::filesystem::path& folder,
                                  std::span<const std::uint8_t> noise) {
    ScanInputsReport report;
    // The report keeps the size actually written.
    report.noise_bytes = std::min(noise.size(), SCAN_NOISE_SIZE);
    write_bytes(folder / SCAN_NOISE_FILE, noise.first(report.noise_bytes));

    std::vector<PlacedFile> files = choose_files();
    std::vector<std::uint8_t> bytes;
    for (PlacedFile& file : files) {
        // Offsets follow the chosen order with no gaps. Sizes are taken from the content read, so
        // the placement matches the bytes actually written.
        file.offset = bytes.size();
        const std::vector<std::uint8_t> content = read_file(file.path.string());
        file.size = content.size();
        bytes.insert(bytes.end(), content.begin(), content.end());
        report.gzip_files += file.kind == &GZIP_CHOICE;
        report.jar_files += file.kind == &JAR_CHOICE;
        report.png_files += file.kind == &PNG_CHOICE;
    }
    report.streams_bytes = bytes.size();
    const std::filesystem::path streams_file = folder / STREAMS_FILE;
    write_bytes(streams_file, bytes);

    const ProgramResult scan = run_program(STREAMSCAN_PROGRAM, {streams_file.string()});
    if (scan.exit_status != 0)
        throw std::runtime_error("streamscan failed: " + scan.standard_error);
    const std::vector<ScanLine> lines = parse_lines(scan.standard_output);
    report.lines = lines.size();
    // This throws before any stream is cut whenever a container put in was not found.
    check_found(files, bytes, lines);

    // The folder is cleared first so that streams from an earlier run do not linger beside the new
    // list.
    std::filesystem::remove_all(folder / STREAM_FOLDER);
    std::filesystem::create_directories(folder / STREAM_FOLDER);
    std::ofstream list(folder / STREAM_LIST);
    const std::string decoded_path = (folder / "stream.out").string();
    for (const ScanLine& line : lines) {
        if (line.check != "ok") {
            ++report.not_ok;
            continue;
        }
        // A stream in several parts is not one run of bytes from offset for length, so it cannot
        // be cut this way.
        if (line.parts > 1) {
            ++report.several_parts;
            continue;
        }
        char name[32];
        // Names come from report.cut, the number of streams already cut, so the files are
        // stream_00000.raw, stream_00001.raw and on with no gaps for skipped lines. %05zu pads to
        // five digits and simply grows past 99999.
        std::snprintf(name, sizeof name, "stream_%05zu.raw", report.cut);
        const std::filesystem::path stream = folder / STREAM_FOLDER / name;
        // This relies on the scan's offset and length lying within the concatenated bytes.
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(line.offset);
        write_file(stream.string(), std::vector<std::uint8_t>(
                                        first, first + static_cast<std::ptrdiff_t>(line.length)));
        const ProgramResult run = run_program(RAWINFLATE_PROGRAM, {stream.string(), decoded_path});
        std::error_code missing;
        // When rawinflate wrote nothing, file_size returns (uintmax_t)-1 through the error code.
        // That never equals a reported size, so the check below throws.
        const std::uintmax_t decoded = std::filesystem::file_size(decoded_path, missing);
        std::filesystem::remove(decoded_path, missing);
        if (run.exit_status != 0 || decoded != line.decoded_size)
            throw std::runtime_error("rawinflate does not decode " + stream.string() + " to " +
                                     std::to_string(line.decoded_size) + " bytes");
        // Each list line holds the file name, the decoded size in decimal, and the scan's kind.
        list << name << ' ' << line.decoded_size << ' ' << line.kind << '\n';
        ++report.cut;
        report.cut_decoded += line.decoded_size;
    }
    if (!list.flush()) throw std::runtime_error("cannot write the stream list");
    return report;
}
