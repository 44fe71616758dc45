// Reading coded bytes into the window, and sliding it.
#include "recover/input_window.h"

#include <algorithm>
#include <cstring>

#include "worker/stream_context.h"

namespace recover {

void start_window(InputWindow& window, CodedSource& source) {
    window.source = &source;
    window.start = 0;
    window.size = 0;
    window.ended = false;
    window.error = 0;
}

bool extend_window(InputWindow& window, std::uint64_t keep, std::uint64_t until) {
    const CodedSource& source = *window.source;
    // Nothing held is to be kept: the next bytes go to the window's start, still in the cache,
    // instead of to memory the process has not touched yet.
    if (keep >= window_end(window) && window_end(window) < until) {
        window.start = window_end(window);
        window.size = 0;
    }
    while (!window.ended && (window_end(window) < until ||
                             (source.png && source.chunk_left > 0 && window.size < WINDOW_SIZE))) {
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
        // A PNG's chunk in hand is read to its end, whose CRC then judges it.
        const std::size_t room = WINDOW_SIZE - window.size;
        const std::size_t want =
            source.png && window_end(window) >= until && source.chunk_left > 0
                ? static_cast<std::size_t>(std::min<std::uint64_t>(source.chunk_left, room))
                : std::min(worker::BUFFER_SIZE, room);
        std::size_t count = 0;
        window.error =
            container::read_coded(*window.source, window.bytes + window.size, want, count);
        if (window.error != 0) return false;
        window.size += count;
        if (count == 0) window.ended = true;
    }
    return true;
}

}  // namespace recover
