// The whole file's scan, on one thread or on several. With several, the file is cut into parts
// that the threads take in turn, each scanned from its own start, and the calling thread
// prints their lines in file order as the scan on one thread would: where that scan goes on
// after a line depends on the position and the bytes alone, so from the first position it
// shares with a part's scan, the part's lines are its own. Where it enters a part inside what
// the part's scan took for a stream (one across the part's start, or one it had jumped over),
// the calling thread scans from there itself until the two meet. Parts, not candidates: most
// candidates cost too little to hand over one by one. Into a folder, each part's decoded files
// wait in a folder of the part's own until their lines are printed, so that a stream that the
// one-thread scan would not have tried leaves no file.
#include "scan/file_scan.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scan/decoded_files.h"
#include "scan/stream_lines.h"
#include "scan/stream_scan.h"
#include "scan/workspace.h"

namespace scan {

namespace {

// Parts scanned ahead of the one being printed, for each thread: a thread that has finished
// one need not wait while the printing catches up.
constexpr unsigned PARTS_AHEAD_PER_THREAD = 3;
// The folder of a part's decoded files, inside the scan's folder; mkdtemp fills in the Xs.
constexpr const char* PART_FOLDER = "/.streamscan-XXXXXX";

// A part keeps at most this many lines, and names of at most this many bytes, which keeps
// its memory bounded; a part with more stops there, and the calling thread scans its rest.
constexpr std::size_t PART_LINES_MOST = 4096;
constexpr std::size_t PART_NAME_BYTES = 262144;

// A line of a part: what it says, its name kept in the part's names, and the scan's way.
struct PartLine {
    StreamLine fields;
    std::uint64_t candidate;  // where the scan tried it
    std::uint64_t next;       // where the scan went on after it
    std::uint64_t raw_next;   // the raw_from it went on with
    std::size_t name_start;
};

struct Part {
    std::uint64_t start;
    std::uint64_t end;
    std::vector<PartLine> lines;
    std::vector<std::uint8_t> names;
    // Where its scan stopped: end or past it, or short of it at a failure or at the limits,
    // where the printing thread goes on itself. Its scan looked at [start,
    // lines[0].candidate], [lines[i].next, lines[i + 1].candidate] and [lines.back().next,
    // reached), each with the raw_from of the line before it, or start.
    std::uint64_t reached;
    std::uint64_t raw_reached;
    std::string folder;  // its decoded files' folder, while there is one
    bool scanned;
};

// Between the threads that scan parts and the one that prints them.
struct PartQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t first;  // part 0's start, the range's
    std::uint64_t end;    // the range's end, known
    std::uint64_t part_count;
    std::uint64_t next_part;  // the next one a thread takes
    std::uint64_t printed;    // parts whose lines are out; part k lies in slots[k % size]
    bool stopping;
    std::vector<Part> slots;
};

bool stopping(const std::atomic<int>* stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed) != 0;
}

void add_progress(ScanProgress* progress, std::uint64_t bytes) {
    if (progress != nullptr) progress->scanned.fetch_add(bytes, std::memory_order_relaxed);
}

void keep_line(Part& part, const FoundStream& found, std::uint64_t candidate, std::uint64_t next,
               std::uint64_t raw_next) {
    part.lines.push_back(PartLine{found.line, candidate, next, raw_next, part.names.size()});
    part.names.insert(part.names.end(), found.name.begin(),
                      found.name.begin() + static_cast<std::ptrdiff_t>(found.line.name_length));
}

// Removes the part's folder with the files left in it, those of lines not printed.
void remove_part_folder(Part& part) {
    if (part.folder.empty()) return;
    if (DIR* const folder = opendir(part.folder.c_str()); folder != nullptr) {
        while (const dirent* const entry = readdir(folder))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                unlinkat(dirfd(folder), entry->d_name, 0);
        closedir(folder);
    }
    rmdir(part.folder.c_str());
    part.folder.clear();
}

