// Deciding whether a stream starts at one position of the file: the rules of the kind whose
// marker lies there, and the raw rules, each as the table of kinds gives them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "container/container_head.h"
#include "inflate/decode_outcome.h"
#include "scan/stream_kinds.h"

namespace scan {

struct Workspace;

enum class StreamCheck { ok, bad, fault, none };

const char* check_name(StreamCheck check);

// The longest name a line carries; longer ones are cut there.
inline constexpr std::size_t NAME_LIMIT = 1024;

// One thing that a line whose check is not ok gives as its reason: a header field, a field of
// the container's record that disagrees with what decoded, or how the stream ended. In the
// order the line lists them; stream_lines names them.
enum class Reason : std::uint8_t {
    flg_reserved,  // gzip: reserved FLG bits set, the member read as if they were clear
    flg_fhcrc,     // gzip: this FLG bit is wrong; the member verifies with it flipped back
    flg_fextra,
    flg_fname,
    flg_fcomment,
    fhcrc,           // gzip: the header's CRC does not match its bytes
    xfl,             // gzip: an XFL that RFC 1952 does not define
    os,              // gzip: an OS that RFC 1952 does not list
    extra,           // gzip: an extra field that is not made of whole subfields
    rfc1950_header,  // png: the image data do not start with a sound RFC 1950 header
    no_stream,       // png: no IDAT chunk, or too few bytes in it to hold a stream
    checksum,        // the recorded CRC-32 (gzip, zip) or Adler-32 (png) differs
    size,            // the recorded decoded size differs (gzip's modulo 2^32)
    csize,           // zip: the recorded compressed size differs
    trailer,         // the record after the stream is cut off by the end of the input
    past_csize,      // zip: the stream goes on past the compressed size its header records
    local_header,    // zip: the entry's local header is lost; the line is its directory record's
    count
};

// Why a line is not ok: its reasons, the decoder's fault, and what the container records.
struct LineReasons {
    std::uint32_t reasons;  // bit r for each Reason r
    std::int32_t fault;     // a fault line's fault, 0 when the stream did not fail
    inflate::InvalidSymbolSite invalid_symbol;
    std::uint32_t fault_block;  // the block the fault came in, from 1
    std::uint64_t fault_at;     // the file offset of the byte that holds the last bit decoded
    bool record_read;           // record holds what the container records of the stream
    container::ContainerRecord record;
    std::uint32_t decoded_checksum;  // of the same kind as record.checksum
    // A fault line's bit that, flipped, makes the stream verify: the byte at flip_at read with
    // flip_mask's bit flipped. flip_mask 0 where none is shown.
    std::uint64_t flip_at;
    std::uint8_t flip_mask;
};

constexpr void add_reason(LineReasons& why, Reason reason) {
    why.reasons |= std::uint32_t{1} << static_cast<unsigned>(reason);
}

constexpr bool has_reason(const LineReasons& why, Reason reason) {
    return (why.reasons >> static_cast<unsigned>(reason) & 1) != 0;
}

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
    LineReasons why;          // for a bad or fault line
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
