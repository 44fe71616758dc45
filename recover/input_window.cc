// Reading ahead into the window, and sliding it.
#include "recover/input_window.h"

#include <algorithm>
#include <cstring>

#include "files/program_files.h"
#include "worker/stream_context.h"

namespace recover {

void start_window(InputWindow& window, std::FILE* file) {
    window.file = file;
    window.start = 0;
    window.size = 0;
    window.ended = false;
    window.error = 0;
}

bool extend_window(InputWindow& window, std::uint64_t keep, std::uint64_t until) {
    while (!window.ended && window_end(window) < until) {
        if (window.size + worker::BUFFER_SIZE > WINDOW_SIZE) {
            // Keeps at most half the window behind keep, so that a slide makes room for more.
            const std::uint64_t first =
                std::max(window.start, std::min(keep, window_end(window) - WINDOW_SIZE / 2));
            const auto dropped = static_cast<std::size_t>(first - window.start);
            if (dropped == 0) return true;
            std::memmove(window.bytes, window.bytes + dropped, window.size - dropped);
            window.start = first;
            window.size -= dropped;
        }
        std::size_t count = 0;
        window.error =
            files::read_block(window.file, window.bytes + window.size, worker::BUFFER_SIZE, count);
        if (window.error != 0) return false;
        window.size += count;
        if (count == 0) window.ended = true;
    }
    return true;
}

}  // namespace recover
