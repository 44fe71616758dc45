// The scan from the file's first byte to its last, on one thread or on several, with one
// line per stream found, in file order.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "scan/scan_input.h"
#include "scan/stream_finder.h"
#include "scan/stream_lines.h"

namespace scan {

// The parts of the file that threads take one at a time: large enough that a part's start
// costs little, small enough that two threads share a file of a few parts and that the
// progress line moves on.
inline constexpr std::uint64_t SCAN_PART_SIZE = std::uint64_t{4} << 20;

// A scan of a range that begins inside the file first scans this much before it, without
// lines, so that it goes on past a verified stream that crosses its start as the scan of the
// whole file does.
inline constexpr std::uint64_t RANGE_LEAD_IN = SCAN_PART_SIZE;

struct ScanSettings {
    FinderOptions finder;
    unsigned threads;  // at least 1
    LineFormat format;
    // Null, or set nonzero (by a signal handler) to end the scan after the line of the stream
    // being tried: its folder then holds the decoded files of the lines printed alone.
    const std::atomic<int>* stop;
};

// How far the scan has come, for a progress line that another thread draws.
struct ScanProgress {
    std::atomic<std::uint64_t> scanned{0};  // bytes looked at, by all threads together
    std::atomic<std::uint64_t> streams{0};  // lines printed
};

struct ScanFailure {
    int read_error;    // reading the input failed
    int output_error;  // creating or writing a decoded file failed
};

// Scans the file's range (file.start to file.end, or to its end) and prints the line of each
// stream tried there to lines, a stream that crosses the range's end decoded to its own end. Its lines, decoded files and
// failures are those of the scan on one thread, whatever the threads; each thread scans
// with a Workspace of its own, made here. Stops at the first failure, also of lines, which
// the caller finds in the stream's error flag. Lowers file.size where a read met the end of
// the file before it. progress may be null. Where damaged is not null, the lines of damaged
// streams (is_damaged) are added to it as they are printed.
ScanFailure scan_file(ScannedFile& file, const ScanSettings& settings, std::FILE* lines,
                      ScanProgress* progress, std::vector<StreamLine>* damaged = nullptr);

}  // namespace scan
