// The code-length symbols of a dynamic block's description, checked or chosen.
#include "assemble/length_coding.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace assemble {

namespace {

using deflate::LONG_ZERO_RUN;
using deflate::repeat_extra_bits;
using deflate::repeat_longest_run;
using deflate::REPEAT_PREVIOUS;
using deflate::repeat_shortest_run;
using deflate::SHORT_ZERO_RUN;

// Whether symbol may stand at position of sequence for run lengths: a length, or a run of the
// same length (the one before for 16, zeros for 17 and 18) within the symbol's range.
bool fits(std::span<const std::uint8_t> sequence, std::size_t position, unsigned symbol,
          unsigned run) {
    if (position + run > sequence.size()) return false;
    if (symbol < REPEAT_PREVIOUS) return run == 1 && sequence[position] == symbol;
    if (run < repeat_shortest_run(symbol) || run > repeat_longest_run(symbol)) return false;
    if (symbol == REPEAT_PREVIOUS && position == 0) return false;
    const unsigned repeated = symbol == REPEAT_PREVIOUS ? sequence[position - 1] : 0;
    for (std::size_t k = 0; k < run; ++k)
        if (sequence[position + k] != repeated) return false;
    return true;
}

}  // namespace

bool codes_sequence(std::span<const LengthSymbol> given, std::span<const std::uint8_t> sequence,
                    const std::uint8_t* code_length_lengths) {
    std::size_t position = 0;
    for (const LengthSymbol& item : given) {
        if (code_length_lengths[item.symbol] == 0 ||
            !fits(sequence, position, item.symbol, item.run))
            return false;
        position += item.run;
    }
    return position == sequence.size();
}

bool fewest_bits_coding(std::span<const std::uint8_t> sequence,
                        const std::uint8_t* code_length_lengths, LengthCoding& coding) {
    // bits[i]: the fewest bits that make the first i lengths; step[i]: the last symbol then.
    constexpr std::uint32_t UNREACHED = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t bits[MOST_SEQUENCE_LENGTHS + 1];
    LengthSymbol step[MOST_SEQUENCE_LENGTHS + 1];
    const std::size_t n = sequence.size();
    for (std::size_t i = 0; i <= n; ++i)
        bits[i] = UNREACHED;
    bits[0] = 0;
    // same[i]: how many lengths from i on equal sequence[i], so that each run is tried once.
    std::uint32_t same[MOST_SEQUENCE_LENGTHS + 1];
    same[n] = 0;
    for (std::size_t i = n; i-- > 0;)
        same[i] = i + 1 < n && sequence[i + 1] == sequence[i] ? same[i + 1] + 1 : 1;
    const auto reach = [&](std::size_t from, unsigned symbol, unsigned run) {
        const std::uint32_t cost =
            bits[from] + code_length_lengths[symbol] + repeat_extra_bits(symbol);
        if (cost < bits[from + run]) {
            bits[from + run] = cost;
            step[from + run] = {static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(run)};
        }
    };
    coding.stuck_at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (bits[i] == UNREACHED) continue;
        coding.stuck_at = static_cast<std::uint32_t>(i);
        if (code_length_lengths[sequence[i]] != 0) reach(i, sequence[i], 1);
        for (const unsigned symbol : {REPEAT_PREVIOUS, SHORT_ZERO_RUN, LONG_ZERO_RUN}) {
            const bool repeats = symbol == REPEAT_PREVIOUS ? i > 0 && sequence[i] == sequence[i - 1]
                                                           : sequence[i] == 0;
            if (code_length_lengths[symbol] == 0 || !repeats) continue;
            const unsigned longest = std::min(repeat_longest_run(symbol), same[i]);
            for (unsigned run = repeat_shortest_run(symbol); run <= longest; ++run)
                reach(i, symbol, run);
        }
    }
    if (bits[n] == UNREACHED) return false;
    // The steps walked back from the end, then put in order.
    std::uint32_t count = 0;
    for (std::size_t i = n; i > 0; i -= step[i].run)
        coding.symbols[count++] = step[i];
    for (std::uint32_t k = 0; k < count / 2; ++k) {
        const LengthSymbol first = coding.symbols[k];
        coding.symbols[k] = coding.symbols[count - 1 - k];
        coding.symbols[count - 1 - k] = first;
    }
    coding.count = count;
    return true;
}

}  // namespace assemble
