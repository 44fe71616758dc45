// make_inputs <folder>: writes the benchmark inputs into folder, the same bytes on every run
// on a given machine: text decoded from the machine's gzip members with rawinflate, the
// executables of /usr/bin, long runs, noise, and DEFLATE streams of the last three made with
// lztokens and the test stream writer, and for streamscan the machine's gzip, jar and PNG
// files concatenated, with the streams it finds there cut out. Every stream is checked by
// decoding it again; and streamscan --raw's slow inputs (raw_times.h).
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "bench/generated_data.h"
#include "bench/input_names.h"
#include "bench/raw_times.h"
#include "bench/scan_inputs.h"
#include "bench/text_sources.h"
#include "bench/token_streams.h"
#include "tests/support/program_runner.h"

using namespace test_support;

namespace {

constexpr std::size_t MIB = 1 << 20;
// Sizes that keep a whole run of the suite within minutes on two cores.
constexpr std::size_t TEXT_SIZE = 32 * MIB;
// collect_man_text stops and clips at this size. The man text opens text.bin, the docs follow, and
// generated text fills what is left of TEXT_SIZE.
constexpr std::size_t MAN_TEXT_SIZE = 8 * MIB;
// Checked before each member is added, so the kept members can pass it by up to one member; their
// text goes into text.bin only up to TEXT_SIZE.
constexpr std::size_t MEMBER_SET_SIZE = 64 * MIB;
// Smaller members would time the program's start more than its decoding.
constexpr std::uintmax_t MIN_MEMBER_FILE_SIZE = 128 * 1024;
// An upper bound: if /usr/bin holds fewer ELF bytes, binary.bin is smaller.
constexpr std::size_t BINARY_SIZE = 64 * MIB;
constexpr std::size_t RUNS_SIZE = 128 * MIB;
// A little over 100 MiB, so that a 100 MiB range can be cut from it past a 1 MiB offset.
constexpr std::size_t RANDOM_SIZE = 101 * MIB;

// Distinct seeds keep the generated inputs apart. RANDOM_SEED is used by both entry points, so the
// --raw-times noise equals random.bin.
constexpr std::uint64_t TEXT_SEED = 1;
constexpr std::uint64_t RUNS_SEED = 2;
constexpr std::uint64_t RANDOM_SEED = 3;
// The lztokens level for the binary and runs streams; main makes text.bin's token files at 3 and 9
// separately.
constexpr const char* TOKENIZE_LEVEL = "3";

const std::filesystem::path SHARE_FOLDER = "/usr/share";
const std::filesystem::path MAN_FOLDER = "/usr/share/man";
const std::filesystem::path EXECUTABLE_FOLDER = "/usr/bin";

// Filled by collect_doc_members, then by collect_man_text. mismatches collects files whose decoded
// output disagrees with their trailer, so main can print a note for each.
struct TextInputs {
    std::vector<std::uint8_t> man_text;
    std::vector<std::uint8_t> doc_text;
    std::size_t members = 0;
    std::uint64_t member_bytes = 0;
    std::vector<std::string> mismatches;
};

// Larger files first, ties in path order, so that the choice is the same on every run.
bool larger_first(const GzipFile& a, const GzipFile& b) {
    return a.size != b.size ? a.size > b.size : a.path < b.path;
}

// Creates or truncates path; a failure to open or to write leaves the stream failed and throws.
void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void append_up_to(std::vector<std::uint8_t>& text, std::span<const std::uint8_t> bytes,
                  std::size_t cap) {
    // Room left under cap, zero once text has reached it: the inner min keeps the subtraction from
    // wrapping. With cap 8, text of 5 and 6 new bytes, 3 are taken.
    const std::size_t take = std::min(bytes.size(), cap - std::min(cap, text.size()));
    text.insert(text.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
}

// The largest English man pages until MAN_TEXT_SIZE bytes: few program runs for the text.
void collect_man_text(const std::filesystem::path& scratch, TextInputs& inputs) {
    std::vector<GzipFile> files;
    std::error_code error;
    // Only the section folders directly under the man folder whose names start with man are
    // searched; a missing folder sets the error code and yields no entries.
    for (const auto& entry : std::filesystem::directory_iterator(MAN_FOLDER, error)) {
        if (!entry.is_directory() || !entry.path().filename().string().starts_with("man")) continue;
        const std::vector<GzipFile> section = gzip_files(entry.path(), {});
        files.insert(files.end(), section.begin(), section.end());
    }
    std::sort(files.begin(), files.end(), larger_first);
    // One scratch stream path is reused for every page and removed at the end.
    const std::string stream = (scratch / "man.deflate").string();
    for (const GzipFile& file : files) {
        // Checked before decoding, so the last page may overshoot; append_up_to clips it to
        // MAN_TEXT_SIZE.
        if (inputs.man_text.size() >= MAN_TEXT_SIZE) break;
        const MemberResult result =
            decode_gzip_file(file.path, RAWINFLATE_PROGRAM, stream, (scratch / "man.out").string());
        // Mismatches are only noted for main to print; keeping text depends on result.member and
        // looks_like_text.
        if (result.outcome == MemberOutcome::MISMATCH)
            inputs.mismatches.push_back(file.path.string());
        if (result.member && looks_like_text(result.member->decoded))
            append_up_to(inputs.man_text, result.member->decoded, MAN_TEXT_SIZE);
    }
    std::filesystem::remove(stream);
}

// The largest distinct text members outside the man pages, until MEMBER_SET_SIZE decoded
// bytes: their streams are the real-text input of rawinflate, their text the rest of
// text.bin.
void collect_doc_members(const std::filesystem::path& folder, TextInputs& inputs) {
    // The man pages are gathered by collect_man_text, so they are left out here.
    const std::filesystem::path excluded[] = {MAN_FOLDER};
    std::vector<GzipFile> files = gzip_files(SHARE_FOLDER, excluded);
    std::sort(files.begin(), files.end(), larger_first);

    std::ofstream list(folder / MEMBER_LIST);
    // A member whose CRC-32 and decoded size match one already kept counts as a duplicate, so the
    // same text reached from two files is taken once.
    std::set<std::pair<std::uint32_t, std::uint64_t>> seen;
    for (const GzipFile& file : files) {
        // break rather than continue: files are sorted largest first, so once one is under the
        // minimum size, every later one is too.
        if (inputs.member_bytes >= MEMBER_SET_SIZE || file.size < MIN_MEMBER_FILE_SIZE) break;
        char name[32];
        // Named by the count of kept members, so a rejected file's name is reused by the next one;
        // its stream is removed before then.
        std::snprintf(name, sizeof name, "member_%03zu.deflate", inputs.members);
        const std::filesystem::path stream = folder / MEMBER_FOLDER / name;
        const MemberResult result = decode_gzip_file(file.path, RAWINFLATE_PROGRAM, stream.string(),
                                                     (folder / "member.out").string());
        if (result.outcome == MemberOutcome::MISMATCH)
            inputs.mismatches.push_back(file.path.string());
        const bool keep = result.member && looks_like_text(result.member->decoded) &&
                          seen.insert({result.member->crc32, result.member->decoded.size()}).second;
        if (!keep) {
            std::filesystem::remove(stream);
            continue;
        }
        // The list follows the sorted order, largest file first.
        list << name << ' ' << result.member->decoded.size() << ' ' << file.path.string() << '\n';
        // doc_text stops at TEXT_SIZE while the members go on to MEMBER_SET_SIZE.
        append_up_to(inputs.doc_text, result.member->decoded, TEXT_SIZE);
        ++inputs.members;
        inputs.member_bytes += result.member->decoded.size();
    }
    // A write that failed on any line leaves the stream failed, and flush reports that here.
    if (!list.flush()) throw std::runtime_error("cannot write the member list");
}

// Decodes stream with rawinflate and fails unless it gives back data exactly.
void check_stream(const std::filesystem::path& stream, std::span<const std::uint8_t> data,
                  const std::filesystem::path& scratch) {
    const std::string decoded_path = (scratch / "check.out").string();
    const ProgramResult run = run_program(RAWINFLATE_PROGRAM, {stream.string(), decoded_path});
    const std::vector<std::uint8_t> decoded = read_file(decoded_path);
    std::filesystem::remove(decoded_path);
    // The four-iterator std::equal also fails on a length difference, so a truncated or overlong
    // decode is rejected like a wrong byte.
    if (run.exit_status != 0 ||
        !std::equal(decoded.begin(), decoded.end(), data.begin(), data.end()))
        throw std::runtime_error("rawinflate does not give back the data of " + stream.string());
}

// data's tokens from lztokens, written as fixed-code blocks.
void write_token_stream(const std::filesystem::path& stream, const std::filesystem::path& data_path,
                        std::span<const std::uint8_t> data, const std::filesystem::path& scratch) {
    // The tokens go to a scratch file and become fixed-code blocks, and the written stream is
    // checked by decoding it again.
    const std::string tokens_path = (scratch / "tokens.out").string();
    const ProgramResult run =
        run_program(LZTOKENS_PROGRAM, {data_path.string(), tokens_path, TOKENIZE_LEVEL});
    if (run.exit_status != 0) throw std::runtime_error("lztokens failed on " + data_path.string());
    const std::vector<std::uint8_t> tokens = read_file(tokens_path);
    std::filesystem::remove(tokens_path);
    write_bytes(stream, fixed_block_stream(tokens));
    check_stream(stream, data, scratch);
}

void report(const char* name, std::size_t bytes, const std::string& source) {
    // Sizes are shown in decimal megabytes, though the inputs are sized in MiB: 32 MiB reads as
    // 33.6 MB.
    std::printf("  %-15s %6.1f MB  %s\n", name, static_cast<double>(bytes) / 1e6, source.c_str());
    std::fflush(stdout);
}

// streamscan --raw's slow inputs, which make_inputs --raw-times writes alone.
void report_raw_time_inputs(const std::filesystem::path& folder,
                            std::span<const std::uint8_t> noise) {
    const std::size_t slices = write_raw_time_inputs(folder, noise);
    std::uintmax_t bytes = 0;
    // Sums the sizes of every entry in the raw-times folder for the report.
    for (const auto& entry : std::filesystem::directory_iterator(folder / RAW_TIMES_FOLDER))
        bytes += entry.file_size();
    report(RAW_TIMES_FOLDER, bytes,
           "256 runs of one byte value, " + std::to_string(slices) +
               " slices of libraries, noise of their sizes");
}

void report_scan_inputs(const ScanInputsReport& scan) {
    report(SCAN_NOISE_FILE, scan.noise_bytes, std::string("the first 64 MiB of ") + RANDOM_FILE);
    report(STREAMS_FILE, scan.streams_bytes,
           std::to_string(scan.gzip_files) + " gzip, " + std::to_string(scan.jar_files) +
               " jar and " + std::to_string(scan.png_files) + " PNG files, path order");
    report(STREAM_LIST, scan.cut_decoded,
           std::to_string(scan.cut) + " of the " + std::to_string(scan.lines) +
               " streams streamscan finds, cut out (decoded size); left out: " +
               std::to_string(scan.several_parts) + " PNG streams of several IDAT chunks, " +
               std::to_string(scan.not_ok) + " not intact");
}

}  // namespace

int main(int argc, char** argv) {
    // streamscan --raw's slow inputs alone, for bench_suite --raw-times.
    if (argc == 3 && std::string(argv[1]) == "--raw-times") {
        try {
            std::filesystem::create_directories(argv[2]);
            report_raw_time_inputs(argv[2], random_bytes(RANDOM_SIZE, RANDOM_SEED));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "make_inputs: %s\n", error.what());
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: make_inputs <folder>\n       make_inputs --raw-times <folder>\n");
        return 2;
    }
    try {
        // Members are numbered from member_000 on each run, so files left by an earlier run with
        // more members would otherwise stay beside the new list.
        const std::filesystem::path folder = argv[1];
        // Only the member folder is cleared: every other input file is overwritten in full.
        std::filesystem::remove_all(folder / MEMBER_FOLDER);
        std::filesystem::create_directories(folder / MEMBER_FOLDER);

        TextInputs text_inputs;
        // Doc members come before the man text; the report right after this reads member_bytes,
        // which only collect_doc_members sets.
        collect_doc_members(folder, text_inputs);
        report(MEMBER_LIST, text_inputs.member_bytes,
               std::to_string(text_inputs.members) + " gzip members from " + SHARE_FOLDER.string() +
                   " (decoded size)");
        collect_man_text(folder, text_inputs);
        for (const std::string& file : text_inputs.mismatches)
            std::printf("  note: %s does not decode to its trailer's size and CRC-32; left out\n",
                        file.c_str());

        std::vector<std::uint8_t> text = std::move(text_inputs.man_text);
        append_up_to(text, text_inputs.doc_text, TEXT_SIZE);
        // Everything before this index came from the machine; the generated text only fills the
        // gap.
        const std::size_t machine_text = text.size();
        // append_up_to has kept text within TEXT_SIZE, so the request cannot wrap: with 8 MiB of
        // man pages and 20 MiB of docs, 4 MiB are generated.
        append_up_to(text, generated_text(TEXT_SIZE - text.size(), TEXT_SEED), TEXT_SIZE);
        write_bytes(folder / TEXT_FILE, text);
        char text_source[96];
        std::snprintf(text_source, sizeof text_source,
                      "%.1f MB man pages and docs, %.1f MB generated",
                      static_cast<double>(machine_text) / 1e6,
                      static_cast<double>(text.size() - machine_text) / 1e6);
        report(TEXT_FILE, text.size(), text_source);
        // The token files are made from text.bin as written, at both levels; only their sizes are
        // reported.
        for (const auto& [level, name] :
             {std::pair{"3", TEXT_TOKENS_3}, std::pair{"9", TEXT_TOKENS_9}}) {
            const ProgramResult run = run_program(
                LZTOKENS_PROGRAM, {(folder / TEXT_FILE).string(), (folder / name).string(), level});
            if (run.exit_status != 0) throw std::runtime_error("lztokens failed on the text");
            report(name, std::filesystem::file_size(folder / name),
                   std::string("lztokens ") + level + " of text.bin");
        }

        const std::vector<std::uint8_t> binary = executables(EXECUTABLE_FOLDER, BINARY_SIZE);
        write_bytes(folder / BINARY_FILE, binary);
        // The inputs folder serves as scratch for the tokens and for the check.
        write_token_stream(folder / BINARY_STREAM, folder / BINARY_FILE, binary, folder);
        report(BINARY_FILE, binary.size(),
               "executables of " + EXECUTABLE_FOLDER.string() + ", name order");

        const std::vector<std::uint8_t> runs = long_runs(RUNS_SIZE, RUNS_SEED);
        write_bytes(folder / RUNS_FILE, runs);
        write_token_stream(folder / RUNS_STREAM, folder / RUNS_FILE, runs, folder);
        report(RUNS_FILE, runs.size(), "generated runs of 256 to 4096 bytes");

        const std::vector<std::uint8_t> noise = random_bytes(RANDOM_SIZE, RANDOM_SEED);
        write_bytes(folder / RANDOM_FILE, noise);
        // Noise is written as stored blocks rather than through lztokens, and is checked like the
        // other streams.
        write_bytes(folder / RANDOM_STREAM, stored_block_stream(noise));
        check_stream(folder / RANDOM_STREAM, noise, folder);
        report(RANDOM_FILE, noise.size(), "seeded generator, incompressible");

        // The scan inputs receive the noise already in memory.
        report_scan_inputs(make_scan_inputs(folder, noise));
        report_raw_time_inputs(folder, noise);
        const MixedInputsReport mixed = make_mixed_inputs(folder);
        // Only the first seed's file size is shown; the counts come from make_mixed_inputs as a
        // whole.
        report(mixed_file(MIXED_SEEDS[0]).c_str(),
               std::filesystem::file_size(folder / mixed_file(MIXED_SEEDS[0])),
               std::to_string(std::size(MIXED_SEEDS)) + " seeds, " + std::to_string(mixed.files) +
                   " gzip, jar and PNG files in all, " + std::to_string(mixed.cut) + " cut, " +
                   std::to_string(mixed.changed) + " with a byte changed; " +
                   std::to_string(mixed.refused) + " drawn but not confirmed");
    } catch (const std::exception& error) {
        // Any failure in the steps above ends the run with status 1 and leaves the files already
        // written in place.
        std::fprintf(stderr, "make_inputs: %s\n", error.what());
        return 1;
    }
    return 0;
}
