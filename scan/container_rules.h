// The rules of each container kind, as the finder calls them: at its marker, its header, a
// strict trial decode of the stream after it, and the container's record of the decoded bytes
// decide the line. Each kind's rules lie in a file of their own (gzip_rules.cc,
// rfc1950_rules.cc, zip_rules.cc, png_rules.cc); the steps they share in container_trial.h.
#pragma once

#include <cstdint>
#include <span>

namespace scan {

// The last walk over a zip central directory's records, which the scan keeps so that the
// records after the one it began at need not walk again: the next record of the same walk,
// and what the walk found.
struct ZipDirectoryPlace {
    bool known;
    std::uint64_t next;
    bool ended;  // at the record that ends a directory, which gave archive_start
    std::uint64_t archive_start;
};

struct FinderOptions;
struct FoundStream;
struct Workspace;

// Whether a stream of one kind, tried at position, gets a line; found then describes it.
// here holds the window's bytes from position on, at most WINDOW_LOOKAHEAD; the window may be
// moved. A read error shows in workspace.input.error, a failed decoded file in
// workspace.files.error.
using StreamRules = bool(Workspace& workspace, std::uint64_t position,
                         std::span<const std::uint8_t> here, const FinderOptions& options,
                         FoundStream& found);

// gzip and zip get a line once the header is well-formed and the first block decodes, or
// the header is sound (and a zip entry whose local header is lost, at its record in the
// central directory); RFC 1950 only when the stream and its Adler-32 hold; PNG where its
// image data are a sound RFC 1950 stream, or its signature and IHDR are sound.
StreamRules try_gzip;
StreamRules try_rfc1950;
StreamRules try_zip;
StreamRules try_png;

}  // namespace scan
