// Deciding whether a stream starts at one position of the file: the rules of the kind whose
// marker lies there, and the raw rules, each as the table of kinds gives them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "scan/stream_kinds.h"

namespace scan {

struct Workspace;

enum class StreamCheck { ok, bad, fault, none };

const char* check_name(StreamCheck check);

// The longest name a line carries; longer ones are cut there.
inline constexpr std::size_t NAME_LIMIT = 1024;

// What a stream's line says, the bytes of its name aside.
struct StreamLine {
    StreamKind kind;
    std::uint64_t offset;  // the file offset of the raw stream's first byte
    // The file offset of the container's first byte: the gzip member's ID1, the RFC 1950
    // stream's CMF, the zip local header's signature, the PNG signature. offset for raw.
    std::uint64_t container;
    std::uint64_t length;  // its bytes to the one that holds its last bit, joined for PNG
    std::uint64_t decoded_size;
    StreamCheck check;
    std::uint32_t parts;      // PNG: the IDAT chunks that carry it; 0 otherwise
    std::size_t name_length;  // 0: the line has no name
};

struct FoundStream {
    StreamLine line;
    // Past its trailer: once verified, no marker before this is tried. Past a raw stream, or
    // the bytes a damaged stream took (a PNG's image data), no raw stream before this is.
    std::uint64_t covered_end;
    // gzip FNAME or zip entry name, line.name_length bytes: a copy, as the header lies in the
    // window, which the scan moves on.
    std::array<std::uint8_t, NAME_LIMIT> name;
};

struct FinderOptions {
    bool raw;            // also try raw streams where no container marks one
    const char* folder;  // where decoded streams go, or null; decoded_paths_fit holds for it
    bool deflate;        // with a folder: each stream's DEFLATE bytes go there too
};

// Whether a stream that gets a line starts at position, tried as the kind whose marker lies
// there, and as raw if the options say so; found then describes it. The window of
// workspace's input covers position (cover_position), and may be moved. A read error shows
// in workspace.input.error, a failed decoded file in workspace.files.error.
bool find_stream(Workspace& workspace, std::uint64_t position, const FinderOptions& options,
                 FoundStream& found);

}  // namespace scan
