// Naming, writing and moving the decoded files; each failure is kept in the workspace's
// record, where the scan finds it and stops.
#include "scan/decoded_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "files/program_files.h"
#include "scan/stream_finder.h"
#include "scan/workspace.h"

namespace scan {

namespace {

constexpr const char* DEFLATE_SUFFIX = "deflate";

// <folder>/<offset>.<kind>
constexpr const char* DECODED_NAME = "%s/%08llX.%s";

// The offset of a decoded file's name in hexadecimal: at least 8 digits, at most 16.
constexpr std::size_t OFFSET_DIGITS_MOST = std::numeric_limits<std::uint64_t>::digits / 4;

void keep_error(DecodedFiles& files, int error) {
    if (error != 0 && files.error == 0) files.error = error;
}

// The candidate's decoded file's path with ".suffix" after it.
const char* suffixed(DecodedFiles& files, const char* suffix) {
    std::snprintf(files.suffixed_path, sizeof files.suffixed_path, "%s.%s", files.path, suffix);
    return files.suffixed_path;
}

// The line's DEFLATE bytes, joined over IDAT chunks, into the file at path: what rawinflate
// takes as it stands. 0, or the error number of the file.
int write_stream_bytes(Workspace& workspace, StreamSource source, std::uint64_t length,
                       const char* path) {
    std::FILE* const file = std::fopen(path, "wb");
    if (file == nullptr) return errno;
    std::uint8_t* const copy_buffer = workspace.files.copy_buffer;
    int error = 0;
    while (length > 0 && error == 0) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(length, sizeof workspace.files.copy_buffer));
        const std::size_t got = read_source(workspace.input, source, copy_buffer, want);
        error = files::write_bytes(file, {copy_buffer, got});
        // Fewer bytes only where a read failed, which the scan reports.
        if (got < want) break;
        length -= got;
    }
    if (std::fclose(file) != 0 && error == 0) error = errno;
    return error;
}

}  // namespace

bool decoded_paths_fit(const char* folder) {
    std::size_t longest_kind = 0;
    for (const KindRules& rules : STREAM_KINDS)
        longest_kind = std::max(longest_kind, std::strlen(rules.name));
    // The folder, '/', the offset, '.', the kind, the longest suffix and the closing zero.
    return std::strlen(folder) + 1 + OFFSET_DIGITS_MOST + 1 + longest_kind +
               std::strlen(LONGEST_SUFFIX) + 1 <=
           sizeof DecodedFiles::path;
}

bool is_damaged(StreamCheck check) {
    return check == StreamCheck::bad || check == StreamCheck::fault;
}

void decoded_file_path(char (&path)[PATH_MAX + sizeof LONGEST_SUFFIX], const char* folder,
                       const StreamLine& line, const char* suffix) {
    const int length =
        std::snprintf(path, sizeof path, DECODED_NAME, folder,
                      static_cast<unsigned long long>(line.offset), kind_name(line.kind));
    // Cut only where the folder's path is too long, which decoded_paths_fit refuses.
    const std::size_t used = std::min(static_cast<std::size_t>(length), sizeof path - 1);
    if (is_damaged(line.check))
        std::snprintf(path + used, sizeof path - used, ".%s%s", check_name(line.check), suffix);
    else
        std::snprintf(path + used, sizeof path - used, "%s", suffix);
}

DecodedFile& start_decoded_file(DecodedFiles& files, const char* folder, StreamKind kind,
                                std::uint64_t offset) {
    files.file = DecodedFile{nullptr, nullptr, 0};
    if (folder == nullptr) return files.file;
    // Never cut: the folder is one for which decoded_paths_fit holds.
    std::snprintf(files.path, sizeof files.path, DECODED_NAME, folder,
                  static_cast<unsigned long long>(offset), kind_name(kind));
    files.file.path = files.path;
    return files.file;
}

void drop_decoded_file(Workspace& workspace) {
    DecodedFiles& files = workspace.files;
    finish_decoded_file(workspace, files.file, false);
    keep_error(files, files.file.error);
}

void keep_decoded_file(Workspace& workspace, const FoundStream& found, const StreamSource& start,
                       const FinderOptions& options) {
    DecodedFiles& files = workspace.files;
    finish_decoded_file(workspace, files.file, true);
    keep_error(files, files.file.error);
    if (options.folder == nullptr) return;
    // A failure stops the scan before the stream's line, so what it made goes: a file of a
    // full disk is empty or cut, and a file without a line would pass for a stream.
    const StreamLine& line = found.line;
    const char* decoded = files.path;
    if (files.error == 0 && is_damaged(line.check)) {
        if (std::rename(files.path, suffixed(files, check_name(line.check))) == 0)
            decoded = files.suffixed_path;
        else
            keep_error(files, errno);
    }
    if (options.deflate && files.error == 0) {
        char deflate_path[sizeof files.suffixed_path];
        std::snprintf(deflate_path, sizeof deflate_path, "%s.%s", files.path, DEFLATE_SUFFIX);
        const int error = write_stream_bytes(workspace, start, line.length, deflate_path);
        if (error != 0) std::remove(deflate_path);
        keep_error(files, error);
    }
    if (files.error != 0) std::remove(decoded);
}

int move_decoded_files(const char* from, const char* to, const FoundStream& found, bool deflate) {
    const StreamLine& line = found.line;
    // The decoded bytes, their name with the check of a damaged stream; the DEFLATE bytes.
    const char* const suffixes[] = {is_damaged(line.check) ? check_name(line.check) : nullptr,
                                    DEFLATE_SUFFIX};
    for (std::size_t i = 0; i < (deflate ? 2 : 1); ++i) {
        char paths[2][sizeof DecodedFiles::suffixed_path];
        for (int side = 0; side < 2; ++side) {
            char* const path = paths[side];
            const int length =
                std::snprintf(path, sizeof paths[side], DECODED_NAME, side == 0 ? from : to,
                              static_cast<unsigned long long>(line.offset), kind_name(line.kind));
            if (suffixes[i] != nullptr)
                std::snprintf(path + length, sizeof paths[side] - static_cast<std::size_t>(length),
                              ".%s", suffixes[i]);
        }
        if (std::rename(paths[0], paths[1]) != 0) return errno;
    }
    return 0;
}

}  // namespace scan
