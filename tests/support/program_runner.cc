// fork and exec rather than system(), so that no shell quoting stands between a test's
// arguments and the program.
#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace {

// Splits FLATEBITS_EMULATOR at white space, so an emulator named with its own options becomes
// several words. When it holds no words, the list is empty and the program itself becomes the
// first word.
std::vector<std::string> emulator_words() {
    std::vector<std::string> words;
    std::istringstream in(FLATEBITS_EMULATOR);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string instead
// of an error, unlike read_file below.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The emulator's words come first, then the program, then the arguments. The first word is
// therefore what execvp looks up on PATH.
std::vector<std::string> program_command(const std::string& program,
                                         const std::vector<std::string>& arguments) {
    std::vector<std::string> words = emulator_words();
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const ProgramStreams& streams) {
    // Holds the captured output files. It is removed when run_program returns, which is after both
    // files have been read back.
    TempDir capture;
    const std::string out_path =
        streams.standard_output.empty() ? capture.file("stdout") : streams.standard_output;
    const std::string err_path = capture.file("stderr");

    // words must outlive argv, whose pointers refer into its strings. The null entry ends the
    // list, as execvp requires.
    std::vector<std::string> words = program_command(program, arguments);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // Flushes every stdio output buffer before forking, so text the test has buffered but not yet
    // written is not written a second time by the child.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // In the child, a failed open or redirection exits with 126 and a failed exec with 127.
        // The test sees these as ordinary exit statuses.
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        if (!streams.standard_input.empty()) {
            const int in = open(streams.standard_input.c_str(), O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0) _exit(126);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int wait_status = 0;
    // Retries until waitpid succeeds, for example after an interruption by a signal.
    while (waitpid(child, &wait_status, 0) < 0) {}
    ProgramResult result{};
    // A program killed by signal 9 reports 128 + 9 = 137.
    result.exit_status =
        WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    // When output went to a caller's path, standard_output stays empty.
    if (streams.standard_output.empty()) result.standard_output = read_text(out_path);
    result.standard_error = read_text(err_path);
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "flatebits-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then names the folder it created.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir() {
    // Errors are ignored so that a failed removal never throws out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Bit 211, for example, is byte 211 / 8 = 26, printed as 0000001A, and bit 211 % 8 = 3, giving
// "@0000001A.3".
std::string bit_position(std::uint64_t bit) {
    char text[32];
    std::snprintf(text, sizeof text, "@%08llX.%u", static_cast<unsigned long long>(bit / 8),
                  static_cast<unsigned>(bit % 8));
    return text;
}

// getline drops each newline. A final newline adds no empty line, but an empty line in the middle
// is kept: "a\n\nb" gives three lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Unlike read_text, a file that cannot be opened throws.
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked after the write, so a failed open and a failed write both throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace test_support
