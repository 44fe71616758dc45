// Finding, cutting out and checking the machine's gzip members.
#include "bench/text_sources.h"

#include <algorithm>

#include "container/checksums.h"
#include "tests/support/gzip_member.h"
#include "tests/support/program_runner.h"

using namespace test_support;
using namespace container;

namespace {

// Text allows one stray control character in a thousand (a form feed too many, a NUL in a
// changelog); PDF streams and tar headers have far more.
constexpr std::size_t CONTROL_BYTES_PER_TEXT_BYTE = 1000;

// Bytes below 0x20 and DEL count as control bytes, except tab, line feed, form feed, carriage
// return and escape. Bytes 0x80 and above are not counted, so UTF-8 text passes.
bool is_text_control(std::uint8_t byte) {
    switch (byte) {
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case 0x1B:
        return false;
    default:
        return byte < 0x20 || byte == 0x7F;
    }
}

}  // namespace

std::vector<GzipFile> gzip_files(const std::filesystem::path& root,
                                 std::span<const std::filesystem::path> excluded) {
    std::vector<GzipFile> files;
    std::error_code error;
    // An error opening root or advancing the walk ends it, and the files found so far are
    // returned. Directories that deny access are skipped without ending the walk.
    auto entry = std::filesystem::recursive_directory_iterator(
        root, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && entry != std::filesystem::recursive_directory_iterator();
         entry.increment(error)) {
        // excluded is compared exactly with each directory's path as the walk spells it, root
        // joined with the names below it; an excluded folder given in another form is still
        // entered. disable_recursion_pending keeps the walk out of a matched folder.
        if (entry->is_directory() &&
            std::find(excluded.begin(), excluded.end(), entry->path()) != excluded.end()) {
            entry.disable_recursion_pending();
            continue;
        }
        // is_regular_file follows links, so the symlink test is what leaves out links to .gz
        // files.
        if (entry->is_symlink() || !entry->is_regular_file() || entry->path().extension() != ".gz")
            continue;
        files.push_back({entry->path(), entry->file_size()});
    }
    // Directory order is unspecified; sorting by path gives the same order on every run.
    std::sort(files.begin(), files.end(),
              [](const GzipFile& a, const GzipFile& b) { return a.path < b.path; });
    return files;
}

MemberResult decode_gzip_file(const std::filesystem::path& file, const std::string& rawinflate,
                              const std::string& stream_path, const std::string& decoded_path) {
    const std::vector<std::uint8_t> bytes = read_file(file.string());
    const std::optional<GzipMember> member = parse_gzip_member(bytes);
    if (!member) return {MemberOutcome::NOT_GZIP, std::nullopt};
    // data_offset and data_length place the raw DEFLATE data inside the member, between its header
    // and its trailer.
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(member->data_offset);
    write_file(stream_path, std::vector<std::uint8_t>(
                                first, first + static_cast<std::ptrdiff_t>(member->data_length)));

    const ProgramResult run = run_program(rawinflate, {stream_path, decoded_path});
    std::vector<std::uint8_t> decoded = read_file(decoded_path);
    // The decoded file is removed whatever the outcome; its bytes are already in memory.
    std::filesystem::remove(decoded_path);
    // ISIZE records the size modulo 2^32, so only the low 32 bits of the decoded size are
    // compared. A nonzero exit status also counts as a mismatch.
    const bool matches = run.exit_status == 0 &&
                         static_cast<std::uint32_t>(decoded.size()) == member->last_trailer.isize &&
                         crc32(decoded) == member->last_trailer.crc32;
    if (!matches) return {MemberOutcome::MISMATCH, std::nullopt};
    return {MemberOutcome::DECODED,
            DecodedMember{member->data_length, member->last_trailer.crc32, std::move(decoded)}};
}

bool looks_like_text(std::span<const std::uint8_t> bytes) {
    const auto controls =
        static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), is_text_control));
    // At most one control byte is allowed per 1,000 bytes: 2,000 bytes allow 2, and a third fails.
    // An empty span has no control bytes and passes.
    return controls * CONTROL_BYTES_PER_TEXT_BYTE <= bytes.size();
}

std::vector<std::filesystem::path> files_named(const std::filesystem::path& root,
                                               const std::string& extension) {
    // The walk works as in gzip_files, without excluded folders. extension is compared with
    // path::extension, so it must carry its dot, as in ".gz".
    std::vector<std::filesystem::path> files;
    std::error_code error;
    auto entry = std::filesystem::recursive_directory_iterator(
        root, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && entry != std::filesystem::recursive_directory_iterator();
         entry.increment(error))
        if (!entry->is_symlink() && entry->is_regular_file() &&
            entry->path().extension() == extension)
            files.push_back(entry->path());
    std::sort(files.begin(), files.end());
    return files;
}
