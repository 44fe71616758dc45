// The status line: drawn over itself with a carriage return, its rest erased with the
// terminal's "erase to the end of the line" (CSI K), so that a shorter line leaves nothing.
#include "scan/progress_line.h"

#include <algorithm>

namespace {

constexpr auto REDRAW_EVERY = std::chrono::milliseconds(250);
constexpr const char* ERASE_TO_END = "\x1b[K";
constexpr double MIB = 1024.0 * 1024.0;
constexpr double GIB = 1024.0 * MIB;

// "512.0 MiB" or "12.34 GiB".
void print_size(std::FILE* out, double bytes) {
    if (bytes >= GIB)
        std::fprintf(out, "%.2f GiB", bytes / GIB);
    else
        std::fprintf(out, "%.1f MiB", bytes / MIB);
}

// "2 h 05 min", "7 min 30 s" or "12 s".
void print_time_left(std::FILE* out, double seconds) {
    const auto s = static_cast<unsigned long long>(seconds + 0.5);
    if (s >= 3600)
        std::fprintf(out, "%llu h %02llu min left", s / 3600, s / 60 % 60);
    else if (s >= 60)
        std::fprintf(out, "%llu min %02llu s left", s / 60, s % 60);
    else
        std::fprintf(out, "%llu s left", s);
}

void draw(ProgressLine& line) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - line.started).count();
    // The threads count what they looked at; parts looked at twice may take it past the total.
    const std::uint64_t scanned =
        std::min(line.progress->scanned.load(std::memory_order_relaxed), line.total);
    const double speed = seconds > 0 ? static_cast<double>(scanned) / seconds : 0;
    std::FILE* const out = line.terminal;
    std::fputs("\rstreamscan: ", out);
    print_size(out, static_cast<double>(scanned));
    std::fputs(" of ", out);
    print_size(out, static_cast<double>(line.total));
    std::fprintf(
        out, " (%.1f%%), %.1f MB/s, %llu streams, ",
        line.total > 0 ? 100.0 * static_cast<double>(scanned) / static_cast<double>(line.total)
                       : 100.0,
        speed / 1e6,
        static_cast<unsigned long long>(line.progress->streams.load(std::memory_order_relaxed)));
    if (speed > 0)
        print_time_left(out, static_cast<double>(line.total - scanned) / speed);
    else
        std::fputs("time left unknown", out);
    std::fputs(ERASE_TO_END, out);
    std::fflush(out);
}

void redraw_until_done(ProgressLine& line) {
    std::unique_lock lock(line.mutex);
    do
        draw(line);
    while (!line.finished.wait_for(lock, REDRAW_EVERY, [&] { return line.done; }));
}

}  // namespace

void start_progress_line(ProgressLine& line, std::FILE* terminal,
                         const scan::ScanProgress& progress, std::uint64_t total) {
    line.terminal = terminal;
    line.progress = &progress;
    line.total = total;
    line.started = std::chrono::steady_clock::now();
    line.done = false;
    line.drawer = std::thread(redraw_until_done, std::ref(line));
}

void end_progress_line(ProgressLine& line) {
    {
        std::lock_guard lock(line.mutex);
        line.done = true;
    }
    line.finished.notify_all();
    line.drawer.join();
    std::fprintf(line.terminal, "\r%s", ERASE_TO_END);
    std::fflush(line.terminal);
}