void scan_part(Workspace& workspace, FinderOptions options, const std::atomic<int>* stop,
               Part& part, ScanProgress* progress) {
    const ScanInput& input = workspace.input;
    part.lines.clear();
    part.names.clear();
    std::uint64_t position = part.start;
    std::uint64_t raw_from = part.start;
    part.raw_reached = raw_from;
    if (options.folder != nullptr) {
        part.folder = std::string(options.folder) + PART_FOLDER;
        // Without a folder of its own the part is left to the printing thread.
        if (mkdtemp(part.folder.data()) == nullptr) {
            part.folder.clear();
            part.reached = position;
            return;
        }
        options.folder = part.folder.c_str();
    }
    // A stream's name fits in the names' room: its capacity is PART_NAME_BYTES + NAME_LIMIT.
    while (position < part.end && position < input.size && part.lines.size() < PART_LINES_MOST &&
           part.names.size() <= PART_NAME_BYTES && !stopping(stop)) {
        const std::uint64_t from = position;
        std::uint64_t candidate = 0;
        FoundStream found;
        const bool has_line =
            next_stream_line(workspace, options, part.end, position, raw_from, candidate, found);
        add_progress(progress, std::min(position, part.end) - from);
        if (input.error != 0 || workspace.files.error != 0) break;
        if (has_line) keep_line(part, found, candidate, position, raw_from);
    }
    part.reached = position;
    part.raw_reached = raw_from;
}

// workspace: the thread's own, its input on the scanned file.
void scan_parts(Workspace& workspace, const ScanSettings& settings, PartQueue& queue,
                ScanProgress* progress) {
    ScanInput& input = workspace.input;
    for (;;) {
        std::unique_lock lock(queue.mutex);
        queue.changed.wait(lock, [&] {
            return queue.stopping || queue.next_part == queue.part_count ||
                   queue.next_part < queue.printed + queue.slots.size();
        });
        if (queue.stopping || queue.next_part == queue.part_count) return;
        const std::uint64_t k = queue.next_part++;
        Part& part = queue.slots[k % queue.slots.size()];
        lock.unlock();
        part.start = queue.first + k * SCAN_PART_SIZE;
        part.end = std::min({input.size, queue.end, part.start + SCAN_PART_SIZE});
        // A failure stops the part's scan, and the printing thread scans there again.
        input.error = 0;
        workspace.files.error = 0;
        scan_part(workspace, settings.finder, settings.stop, part, progress);
        lock.lock();
        part.scanned = true;
        queue.changed.notify_all();
    }
}

// Prints lines in file order and counts them.
struct LinePrinter {
    std::FILE* lines;
    LineFormat format;
    ScanProgress* progress;
    FinderOptions options;
    FoundStream found;                 // the line of a part being printed
    int output_error;                  // of moving a part's decoded files
    std::vector<StreamLine>* damaged;  // null, or where the lines of damaged streams go
    const std::atomic<int>* stop;      // as in ScanSettings
};

// False when lines failed.
bool print_found(LinePrinter& printer, const FoundStream& found) {
    print_line(printer.lines, printer.format, found);
    if (printer.damaged != nullptr && is_damaged(found.line.check))
        printer.damaged->push_back(found.line);
    if (printer.progress != nullptr)
        printer.progress->streams.fetch_add(1, std::memory_order_relaxed);
    return std::ferror(printer.lines) == 0;
}

bool print_part_line(LinePrinter& printer, const Part& part, const PartLine& line) {
    FoundStream& found = printer.found;
    found.line = line.fields;
    found.covered_end = line.next;
    std::memcpy(found.name.data(), part.names.data() + line.name_start, line.fields.name_length);
    if (!part.folder.empty()) {
        printer.output_error = move_decoded_files(part.folder.c_str(), printer.options.folder,
                                                  found, printer.options.deflate);
        if (printer.output_error != 0) return false;
    }
    return print_found(printer, found);
}

