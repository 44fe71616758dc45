// The finder: at a position, the rules of the kind whose marker lies there, then, where the
// options ask for them, the raw rules.
#include "scan/stream_finder.h"

#include <algorithm>
#include <span>

#include "scan/container_rules.h"
#include "scan/raw_rules.h"
#include "scan/workspace.h"

namespace scan {

namespace {

// The rules of kind, tried at position.
bool try_kind(StreamKind kind, Workspace& workspace, std::uint64_t position,
              std::span<const std::uint8_t> here, const FinderOptions& options,
              FoundStream& found) {
    switch (kind) {
    case StreamKind::gzip:
        return try_gzip(workspace, position, here, options, found);
    case StreamKind::rfc1950:
        return try_rfc1950(workspace, position, here, options, found);
    case StreamKind::zip:
        return try_zip(workspace, position, here, options, found);
    case StreamKind::png:
        return try_png(workspace, position, here, options, found);
    case StreamKind::raw:
        break;
    }
    return try_raw(workspace, position, here, options, found);
}

}  // namespace

const char* check_name(StreamCheck check) {
    switch (check) {
    case StreamCheck::ok:
        return "ok";
    case StreamCheck::bad:
        return "bad";
    case StreamCheck::fault:
        return "fault";
    case StreamCheck::none:
        break;
    }
    return "none";
}

bool find_stream(Workspace& workspace, std::uint64_t position, const FinderOptions& options,
                 FoundStream& found) {
    ScanInput& input = workspace.input;
    std::size_t available = 0;
    const std::uint8_t* bytes = window_bytes(input, position, &available);
    if (bytes == nullptr) return false;
    const KindRules* const marked =
        available >= 2 && may_start_marker(bytes) ? marked_kind(bytes[0], bytes[1]) : nullptr;
    // Headers parsed from the window need it moved to hold the longest they can be; their
    // markers are rare in any file.
    if (marked != nullptr && marked->header_in_window) {
        if (!cover_position(input, position, WINDOW_LOOKAHEAD)) return false;
        bytes = window_bytes(input, position, &available);
        if (bytes == nullptr) return false;
    }
    const std::span<const std::uint8_t> here(bytes, std::min(available, WINDOW_LOOKAHEAD));
    bool has_line =
        marked != nullptr && try_kind(marked->kind, workspace, position, here, options, found);
    if (!has_line && options.raw && input.error == 0 && workspace.files.error == 0)
        has_line = try_raw(workspace, position, here, options, found);
    return has_line;
}

}  // namespace scan
