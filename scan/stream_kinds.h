// The kinds of stream the scan finds, in one table: each kind's name and the marker where it
// is tried. The marker search, the finder, the lines and the decoded files' names all read
// it. A new kind is a value of StreamKind, its row here, its rules (a file of their own,
// declared in container_rules.h) and its case in the finder's dispatch, which the compiler
// asks for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "container/container_formats.h"

namespace scan {

enum class StreamKind : std::uint8_t { gzip, rfc1950, zip, png, raw };

// How the scan knows a kind's marker by the two bytes where it starts.
enum class MarkerForm : std::uint8_t {
    bytes,           // two fixed bytes
    rfc1950_header,  // CMF and FLG of an RFC 1950 header, with their check
    none,            // none: tried at every position, where raw streams are sought
};

struct KindRules {
    StreamKind kind;
    const char* name;  // as the line and the decoded file's name give it
    MarkerForm marker;
    std::array<std::uint8_t, 2> marker_bytes;  // for MarkerForm::bytes
    // The header is parsed from the window, which then holds WINDOW_LOOKAHEAD bytes from the
    // marker on: gzip's optional fields and zip's name and extra field are long.
    bool header_in_window;
};

// In the order of StreamKind. The markers: RFC 1952's ID1 and ID2, the first bytes of a zip
// local header's signature and of PNG's signature, and RFC 1950's header.
inline constexpr std::array<KindRules, 5> STREAM_KINDS = {{
    {StreamKind::gzip, "gzip", MarkerForm::bytes, {container::GZIP_ID1, container::GZIP_ID2}, true},
    {StreamKind::rfc1950, "rfc1950", MarkerForm::rfc1950_header, {}, false},
    {StreamKind::zip,
     "zip",
     MarkerForm::bytes,
     {container::ZIP_SIGNATURE[0], container::ZIP_SIGNATURE[1]},
     true},
    {StreamKind::png,
     "png",
     MarkerForm::bytes,
     {container::PNG_SIGNATURE[0], container::PNG_SIGNATURE[1]},
     false},
    {StreamKind::raw, "raw", MarkerForm::none, {}, false},
}};

constexpr bool kinds_in_order() {
    for (std::size_t i = 0; i < STREAM_KINDS.size(); ++i)
        if (static_cast<std::size_t>(STREAM_KINDS[i].kind) != i) return false;
    return true;
}
static_assert(kinds_in_order(), "STREAM_KINDS lists the kinds in the order of StreamKind");

constexpr const KindRules& kind_rules(StreamKind kind) {
    return STREAM_KINDS[static_cast<std::size_t>(kind)];
}

// The name of the kind, as the line and the decoded file name give it.
constexpr const char* kind_name(StreamKind kind) { return kind_rules(kind).name; }

// Whether the two bytes first, second may start the marker of rules' kind.
constexpr bool marks(const KindRules& rules, std::uint8_t first, std::uint8_t second) {
    switch (rules.marker) {
    case MarkerForm::bytes:
        return first == rules.marker_bytes[0] && second == rules.marker_bytes[1];
    case MarkerForm::rfc1950_header:
        return container::is_rfc1950_header(first, second);
    case MarkerForm::none:
        break;
    }
    return false;
}

// Whether the two bytes of a marker decide its kind: no two kinds' markers start alike.
constexpr bool markers_apart() {
    for (const KindRules& one : STREAM_KINDS) {
        for (const KindRules& other : STREAM_KINDS) {
            const bool compared = &one != &other && one.marker == MarkerForm::bytes;
            if (compared && marks(other, one.marker_bytes[0], one.marker_bytes[1])) return false;
        }
    }
    return true;
}
static_assert(markers_apart());

// The kind whose marker may start with the two bytes, or null.
constexpr const KindRules* marked_kind(std::uint8_t first, std::uint8_t second) {
    for (const KindRules& rules : STREAM_KINDS)
        if (marks(rules, first, second)) return &rules;
    return nullptr;
}

// Bit b0 | b1 << 8 is set where the two bytes b0, b1 may start a marker of some kind.
constexpr std::array<std::uint64_t, 1024> make_marker_pairs() {
    std::array<std::uint64_t, 1024> pairs{};
    const auto add = [&pairs](unsigned first, unsigned second) {
        const unsigned pair = first | second << 8;
        pairs[pair / 64] |= std::uint64_t{1} << (pair % 64);
    };
    for (const KindRules& rules : STREAM_KINDS) {
        if (rules.marker == MarkerForm::bytes) add(rules.marker_bytes[0], rules.marker_bytes[1]);
        if (rules.marker != MarkerForm::rfc1950_header) continue;
        // Only a CMF whose low four bits are 8, method 8, can start a header.
        for (unsigned first = 8; first < 256; first += 16)
            for (unsigned second = 0; second < 256; ++second)
                if (marks(rules, static_cast<std::uint8_t>(first),
                          static_cast<std::uint8_t>(second)))
                    add(first, second);
    }
    return pairs;
}

inline constexpr std::array<std::uint64_t, 1024> MARKER_PAIRS = make_marker_pairs();

// Whether a container marker may start at bytes: the scan tries only such positions when
// raw streams are not sought. A cheap filter, true for every real marker.
inline bool may_start_marker(const std::uint8_t* bytes) {
    const unsigned pair = bytes[0] | unsigned{bytes[1]} << 8;
    return (MARKER_PAIRS[pair / 64] >> (pair % 64) & 1) != 0;
}

}  // namespace scan