// The one-thread scan from position and raw_from over part, with the part's lines where that
// scan's way meets the part's scan. Moves position past the part, or to where a failure
// stopped it.
ScanFailure print_part(Workspace& workspace, const Part& part, std::uint64_t& position,
                       std::uint64_t& raw_from, LinePrinter& printer) {
    const ScanInput& input = workspace.input;
    ScanFailure failure{0, 0};
    while (position < part.end && position < input.size && !stopping(printer.stop)) {
        // The first line the part's scan tried at position or after.
        const auto first = std::lower_bound(
            part.lines.begin(), part.lines.end(), position,
            [](const PartLine& line, std::uint64_t at) { return line.candidate < at; });
        const bool after_line = first != part.lines.begin();
        const std::uint64_t looked_from = after_line ? std::prev(first)->next : part.start;
        const std::uint64_t part_raw_from = after_line ? std::prev(first)->raw_next : part.start;
        const bool looked =
            position >= looked_from && (first != part.lines.end() || position < part.reached);
        // The two scans go on alike where raw_from lies after position in neither, or is the
        // same in both.
        const bool alike = std::max(raw_from, position) == std::max(part_raw_from, position);
        if (looked && alike) {
            for (auto line = first; line != part.lines.end(); ++line) {
                if (!print_part_line(printer, part, *line)) {
                    failure.output_error = printer.output_error;
                    return failure;
                }
            }
            position = std::max(position, part.reached);
            raw_from = part.raw_reached;
            continue;
        }
        // Inside what the part's scan took for a stream, its way meets this one where that
        // stream ends, if not at a line before; with raw_from unlike, once both are passed.
        std::uint64_t meeting = after_line && position < looked_from ? looked_from : part.end;
        if (looked) meeting = std::max(raw_from, part_raw_from);
        std::uint64_t candidate = 0;
        const bool has_line =
            next_stream_line(workspace, printer.options, std::min(meeting, part.end), position,
                             raw_from, candidate, printer.found);
        failure.read_error = input.error;
        failure.output_error = workspace.files.error;
        if (failure.read_error != 0 || failure.output_error != 0) return failure;
        if (has_line && !print_found(printer, printer.found)) return failure;
    }
    return failure;
}

// workspace: the calling thread's, which prints from position on; the parts cover [first, end).
ScanFailure scan_on_threads(Workspace& workspace, const ScanSettings& settings,
                            LinePrinter& printer, ScanProgress* progress, std::uint64_t first,
                            std::uint64_t end, std::uint64_t position, std::uint64_t raw_from) {
    const ScanInput& input = workspace.input;
    PartQueue queue;
    queue.first = first;
    queue.end = end;
    queue.part_count = (end - first + SCAN_PART_SIZE - 1) / SCAN_PART_SIZE;
    queue.next_part = 0;
    queue.printed = 0;
    queue.stopping = false;
    const auto thread_count =
        static_cast<unsigned>(std::min<std::uint64_t>(settings.threads, queue.part_count));
    queue.slots.resize(std::size_t{PARTS_AHEAD_PER_THREAD} * thread_count);
    for (Part& part : queue.slots) {
        part.lines.reserve(PART_LINES_MOST);
        part.names.reserve(PART_NAME_BYTES + NAME_LIMIT);
        part.scanned = false;
    }
    std::vector<std::unique_ptr<Workspace>> workspaces;
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < thread_count; ++i) {
        workspaces.push_back(std::make_unique<Workspace>());
        start_scan_input(workspaces.back()->input, ScannedFile{input.descriptor, input.size});
        threads.emplace_back(scan_parts, std::ref(*workspaces.back()), std::cref(settings),
                             std::ref(queue), progress);
    }

    ScanFailure failure{0, 0};
    for (std::uint64_t k = 0; k < queue.part_count; ++k) {
        Part& part = queue.slots[k % queue.slots.size()];
        {
            std::unique_lock lock(queue.mutex);
            queue.changed.wait(lock, [&] { return part.scanned; });
        }
        failure = print_part(workspace, part, position, raw_from, printer);
        remove_part_folder(part);
        const bool stop = failure.read_error != 0 || failure.output_error != 0 ||
                          std::ferror(printer.lines) != 0 || stopping(settings.stop);
        std::lock_guard lock(queue.mutex);
        part.scanned = false;
        queue.printed = k + 1;
        queue.stopping = stop;
        queue.changed.notify_all();
        if (stop) break;
    }
    for (std::thread& thread : threads)
        thread.join();
    for (Part& part : queue.slots)
        remove_part_folder(part);
    return failure;
}

