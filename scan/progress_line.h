// streamscan's status line on standard error while a long scan runs: bytes scanned of the
// total, the share, the speed, the streams found and the time left, redrawn four times a
// second by a thread of its own and cleared at the end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include "scan/file_scan.h"

// A scan larger than this gets the line on a terminal without --progress.
inline constexpr std::uint64_t PROGRESS_SHORTEST_SCAN = std::uint64_t{64} << 20;

struct ProgressLine {
    std::FILE* terminal;
    const scan::ScanProgress* progress;
    std::uint64_t total;
    std::chrono::steady_clock::time_point started;
    std::mutex mutex;
    std::condition_variable finished;
    bool done;
    std::thread drawer;
};

// Draws the line at once, then again every quarter of a second until end_progress_line.
void start_progress_line(ProgressLine& line, std::FILE* terminal,
                         const scan::ScanProgress& progress, std::uint64_t total);

// Stops the redrawing and clears the line.
void end_progress_line(ProgressLine& line);
