// The scan loop. Positions are 64-bit file offsets throughout; candidates are sought in
// vectors of sixteen bytes, and only the pairs of bytes that may start a marker are tried.
#include "scan/stream_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "blockstart/block_start_check.h"
#include "blockstart/lanes.h"
#include "scan/workspace.h"

namespace scan {

using namespace container;
using namespace blockstart;

namespace {

static_assert(std::endian::native == std::endian::little, "a word's first byte is its lowest");

// The window holds this much past the positions the scan looks at: enough for the look at a
// stream's first blocks, which leaves the rest to the trial decode, and little enough that
// the window seldom moves bytes it holds. find_stream makes room for longer headers.
constexpr std::size_t SCAN_LOOKAHEAD = 4096;

// Whether the stream after the RFC 1950 header at bytes, with available bytes from there, may
// get a line. Such a header is two bytes that x86-64 code is full of (48 89 is a mov), so the
// stream's first blocks are looked at here already.
bool rfc1950_may_start(LookScratch& scratch, const std::uint8_t* bytes, std::size_t available) {
    return available <= RFC1950_HEADER_SIZE ||
           may_start_stream(scratch, {bytes + RFC1950_HEADER_SIZE, available - RFC1950_HEADER_SIZE},
                            CheckedBlocks::until_final);
}

// Whether a marker worth a try starts at bytes, with available bytes from there.
bool marker_worth_trying(LookScratch& scratch, const std::uint8_t* bytes, std::size_t available) {
    if (!may_start_marker(bytes)) return false;
    return !is_rfc1950_header(bytes[0], bytes[1]) || rfc1950_may_start(scratch, bytes, available);
}

// The markers of two fixed bytes, from the table of kinds, for the lanes to compare with.
constexpr std::size_t kinds_marked(MarkerForm form) {
    return static_cast<std::size_t>(
        std::count_if(STREAM_KINDS.begin(), STREAM_KINDS.end(),
                      [&](const KindRules& rules) { return rules.marker == form; }));
}

constexpr std::size_t BYTE_MARKER_COUNT = kinds_marked(MarkerForm::bytes);

constexpr std::array<std::array<std::uint8_t, 2>, BYTE_MARKER_COUNT> byte_markers() {
    std::array<std::array<std::uint8_t, 2>, BYTE_MARKER_COUNT> markers{};
    std::size_t i = 0;
    for (const KindRules& rules : STREAM_KINDS)
        if (rules.marker == MarkerForm::bytes) markers[i++] = rules.marker_bytes;
    return markers;
}

constexpr std::array<std::array<std::uint8_t, 2>, BYTE_MARKER_COUNT> BYTE_MARKERS = byte_markers();

// The lanes find the other markers as RFC 1950 headers, for the one kind whose marker is one.
static_assert(kinds_marked(MarkerForm::rfc1950_header) == 1);

// A CMF of method 8 is the only first byte of a marker whose low four bits are 8.
constexpr bool is_rfc1950_cmf(std::uint8_t byte) { return (byte & 0x0F) == 8; }
static_assert(std::none_of(BYTE_MARKERS.begin(), BYTE_MARKERS.end(),
                           [](const std::array<std::uint8_t, 2>& marker) {
                               return is_rfc1950_cmf(marker[0]);
                           }));

// The lanes of the sixteen positions from bytes on where a marker may start, as two words of
// eight lanes each, the first lane lowest; the bytes to bytes + 17 are read.
[[gnu::always_inline]] inline void marker_lanes(const std::uint8_t* bytes,
                                                std::uint64_t halves[2]) {
    // Each byte, and the two after it in the same lanes of second and third.
    Lanes first;
    Lanes second;
    Lanes third;
    std::memcpy(&first, bytes, sizeof first);
    std::memcpy(&second, bytes + 1, sizeof second);
    std::memcpy(&third, bytes + 2, sizeof third);
    // An RFC 1950 CMF of method 8 and a window of at most 32 KiB is 16 k + 8 with k <= 7, and
    // 256 CMF + FLG is a multiple of 31 when 4 k + 2 + FLG is: FLG is 32 a + b, which 31
    // divides as it does a + b, so the sum of the three, at most 68, is 31 or 62. The block
    // type in the third byte must not be the reserved one.
    const Lanes check = (first >> 2) + (second >> 5) + (second & 31);
    const Lanes rfc1950 = ((first & 0x8F) == 0x08) & ((second & 0x20) == 0) &
                          ((check == 31) | (check == 62)) & ((third & 6) != 6);
    // Each marker of two fixed bytes (gzip's 1F 8B, zip's "PK", PNG's 89 "P"), a constant
    // here: both bytes count, as 50 and 89 alone are everyday x86 opcodes.
    Lanes hits = rfc1950;
    [&]<std::size_t... k>(std::index_sequence<k...>) {
        ((hits |= (first == BYTE_MARKERS[k][0]) & (second == BYTE_MARKERS[k][1])), ...);
    }
    (std::make_index_sequence<BYTE_MARKER_COUNT>{});
    std::memcpy(halves, &hits, 2 * sizeof halves[0]);
}

// The first position from start to limit (exclusive) where a marker may start, or limit.
// bytes holds the window from start on, available bytes, one byte past limit included.
std::uint64_t next_marker(LookScratch& scratch, const std::uint8_t* bytes, std::size_t available,
                          std::uint64_t start, std::uint64_t limit) {
    const auto count = static_cast<std::size_t>(limit - start);
    // 128 positions at a time, each found position one bit: in x86-64 code, where one
    // position in fifty or so is found, a branch for every sixteen would go wrong often.
    constexpr std::size_t CHUNK = 128;
    std::size_t i = 0;
    // The third byte is read too, so the vectors stop one byte short of the bytes given.
    for (; i + CHUNK + 1 <= count; i += CHUNK) {
        std::uint64_t halves[CHUNK / 8];
        for (std::size_t part = 0; part < CHUNK / 16; ++part)
            marker_lanes(bytes + i + 16 * part, halves + 2 * part);
        std::uint64_t any = 0;
        for (const std::uint64_t half : halves)
            any |= half;
        if (any == 0) continue;
        for (std::size_t word = 0; word < CHUNK / 64; ++word) {
            std::uint64_t found = 0;
            for (std::size_t half = 0; half < 8; ++half)
                found |= lane_bits(halves[8 * word + half]) << (8 * half);
            // The lanes hold markers only, of which only an RFC 1950 one is looked at further.
            for (; found != 0; found &= found - 1) {
                const std::size_t at =
                    i + 64 * word + static_cast<std::size_t>(std::countr_zero(found));
                if (!is_rfc1950_cmf(bytes[at]) ||
                    rfc1950_may_start(scratch, bytes + at, available - at))
                    return start + at;
            }
        }
    }
    for (; i < count; ++i)
        if (marker_worth_trying(scratch, bytes + i, available - i)) return start + i;
    return limit;
}

// The look at STARTS_LOOKED_AT positions of the file from first on: where a marker and where
// a raw stream may start. Kept while the scan tries the candidates it gave, so that after one
// fails, the positions after it are not looked at again: in text a candidate comes every
// hundred bytes or so.
struct RawLook {
    std::uint64_t first;
    std::uint64_t markers;
    std::uint64_t possible;
    OpenWalks walks;
};

// With raw streams sought: the first position from start to limit (exclusive) where a marker
// or a raw stream may start, or limit. Looked at here, each position costs no call through
// find_stream; the look refuses only positions where no raw line can start.
// look holds the last look at many positions, and is given the next.
std::uint64_t next_raw_candidate(Workspace& workspace, const std::uint8_t* bytes,
                                 std::size_t available, std::uint64_t start, std::uint64_t limit,
                                 RawLook& look) {
    const auto count = static_cast<std::size_t>(limit - start);
    // k: the position's place in look.
    const auto may_start_here = [&](std::size_t i, unsigned k) {
        const std::span<const std::uint8_t> here(bytes + i,
                                                 std::min(available - i, SCAN_LOOKAHEAD));
        return may_start_raw_stream(
            workspace.look, {here, start + i, RAW_SHORTEST_OUTPUT, open_walk(look.walks, k)},
            workspace.fault_memo);
    };
    // The positions of look from skip on, the first at bytes + at: the first that is a
    // candidate, or STARTS_LOOKED_AT.
    const auto first_candidate = [&](std::size_t at, unsigned skip) {
        for (std::uint64_t left = (look.markers | look.possible) >> skip << skip; left != 0;
             left &= left - 1) {
            const auto k = static_cast<unsigned>(std::countr_zero(left));
            const std::size_t here = at + (k - skip);
            if (((look.markers >> k) & 1) != 0 &&
                marker_worth_trying(workspace.look, bytes + here, available - here))
                return k;
            if (((look.possible >> k) & 1) == 0) continue;
            if (may_start_here(here, k)) return k;
            const std::uint64_t failing = failing_with(look.walks, k);
            look.possible &= ~failing;
            left &= ~(failing & ~look.markers);
        }
        return static_cast<unsigned>(STARTS_LOOKED_AT);
    };
    // Positions are settled many at a time: only markers, and positions that the look at
    // many leaves open, are looked at one by one. First the rest of the last look, where the
    // scan goes on inside it.
    std::size_t i = 0;
    if (look.first <= start && start - look.first < STARTS_LOOKED_AT &&
        look.first + STARTS_LOOKED_AT <= limit) {
        const auto skip = static_cast<unsigned>(start - look.first);
        const unsigned k = first_candidate(0, skip);
        if (k < STARTS_LOOKED_AT) return look.first + k;
        i = STARTS_LOOKED_AT - skip;
    }
    for (; i + STARTS_LOOKED_AT <= count && i + STARTS_BYTES <= available; i += STARTS_LOOKED_AT) {
        std::uint64_t halves[STARTS_LOOKED_AT / 8];
        for (std::size_t part = 0; part < STARTS_LOOKED_AT / 16; ++part)
            marker_lanes(bytes + i + 16 * part, halves + 2 * part);
        look.first = start + i;
        look.markers = 0;
        for (std::size_t half = 0; half < STARTS_LOOKED_AT / 8; ++half)
            look.markers |= lane_bits(halves[half]) << (8 * half);
        look.possible = possible_starts(bytes + i, look.walks);
        const unsigned k = first_candidate(i, 0);
        if (k < STARTS_LOOKED_AT) return start + i + k;
    }
    for (; i < count; ++i)
        if (marker_worth_trying(workspace.look, bytes + i, available - i) ||
            may_start_here(i, STARTS_LOOKED_AT))
            return start + i;
    return limit;
}

}  // namespace

bool next_stream_line(Workspace& workspace, const FinderOptions& options, std::uint64_t end,
                      std::uint64_t& position, std::uint64_t& raw_from, std::uint64_t& candidate,
                      FoundStream& found) {
    ScanInput& input = workspace.input;
    RawLook look{~std::uint64_t{0}, 0, 0, {}};
    if (options.raw) start_fault_memo(workspace.fault_memo);
    const FinderOptions markers_only{false, options.folder, options.deflate};
    while (position < end && position < input.size) {
        if (!cover_position(input, position, SCAN_LOOKAHEAD)) return false;
        std::size_t available = 0;
        const std::uint8_t* const bytes = window_bytes(input, position, &available);
        if (bytes == nullptr) return false;
        // Positions before the limit keep SCAN_LOOKAHEAD bytes after them in the window, or the
        // rest of the file; position itself is always looked at. Held back from available, so
        // that the limit lies within the window however little it holds.
        const std::uint64_t window_end = position + available;
        const std::size_t held_back =
            window_end == input.size ? 0 : std::min(available - 1, SCAN_LOOKAHEAD);
        const bool raw_here = options.raw && position >= raw_from;
        const std::uint64_t limit =
            std::min({window_end - held_back, end, options.raw && !raw_here ? raw_from : end});
        const std::uint64_t tried =
            raw_here ? next_raw_candidate(workspace, bytes, available, position, limit, look)
                     : next_marker(workspace.look, bytes, available, position, limit);
        if (tried == limit) {
            position = limit;
            continue;
        }
        const bool has_line =
            find_stream(workspace, tried, raw_here ? options : markers_only, found);
        if (input.error != 0 || workspace.files.error != 0) return false;
        // Past a verified stream; inside a damaged one or a raw one, which has no check, every
        // marker is still tried, so that neither hides a container after it. No raw stream is
        // sought again inside either: there it would be the same stream's later blocks.
        const bool verified = found.line.check == StreamCheck::ok;
        position = has_line && verified ? std::max(found.covered_end, tried + 1) : tried + 1;
        if (has_line) {
            if (!verified)
                raw_from = std::max({raw_from, found.covered_end, found.line.offset + 1});
            candidate = tried;
            return true;
        }
    }
    return false;
}

}  // namespace scan