// One position after another, in steps of a part, so that the progress line moves on through
// a file with few streams.
ScanFailure scan_on_this_thread(Workspace& workspace, LinePrinter& printer, ScanProgress* progress,
                                std::uint64_t position, std::uint64_t raw_from, std::uint64_t end) {
    const ScanInput& input = workspace.input;
    ScanFailure failure{0, 0};
    while (position < std::min(end, input.size) && !stopping(printer.stop)) {
        const std::uint64_t from = position;
        std::uint64_t candidate = 0;
        const bool has_line = next_stream_line(
            workspace, printer.options, std::min({input.size, end, position + SCAN_PART_SIZE}),
            position, raw_from, candidate, printer.found);
        add_progress(progress, position - from);
        if (input.error != 0 || workspace.files.error != 0) break;
        if (has_line && !print_found(printer, printer.found)) break;
    }
    failure.read_error = input.error;
    failure.output_error = workspace.files.error;
    return failure;
}

// Where the scan of the whole file stands at start, as far as a scan from RANGE_LEAD_IN bytes
// before it tells: past a verified stream that crosses start, whose line is the range's before,
// or at start; and in raw_from, where that scan may seek raw streams again. Its lines are not
// printed, nor its files made.
std::uint64_t range_entry(Workspace& workspace, FinderOptions options, std::uint64_t start,
                          std::uint64_t& raw_from, FoundStream& found) {
    options.folder = nullptr;
    options.deflate = false;
    std::uint64_t position = start - std::min(start, RANGE_LEAD_IN);
    raw_from = position;
    std::uint64_t candidate = 0;
    while (position < start &&
           next_stream_line(workspace, options, start, position, raw_from, candidate, found))
        ;
    return std::max(position, start);
}

}  // namespace

ScanFailure scan_file(ScannedFile& file, const ScanSettings& settings, std::FILE* lines,
                      ScanProgress* progress, std::vector<StreamLine>* damaged) {
    LinePrinter printer{lines, settings.format, progress,     settings.finder, {},
                        0,     damaged,         settings.stop};
    const char* const folder = settings.finder.folder;
    const bool part_folders_fit =
        folder == nullptr || decoded_paths_fit((std::string(folder) + PART_FOLDER).c_str());
    const std::uint64_t end = std::min(file.end, file.size);
    // Threads need the range's end, and a file that each can read where it likes.
    const bool on_threads = settings.threads > 1 && end != UNKNOWN_SIZE && end > file.start &&
                            end - file.start > SCAN_PART_SIZE && file.device < 0 &&
                            part_folders_fit;
    const auto workspace = std::make_unique<Workspace>();
    start_scan_input(workspace->input, file);
    // Where the raw search may go on, as the scan of the whole file would have it at position.
    std::uint64_t raw_from = file.start;
    const std::uint64_t position = file.start > 0 ? range_entry(*workspace, settings.finder,
                                                                file.start, raw_from, printer.found)
                                                  : 0;
    const ScanFailure failure =
        on_threads ? scan_on_threads(*workspace, settings, printer, progress, file.start, end,
                                     position, raw_from)
                   : scan_on_this_thread(*workspace, printer, progress, position, raw_from, end);
    file.size = workspace->input.size;
    return failure;
}

}  // namespace scan
