// The decoded files of a scan into a folder: each stream that gets a line is written there
// decoded, as <offset>.<kind>, with its check after for a damaged one, and with --deflate its
// own DEFLATE bytes beside it, as <offset>.<kind>.deflate; with --recover a damaged one's
// recovery beside its decoded file, as <decoded file>.recovered and <decoded file>.map.
#pragma once

#include <climits>
#include <cstdint>

#include "scan/stream_finder.h"
#include "scan/stream_kinds.h"
#include "scan/trial_decoder.h"
#include "worker/stream_context.h"

namespace scan {

struct FinderOptions;
struct FoundStream;
struct Workspace;

// What a decoded file's name may get after the kind: the check of a damaged stream, ".deflate"
// for the stream's own bytes, or the check and the name of a recovery's output.
inline constexpr char RECOVERED_SUFFIX[] = ".recovered";
inline constexpr char MAP_SUFFIX[] = ".map";
inline constexpr char LONGEST_SUFFIX[] = ".fault.recovered";

// The decoded file of the candidate being tried, one at a time, and the first failure of
// any: a part of the scanning thread's Workspace.
struct DecodedFiles {
    DecodedFile file;  // the candidate's: its path is path, or null without a folder
    // path and path with a suffix, with room for any, so that the compiler sees that none is
    // cut; decoded_paths_fit keeps the real ones within PATH_MAX.
    char path[PATH_MAX];
    char suffixed_path[PATH_MAX + sizeof LONGEST_SUFFIX];
    std::uint8_t copy_buffer[worker::BUFFER_SIZE];  // a stream's DEFLATE bytes on their way
    int error;  // the error number of the first make, write or rename that failed, else 0
};

// Whether the path of every file that may be decoded into folder fits in PATH_MAX, with its
// longest name: an offset of 16 hexadecimal digits and the longest kind and suffix.
bool decoded_paths_fit(const char* folder);

// Whether a stream with this check is damaged: its decoded file's name has the check after
// the kind, and --recover recovers it.
bool is_damaged(StreamCheck check);

// The path of line's decoded file in folder, <folder>/<offset>.<kind>[.<check>], with suffix
// (RECOVERED_SUFFIX or MAP_SUFFIX) after it; never cut where decoded_paths_fit holds.
void decoded_file_path(char (&path)[PATH_MAX + sizeof LONGEST_SUFFIX], const char* folder,
                       const StreamLine& line, const char* suffix);

// Makes files.file the decoded file of a candidate of kind at offset, for its trial:
// <folder>/<offset>.<kind>, or nowhere when folder is null.
DecodedFile& start_decoded_file(DecodedFiles& files, const char* folder, StreamKind kind,
                                std::uint64_t offset);

// Removes whatever the trial of a candidate without a line made.
void drop_decoded_file(Workspace& workspace);

// Keeps the decoded file of found, whose DEFLATE bytes begin at start: as <offset>.<kind> when
// it is intact or raw, else with its check after, so that a damaged stream's bytes are never
// taken for a whole one; with options.deflate its DEFLATE bytes go beside it.
void keep_decoded_file(Workspace& workspace, const FoundStream& found, const StreamSource& start,
                       const FinderOptions& options);

// Moves the files that the line of found made in the folder from (its decoded bytes, and
// with deflate its DEFLATE bytes) into the folder to, under the same names. 0, or the error
// number of the move that failed.
int move_decoded_files(const char* from, const char* to, const FoundStream& found, bool deflate);

}  // namespace scan
