// parse_sizes <inputs> <scratch>: what lzparse's parses take against the streams that the
// machine's own files hold. On the text of the gzip members under /usr/share/doc (the
// benchmark's member list) and on the native libraries inside the jars of /usr/share/java:
// lztokens 9 and tokdeflate as they are; lzparse --lazy; lzparse --optimal with blocks every
// 16,384 tokens and with blocks cut by cost; each summed and set against the members' own
// raw streams. Every output is decoded by rawinflate and compared with its data. Then
// lzparse's speed and peak memory on text.bin, beside lztokens 6 and 9.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/input_names.h"
#include "bench/measurement.h"
#include "container/checksums.h"
#include "container/container_formats.h"
#include "tests/support/program_runner.h"

using namespace test_support;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string DOC_FOLDER = "/usr/share/doc/";
const std::filesystem::path JAR_FOLDER = "/usr/share/java";
// The names native libraries have inside jars, for the systems that a jar serves.
const char* const NATIVE_ENDINGS[] = {".so", ".dll", ".jnilib", ".dylib"};

// One piece of data and the size of the raw stream it came in.
struct Sample {
    std::string name;
    std::string data_path;
    std::uint64_t data_size;
    std::uint64_t stream_size;
};

// How one parse is made and coded: the parser's command and tokdeflate's split.
struct Recipe {
    const char* label;
    std::vector<std::string> parser;  // program, then its options before the files
    std::vector<std::string> after;   // its arguments after the files
    const char* split;                // bound or cost
    double goal;                      // the ratio to stay at or below; 0 for none
};

struct Row {
    const Recipe* recipe;
    std::uint64_t coded = 0;
};

void check(const bool good, const std::string& what) {
    if (!good) throw std::runtime_error(what);
}

// The samples of the members' text, decoded from the streams make_inputs cut out.
std::vector<Sample> text_samples(const std::filesystem::path& inputs,
                                 const std::filesystem::path& scratch) {
    std::vector<Sample> samples;
    std::ifstream list(inputs / MEMBER_LIST);
    std::string name;
    std::uint64_t size = 0;
    std::string source;
    while (list >> name >> size && std::getline(list, source)) {
        if (source.find(DOC_FOLDER) != 1) continue;  // the line keeps the space before the path
        const std::filesystem::path stream = inputs / MEMBER_FOLDER / name;
        const std::string text = (scratch / (name + ".txt")).string();
        check(run_program(RAWINFLATE_PROGRAM, {stream.string(), text}).exit_status == 0 &&
                  std::filesystem::file_size(text) == size,
              "rawinflate failed on " + name);
        samples.push_back({name, text, size, std::filesystem::file_size(stream)});
    }
    check(!samples.empty(), "no gzip text member from " + DOC_FOLDER);
    return samples;
}

Bytes read_whole(const std::filesystem::path& path) { return read_file(path.string()); }

