// The statistics line's one format.
#include "deflate/statistics_line.h"

namespace deflate {

// Each count is cast to int and printed right-aligned in at least five columns; the length
// returned is snprintf's count of characters, without the closing zero.
std::size_t statistics_line_text(char (&text)[STATISTICS_LINE_SIZE], const BlockSizes& sizes) {
    const int length =
        std::snprintf(text, sizeof text, "type=%i h.size=%5i c.size=%5i d.size=%5i\n",
                      static_cast<int>(sizes.type), static_cast<int>(sizes.header_bytes),
                      static_cast<int>(sizes.data_bytes), static_cast<int>(sizes.decoded_bytes));
    return static_cast<std::size_t>(length);
}

void print_statistics_line(std::FILE* lines, const BlockSizes& sizes) {
    // A null stream gets nothing, and the line is not even formatted.
    if (lines == nullptr) return;
    char text[STATISTICS_LINE_SIZE];
    // Writes exactly the formatted length, so the closing zero never reaches the stream.
    std::fwrite(text, 1, statistics_line_text(text, sizes), lines);
}

}  // namespace deflate
