// The code lengths of a dynamic block after its code-length code, read by a table of that
// code which the caller's scratch keeps for the next block with the same code.
#include "blockstart/dynamic_check.h"

#include <algorithm>

#include "deflate/canonical_code.h"

namespace blockstart {

namespace {

using deflate::CODE_LENGTH_ORDER;
using deflate::CODE_LENGTH_SYMBOLS;
using deflate::END_OF_BLOCK;
using deflate::MAX_CODE_LENGTH;
using deflate::REPEAT_PREVIOUS;

constexpr std::array<std::uint8_t, 128> REVERSED_7 = make_reversed<7>();

constexpr LengthStep step_of_symbol(unsigned symbol, unsigned code_bits) {
    const auto bits = static_cast<std::uint8_t>(code_bits);
    const auto plus = [bits](unsigned extra) { return static_cast<std::uint8_t>(bits + extra); };
    if (symbol < REPEAT_PREVIOUS) return {bits, bits, 0, 1, static_cast<std::uint8_t>(symbol)};
    const unsigned extra = deflate::repeat_extra_bits(symbol);
    return {bits, plus(extra), static_cast<std::uint8_t>((1u << extra) - 1),
            static_cast<std::uint8_t>(deflate::repeat_shortest_run(symbol)),
            static_cast<std::uint8_t>(symbol == REPEAT_PREVIOUS ? REPEAT_PREVIOUS : 0)};
}

// From the lengths of the 19 symbols, which fill the code space exactly.
void build_code_length_table(const std::uint8_t* lengths, CodeLengthTable& table) {
    constexpr unsigned LONGEST = deflate::MAX_CODE_LENGTH_CODE_LENGTH;
    unsigned longest = 0;
    for (unsigned s = 0; s < CODE_LENGTH_SYMBOLS; ++s)
        longest = std::max<unsigned>(longest, lengths[s]);
    std::uint16_t codes[CODE_LENGTH_SYMBOLS];
    deflate::canonical_codes(lengths, CODE_LENGTH_SYMBOLS, codes);
    const unsigned size = 1u << longest;
    table.mask = size - 1;
    for (unsigned s = 0; s < CODE_LENGTH_SYMBOLS; ++s) {
        const unsigned length = lengths[s];
        if (length == 0) continue;
        const LengthStep step = step_of_symbol(s, length);
        const unsigned first = REVERSED_7[codes[s] << (LONGEST - length)];
        for (unsigned bits = first; bits < size; bits += 1u << length)
            table.steps[bits] = step;
    }
}

// The literal/length or distance lengths read so far, as the code space they take in units
// of codes of the longest length, 15 bits, and how many codes they give.
struct LengthTally {
    std::uint32_t space;
    std::uint32_t codes;
};

// The code space of a code of each length, as the decoder counts it; none for length 0.
constexpr std::array<std::uint32_t, MAX_CODE_LENGTH + 1> make_length_space() {
    std::array<std::uint32_t, MAX_CODE_LENGTH + 1> space{};
    for (unsigned length = 0; length <= MAX_CODE_LENGTH; ++length)
        space[length] = deflate::code_space(length, MAX_CODE_LENGTH);
    return space;
}

constexpr std::array<std::uint32_t, MAX_CODE_LENGTH + 1> LENGTH_SPACE = make_length_space();

// count more lengths of value; fewer, when count wraps below zero.
void tally(LengthTally& tally, unsigned value, unsigned count) {
    tally.space += count * LENGTH_SPACE[value];
    tally.codes += value != 0 ? count : 0;
}

// What read_dynamic_header takes for a literal/length or distance code.
bool acceptable(const LengthTally& tally) {
    return deflate::lengths_acceptable(tally.space, tally.codes);
}

// The runs of lengths that the code-length code gives, from bits held in a register and
// topped up to 56 or more before each run, whose code and extra bits take at most 7 + 7.
struct LengthRuns {
    const CodeLengthTable& table;
    const std::uint8_t* in;  // past the bytes held
    const std::uint8_t* end;
    std::uint64_t held;
    unsigned count;
    unsigned previous;  // the last length, which symbol 16 repeats
};

// The next run, or false where the bytes end.
bool next_run(LengthRuns& runs, unsigned& run, unsigned& value) {
    if (runs.end - runs.in < 8) return false;
    std::uint64_t word;
    std::memcpy(&word, runs.in, sizeof word);
    runs.held |= word << runs.count;
    runs.in += (63 - runs.count) / 8;
    runs.count |= 56;
    const LengthStep step = runs.table.steps[runs.held & runs.table.mask];
    run = step.run_base + static_cast<unsigned>((runs.held >> step.code_bits) & step.extra_mask);
    runs.held >>= step.used;
    runs.count -= step.used;
    value = step.value == REPEAT_PREVIOUS ? runs.previous : step.value;
    runs.previous = value;
    return true;
}

// The code lengths of a dynamic block after its code-length code, as read_dynamic_header
// reads and judges them, counted rather than kept; lengths that leave 256 without a code are
// rejected as soon as they do. The block's data are not looked at. Noise takes any branch
// in here as often as not, so the loops have one, rarely taken, besides their own.
BlockLook dynamic_lengths(const MemoryBits& bits, unsigned nlen, unsigned ndist,
                          const CodeLengthTable& table) {
    if (!has_word(bits)) return BlockLook::undecided;
    // The first bits held end at a byte's end: 48 and those left in the first byte.
    const unsigned count = 48 + (8 - bits.position % 8) % 8;
    LengthRuns runs{table,
                    bits.bytes + (bits.position + count) / 8,
                    bits.bytes + bits.size,
                    peek(bits) & ((std::uint64_t{1} << count) - 1),
                    count,
                    0};
    if (table.steps[runs.held & table.mask].value == REPEAT_PREVIOUS) return BlockLook::fault;
    LengthTally litlen{0, 0};
    LengthTally distance{0, 0};
    unsigned index = 0;
    unsigned run = 0;
    unsigned value = 0;
    while (index < nlen) {
        // Over-subscribed lengths stay so: every run before lies within these lengths.
        if (litlen.space > deflate::FULL_CODE_SPACE) return BlockLook::fault;
        if (!next_run(runs, run, value)) return BlockLook::undecided;
        // The run covers 256 (index <= 256 < index + run) and gives it no code.
        if (END_OF_BLOCK - index < run && value == 0) return BlockLook::fault;
        tally(litlen, value, run);
        index += run;
    }
    // The last run may cross into the distance lengths.
    tally(litlen, value, nlen - index);
    tally(distance, value, index - nlen);
    const unsigned total = nlen + ndist;
    while (index < total) {
        if (!next_run(runs, run, value)) return BlockLook::undecided;
        tally(distance, value, run);
        index += run;
    }
    // A last run past the end is a fault; over-subscribed lengths are neither complete nor a
    // single code.
    const bool sound = index == total && acceptable(litlen) && acceptable(distance);
    return sound ? BlockLook::undecided : BlockLook::fault;
}

}  // namespace

// The code lengths after a code-length code whose 3-bit lengths, ncode of them, are in word.
[[gnu::noinline]] BlockLook code_lengths(LookScratch& scratch, const MemoryBits& bits,
                                         unsigned nlen, unsigned ndist, std::uint64_t word,
                                         unsigned ncode) {
    // word, of a complete code, is not 0.
    LookScratch::CachedTable& cached =
        scratch.cached_tables[(word * 0x9E3779B97F4A7C15) >> (64 - LookScratch::CACHED_TABLE_BITS)];
    if (cached.key != word) {
        std::uint8_t lengths[CODE_LENGTH_SYMBOLS] = {};
        cached.usable = false;
        for (unsigned i = 0; i < ncode; ++i) {
            const unsigned symbol = CODE_LENGTH_ORDER[i];
            const auto length = static_cast<std::uint8_t>((word >> (3 * i)) & 7);
            lengths[symbol] = length;
            if (symbol != 0 && symbol < REPEAT_PREVIOUS && length != 0) cached.usable = true;
        }
        build_code_length_table(lengths, cached.table);
        cached.key = word;
    }
    // Without a code for any length from 1 to 15, every length is 0 and 256 has no code.
    if (!cached.usable) return BlockLook::fault;
    return dynamic_lengths(bits, nlen, ndist, cached.table);
}

}  // namespace blockstart
