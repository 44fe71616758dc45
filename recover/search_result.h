// What a repair search found: the guesses that the container's record certifies, for the plan
// that chose the search to act on; and a guess made in the window, where a search tries it.
#pragma once

#include <cstdint>
#include <span>

#include "container/coded_source.h"
#include "recover/input_window.h"

namespace recover {

// A guess: the coded byte at a coded offset changed from one value to another.
struct CodedChange {
    std::uint64_t at;  // coded offset
    std::uint8_t from;
    std::uint8_t to;
};

struct SearchResult {
    // False where the search found nothing to search: the weighed search's stream did not
    // decode whole in the window without a fault, its record was not read, or it or its output
    // is larger than the search holds.
    bool searched;
    std::uint32_t accepted;  // guesses that the record certifies
    CodedChange first;       // the first of them
    std::uint64_t guesses;
    std::uint64_t decoded_whole;  // the nearby search's guesses that passed the failing place
    std::uint64_t decoded_bytes;  // the output they made, decoded whole
    int error;                    // the error number of a failed read, else 0
};

// Makes change in the coded bytes the window holds, where it holds the changed byte.
inline void change_in_window(InputWindow& window, const container::ByteChange& change) {
    container::apply_change(change, std::span(window.bytes, window.size), window.start);
}

}  // namespace recover
