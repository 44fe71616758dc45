// The scan's steps: markers sought in the window, each one tried, to the next stream that
// gets a line.
#pragma once

#include <cstdint>

#include "scan/stream_finder.h"

namespace scan {

struct Workspace;

// The next stream that gets a line in workspace's input, tried at a position from position
// on and before end: true with found filled in, candidate where it was tried, and position
// where the scan goes on, past the stream's extent when it is verified. False with position
// at end or past when no stream before end gets one, or after a failure: a read error in
// workspace.input.error, a failed decoded file in workspace.files.error. With raw streams
// sought, none is tried before raw_from: inside a raw stream's extent or a damaged one's, only
// markers are, so that a raw line hides no container's line; a line moves raw_from on. Where
// the scan goes depends on the file's bytes, position and raw_from alone (raw_from only
// while it lies after position), so scans that meet with the same raw_from go on alike.
bool next_stream_line(Workspace& workspace, const FinderOptions& options, std::uint64_t end,
                      std::uint64_t& position, std::uint64_t& raw_from, std::uint64_t& candidate,
                      FoundStream& found);

}  // namespace scan
