// The one escape of chosen bytes that the kit's lines use.
#include "files/escaped_text.h"

namespace files {

std::size_t escaped_text(std::span<const std::uint8_t> text, EscapeForm form, std::span<char> out) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    // An empty out gets nothing written, not even the closing zero, and 0 comes back.
    if (out.empty()) return 0;
    std::size_t used = 0;
    for (const std::uint8_t c : text) {
        const bool kept =
            c != '%' && c != 0x7F && (form == EscapeForm::field ? c > ' ' && c < 0x7F : c >= ' ');
        const std::size_t size = kept ? 1 : 3;
        // The >= keeps one place for the closing zero, and an escape that does not fit whole ends
        // the text there: with out of 4 and text "a%", 'a' takes one place, then 1 + 3 >= 4 stops,
        // leaving "a".
        if (used + size >= out.size()) break;
        if (kept) {
            out[used++] = static_cast<char>(c);
        } else {
            out[used++] = '%';
            // High half of the byte first, then the low: a newline (0x0A) becomes "%0A".
            out[used++] = DIGITS[c >> 4];
            out[used++] = DIGITS[c & 15];
        }
    }
    out[used] = '\0';
    return used;
}

}  // namespace files
