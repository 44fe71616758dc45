// Reading the scanned file with positioned reads, so that trial decodes anywhere in the
// file and the window never disturb each other.
#include "scan/scan_input.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

static_assert(sizeof(off_t) >= 8, "files past 4 GiB need a 64-bit file offset");

namespace scan {

namespace {

// A read met the end of the file at end. Before size, that end is the size from then on; the
// window, which may hold bytes of a file that has shrunk since they were read, is cut there.
void file_ends_at(ScanInput& input, std::uint64_t end) {
    if (end >= input.size) return;
    input.size = end;
    if (input.window_start + input.window_fill > end) {
        input.window_fill =
            end > input.window_start ? static_cast<std::size_t>(end - input.window_start) : 0;
        input.window[input.window_fill] = 0;
    }
}

// Copies the device's next bytes into the input's file until it holds those before end, the
// device ends (then its end is the size), or a read or write fails. Reads come from a trial's
// refill too, whose frame must stay well within the gap above the decoder's stack: a small
// buffer, in a frame of its own.
[[gnu::noinline]] void copy_device(ScanInput& input, std::uint64_t end) {
    std::uint8_t buffer[4096];
    while (input.base + input.copied < end) {
        const ssize_t n = read(input.device, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0 && input.error == 0) input.error = errno;
            if (n == 0) file_ends_at(input, input.base + input.copied);
            return;
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t w =
                pwrite(input.descriptor, buffer + written, static_cast<std::size_t>(n - written),
                       static_cast<off_t>(input.copied + written));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                if (input.error == 0) input.error = errno;
                return;
            }
            written += w;
        }
        input.copied += static_cast<std::uint64_t>(n);
    }
}

// Reads until size bytes have come, the file ends, or a read fails.
std::size_t read_fully(ScanInput& input, std::uint64_t position, std::uint8_t* buffer,
                       std::size_t size) {
    if (input.device >= 0) copy_device(input, position + size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(input.descriptor, buffer + got, size - got,
                                static_cast<off_t>(position + got - input.base));
        if (n == 0) {
            file_ends_at(input, position + got);
            break;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            if (input.error == 0) input.error = errno;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace

bool take_scanned_file(ScannedFile& scanned, std::FILE* file) {
    scanned = ScannedFile{fileno(file), 0};
    struct stat status {};
    if (fstat(scanned.descriptor, &status) != 0) return false;
    // A file of /proc states 0 bytes and holds more; an empty file ends at the first read.
    if (S_ISREG(status.st_mode)) {
        scanned.size =
            status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : UNKNOWN_SIZE;
        return true;
    }
    // A character device (a flash dump) has no size to tell; one that takes no positioned
    // read (ESPIPE, whatever the count) is read in order.
    if (S_ISCHR(status.st_mode)) {
        scanned.size = UNKNOWN_SIZE;
        std::uint8_t byte = 0;
        if (pread(scanned.descriptor, &byte, 0, 0) < 0 && errno == ESPIPE)
            scanned.device = std::exchange(scanned.descriptor, -1);
        return true;
    }
    // A block device tells its size by where its end lies.
    if (!S_ISBLK(status.st_mode)) return false;
    const off_t end = lseek(scanned.descriptor, 0, SEEK_END);
    if (end < 0) return false;
    scanned.size = static_cast<std::uint64_t>(end);
    return true;
}

int start_device_copy(ScannedFile& scanned, std::uint64_t lead_in) {
    const char* const folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
    path += "/streamscan-XXXXXX";
    scanned.descriptor = mkstemp(path.data());
    if (scanned.descriptor < 0) return errno;
    unlink(path.c_str());
    scanned.base = scanned.start - std::min(scanned.start, lead_in);
    std::uint8_t skipped[4096];
    for (std::uint64_t left = scanned.base; left > 0;) {
        const ssize_t n =
            read(scanned.device, skipped, std::min<std::uint64_t>(left, sizeof skipped));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        left -= static_cast<std::uint64_t>(n);
    }
    return 0;
}

void start_scan_input(ScanInput& input, const ScannedFile& file) {
    input.descriptor = file.descriptor;
    input.device = file.device;
    input.base = file.base;
    input.copied = 0;
    input.size = file.size;
    input.window_start = 0;
    input.window_fill = 0;
    input.error = 0;
    input.window[0] = 0;
}

bool cover_position(ScanInput& input, std::uint64_t position, std::size_t ahead) {
    const std::uint64_t window_end = input.window_start + input.window_fill;
    if (position >= input.window_start && position <= window_end &&
        (window_end - position >= ahead || window_end == input.size))
        return true;
    if (position >= input.size) {
        input.window_start = position;
        input.window_fill = 0;
        return true;
    }
    std::size_t kept = 0;
    if (position >= input.window_start && position < window_end) {
        kept = static_cast<std::size_t>(window_end - position);
        std::memmove(input.window.data(), input.window.data() + (position - input.window_start),
                     kept);
    }
    input.window_start = position;
    input.window_fill = kept;
    const std::uint64_t wanted = std::min<std::uint64_t>(WINDOW_SIZE, input.size - position);
    input.window_fill += read_fully(input, position + kept, input.window.data() + kept,
                                    static_cast<std::size_t>(wanted) - kept);
    input.window[input.window_fill] = 0;
    return input.error == 0;
}

const std::uint8_t* window_bytes(const ScanInput& input, std::uint64_t position,
                                 std::size_t* available) {
    if (position < input.window_start || position >= input.window_start + input.window_fill)
        return nullptr;
    const auto offset = static_cast<std::size_t>(position - input.window_start);
    *available = input.window_fill - offset;
    return input.window.data() + offset;
}

std::size_t read_at(ScanInput& input, std::uint64_t position, std::uint8_t* buffer,
                    std::size_t size) {
    std::size_t available = 0;
    if (const std::uint8_t* bytes = window_bytes(input, position, &available);
        bytes != nullptr &&
        (available >= size || input.window_start + input.window_fill == input.size)) {
        const std::size_t n = std::min(size, available);
        std::memcpy(buffer, bytes, n);
        return n;
    }
    if (position >= input.size) return 0;
    return read_fully(
        input, position, buffer,
        static_cast<std::size_t>(std::min<std::uint64_t>(size, input.size - position)));
}

}  // namespace scan