bool is_native(const std::string& name) {
    for (const char* ending : NATIVE_ENDINGS) {
        const std::string suffix = ending;
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

// The deflated native libraries of one jar, cut out by the central directory and decoded by
// rawinflate; each kept only where its size and CRC-32 are those the directory records.
void jar_samples(const std::filesystem::path& jar, const std::filesystem::path& scratch,
                 std::set<std::pair<std::uint32_t, std::uint64_t>>& seen,
                 std::vector<Sample>& samples) {
    using namespace container;
    const Bytes bytes = read_whole(jar);
    if (bytes.size() < ZIP_END_FIXED_SIZE) return;
    std::optional<ZipDirectoryEnd> end;
    for (std::size_t at = bytes.size() - ZIP_END_FIXED_SIZE + 1; at-- > 0 && !end;)
        if (std::equal(std::begin(ZIP_END_SIGNATURE), std::end(ZIP_END_SIGNATURE),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at)))
            end = parse_zip_directory_end({bytes.data() + at, bytes.size() - at});
    if (!end || end->directory_offset + end->directory_size > bytes.size()) return;
    std::size_t at = end->directory_offset;
    const std::size_t directory_end = at + end->directory_size;
    while (at < directory_end) {
        const std::optional<ZipCentralRecord> record =
            parse_zip_central_record({bytes.data() + at, directory_end - at});
        if (!record) return;
        const std::string name(
            reinterpret_cast<const char*>(bytes.data()) + at + ZIP_CENTRAL_FIXED_SIZE,
            record->name_length);
        at += record->size;
        if (!record->deflated || record->zip64 || !is_native(name) ||
            !seen.insert({record->crc32, record->uncompressed_size}).second)
            continue;
        const std::size_t local = record->local_offset;
        if (local >= bytes.size()) continue;
        const std::optional<ZipLocalHeader> header =
            parse_zip_local_header({bytes.data() + local, bytes.size() - local});
        if (!header || local + header->size + record->compressed_size > bytes.size()) continue;
        const std::string tag = "native_" + std::to_string(samples.size());
        const std::string stream = (scratch / (tag + ".deflate")).string();
        const std::string data = (scratch / (tag + ".bin")).string();
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(local + header->size);
        write_file(stream,
                   Bytes(first, first + static_cast<std::ptrdiff_t>(record->compressed_size)));
        const bool decoded = run_program(RAWINFLATE_PROGRAM, {stream, data}).exit_status == 0;
        std::filesystem::remove(stream);
        if (!decoded) continue;
        const Bytes library = read_file(data);
        if (library.size() != record->uncompressed_size || crc32(library) != record->crc32) {
            std::filesystem::remove(data);
            continue;
        }
        samples.push_back(
            {jar.filename().string() + ":" + name, data, library.size(), record->compressed_size});
    }
}

std::vector<Sample> native_samples(const std::filesystem::path& scratch) {
    std::vector<std::filesystem::path> jars;
    for (const auto& entry : std::filesystem::directory_iterator(JAR_FOLDER))
        if (entry.is_regular_file() && entry.path().extension() == ".jar")
            jars.push_back(entry.path());
    std::sort(jars.begin(), jars.end());
    std::set<std::pair<std::uint32_t, std::uint64_t>> seen;
    std::vector<Sample> samples;
    for (const std::filesystem::path& jar : jars)
        jar_samples(jar, scratch, seen, samples);
    return samples;
}

// Parses and codes every sample by every recipe, and checks that each stream decodes back.
std::vector<Row> coded_rows(const std::vector<Sample>& samples, const std::vector<Recipe>& recipes,
                            const std::filesystem::path& scratch) {
    const std::string tokens = (scratch / "sample.tok").string();
    const std::string coded = (scratch / "sample.raw").string();
    const std::string back = (scratch / "sample.back").string();
    std::vector<Row> rows;
    for (const Recipe& recipe : recipes)
        rows.push_back({&recipe});
    for (const Sample& sample : samples) {
        const Bytes data = read_file(sample.data_path);
        for (Row& row : rows) {
            std::vector<std::string> arguments(row.recipe->parser.begin() + 1,
                                               row.recipe->parser.end());
            arguments.insert(arguments.end(), {sample.data_path, tokens});
            arguments.insert(arguments.end(), row.recipe->after.begin(), row.recipe->after.end());
            const bool made =
                run_program(row.recipe->parser[0], arguments).exit_status == 0 &&
                run_program(TOKDEFLATE_PROGRAM, {"--split", row.recipe->split, tokens, coded})
                        .exit_status == 0 &&
                run_program(RAWINFLATE_PROGRAM, {coded, back}).exit_status == 0;
            check(made && read_file(back) == data,
                  sample.name + " by " + row.recipe->label + " does not come back");
            row.coded += std::filesystem::file_size(coded);
        }
    }
    for (const std::string& file : {tokens, coded, back})
        std::filesystem::remove(file);
    return rows;
}

void print_table(const char* title, const std::vector<Sample>& samples,
                 const std::vector<Row>& rows, const bool below_members) {
    std::uint64_t data = 0;
    std::uint64_t streams = 0;
    for (const Sample& sample : samples) {
        data += sample.data_size;
        streams += sample.stream_size;
    }
    std::printf("\n%s: %zu samples, %llu bytes of data, their own raw streams %llu bytes\n", title,
                samples.size(), static_cast<unsigned long long>(data),
                static_cast<unsigned long long>(streams));
    std::printf("%-44s %12s %8s  %s\n", "parse, then tokdeflate", "bytes", "ratio", "goal");
    for (const Row& row : rows) {
        const double ratio = static_cast<double>(row.coded) / static_cast<double>(streams);
        char goal[48] = "";
        const double limit = below_members && row.recipe->goal > 0 ? 1.0 : row.recipe->goal;
        if (limit > 0) {
            const bool met = below_members ? ratio < limit : ratio <= limit;
            std::snprintf(goal, sizeof goal, "%s %.2f: %s", below_members ? "<" : "<=", limit,
                          met ? "met" : "NOT MET");
        }
        std::printf("%-44s %12llu %8.4f  %s\n", row.recipe->label,
                    static_cast<unsigned long long>(row.coded), ratio, goal);
    }
}

void print_speeds(const std::filesystem::path& inputs, const std::filesystem::path& scratch) {
    const std::string text = (inputs / TEXT_FILE).string();
    const std::uint64_t size = std::filesystem::file_size(text);
    const std::string tokens = (scratch / "speed.tok").string();
    struct Timed {
        const char* label;
        std::vector<std::string> command;
    };
    const std::vector<Timed> timed = {
        {"lztokens 6", {LZTOKENS_PROGRAM, text, tokens, "6"}},
        {"lztokens 9", {LZTOKENS_PROGRAM, text, tokens, "9"}},
        {"lzparse --lazy", {LZPARSE_PROGRAM, "--lazy", text, tokens}},
        {"lzparse --optimal", {LZPARSE_PROGRAM, "--optimal", text, tokens}},
    };
    std::printf("\nSpeed on %s (%llu bytes), one run each, one thread\n", TEXT_FILE,
                static_cast<unsigned long long>(size));
    // Processor time beside the wall clock: the machine may be shared, and one core is the goal.
    std::printf("%-20s %10s %14s %12s\n", "program", "MB/s", "MB/s of cpu", "peak KiB");
    for (const Timed& run : timed) {
        Command command;
        command.program = run.command[0];
        command.arguments = {run.command.begin() + 1, run.command.end()};
        command.output_file = tokens;
        const double cpu_before = children_cpu_seconds();
        const RunSample sample = run_once(TIMED_RUN_PROGRAM, {&command, 1});
        const double cpu = children_cpu_seconds() - cpu_before;
        std::printf("%-20s %10.2f %14.2f %12ld\n", run.label,
                    static_cast<double>(size) / 1e6 / sample.seconds,
                    static_cast<double>(size) / 1e6 / cpu, sample.peak_kib);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: parse_sizes <inputs> <scratch>\n");
        return 2;
    }
    const std::filesystem::path inputs = argv[1];
    const std::filesystem::path scratch = argv[2];
    try {
        const std::vector<Recipe> recipes = {
            {"lztokens 9", {LZTOKENS_PROGRAM}, {"9"}, "bound", 0},
            {"lzparse --lazy", {LZPARSE_PROGRAM, "--lazy"}, {}, "bound", 1.00},
            {"lzparse --optimal, blocks every 16,384", {LZPARSE_PROGRAM}, {}, "bound", 0},
            {"lzparse --optimal, blocks by cost", {LZPARSE_PROGRAM}, {}, "cost", 0.95},
        };
        const std::vector<Sample> text = text_samples(inputs, scratch);
        std::vector<Row> text_rows = coded_rows(text, recipes, scratch);
        print_table("Text of the gzip members under /usr/share/doc", text, text_rows, false);
        const std::vector<Sample> natives = native_samples(scratch);
        if (natives.empty()) {
            std::printf("\nNo deflated native library in the jars of %s\n",
                        JAR_FOLDER.string().c_str());
        } else {
            std::vector<Row> native_rows = coded_rows(natives, recipes, scratch);
            print_table("Native libraries in the jars of /usr/share/java", natives, native_rows,
                        true);
        }
        for (const Sample& sample : text)
            std::filesystem::remove(sample.data_path);
        for (const Sample& sample : natives)
            std::filesystem::remove(sample.data_path);
        print_speeds(inputs, scratch);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "parse_sizes: %s\n", failure.what());
        return 1;
    }
    return 0;
}
