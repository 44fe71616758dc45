// The first blocks read straight from memory, rejecting only what the block loop,
// read_dynamic_header, decode_huffman_block and the stored block copy of the decoder, strict,
// reject there. Whatever this cannot settle with the bytes it has is left to the decoder.
#include "blockstart/block_start_check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "deflate/alphabet.h"
#include "worker/stream_context.h"

namespace blockstart {

namespace {

using deflate::CODE_LENGTH_ORDER;
using deflate::CODE_LENGTH_SYMBOLS;
using deflate::DISTANCE_BASE;
using deflate::DISTANCE_EXTRA;
using deflate::END_OF_BLOCK;
using deflate::FIRST_LENGTH_SYMBOL;
using deflate::LENGTH_BASE;
using deflate::LENGTH_EXTRA;
using deflate::LENGTH_SYMBOLS;
using deflate::MAX_CODE_LENGTH;
using deflate::REPEAT_PREVIOUS;
using deflate::DISTANCE_SYMBOLS;
using deflate::LITLEN_SYMBOLS;

// How many blocks, and items of fixed-code blocks, are looked at. Bytes that cannot start a
// stream fail within a few blocks; a real stream's are left to the decoder. Text decodes as
// fixed-code items for thousands of them before its fault, which the look finds at a tenth of
// a trial decode's cost.
constexpr unsigned BLOCKS_CHECKED = 16;
constexpr unsigned FIXED_ITEMS_CHECKED = 16384;

// Bits from memory, first bit lowest, as the decoder's bit reader takes them.
struct MemoryBits {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t position;  // in bits
};

static_assert(std::endian::native == std::endian::little, "the word load puts the first byte lowest");

// Whether the next 57 bits or more can be loaded; when not, the check gives up.
bool has_word(const MemoryBits& bits) { return bits.position / 8 + 8 <= bits.size; }

std::uint64_t peek(const MemoryBits& bits) {
    std::uint64_t word;
    std::memcpy(&word, bits.bytes + bits.position / 8, sizeof word);
    return word >> (bits.position % 8);
}

std::uint32_t take(MemoryBits& bits, unsigned n) {
    const auto value = static_cast<std::uint32_t>(peek(bits) & ((std::uint64_t{1} << n) - 1));
    bits.position += n;
    return value;
}

constexpr unsigned reversed(unsigned value, unsigned width) {
    unsigned result = 0;
    for (unsigned i = 0; i < width; ++i)
        result |= ((value >> i) & 1) << (width - 1 - i);
    return result;
}

// A symbol by the bits that start its code as read, first bit lowest, and its code length.
struct TableEntry {
    std::uint16_t symbol;
    std::uint16_t length;
};

// The fixed literal/length code by its next 9 bits, the longest code it has: the canonical
// codes of deflate::FIXED_LITLEN_LENGTHS, each at every entry whose first bits are its code.
constexpr unsigned FIXED_LITLEN_BITS = 9;

constexpr std::array<TableEntry, 1u << FIXED_LITLEN_BITS> make_fixed_litlen() {
    unsigned count[MAX_CODE_LENGTH + 1] = {};
    for (const std::uint8_t length : deflate::FIXED_LITLEN_LENGTHS)
        count[length] += 1;
    unsigned next[MAX_CODE_LENGTH + 1] = {};
    for (unsigned length = 1, code = 0; length <= MAX_CODE_LENGTH; ++length) {
        code = (code + count[length - 1]) << 1;
        next[length] = code;
    }
    std::array<TableEntry, 1u << FIXED_LITLEN_BITS> table{};
    for (unsigned s = 0; s < deflate::FIXED_LITLEN_SYMBOLS; ++s) {
        const unsigned length = deflate::FIXED_LITLEN_LENGTHS[s];
        const TableEntry entry{static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(length)};
        for (unsigned bits = reversed(next[length]++, length); bits < table.size(); bits += 1u << length)
            table[bits] = entry;
    }
    return table;
}

constexpr std::array<TableEntry, 1u << FIXED_LITLEN_BITS> FIXED_LITLEN = make_fixed_litlen();

// The fixed literal/length code by its next 9 bits, for a run of literals: a literal's code
// length plus LITERAL_RUN_COUNTED, 0 for any other symbol.
constexpr unsigned LITERAL_RUN_COUNTED = 64;

constexpr std::array<std::uint8_t, 1u << FIXED_LITLEN_BITS> make_fixed_literal_step() {
    std::array<std::uint8_t, 1u << FIXED_LITLEN_BITS> table{};
    for (unsigned bits = 0; bits < table.size(); ++bits) {
        const TableEntry entry = FIXED_LITLEN[bits];
        if (entry.symbol < END_OF_BLOCK) table[bits] = static_cast<std::uint8_t>(entry.length + LITERAL_RUN_COUNTED);
    }
    return table;
}

constexpr std::array<std::uint8_t, 1u << FIXED_LITLEN_BITS> FIXED_LITERAL_STEP = make_fixed_literal_step();

// The values of width bits with their bits in reverse order.
template <unsigned width>
constexpr std::array<std::uint8_t, 1u << width> make_reversed() {
    std::array<std::uint8_t, 1u << width> table{};
    for (unsigned value = 0; value < table.size(); ++value)
        table[value] = static_cast<std::uint8_t>(reversed(value, width));
    return table;
}

// The fixed distance code's symbols by their 5 bits: codes of one length are the symbols'
// values in canonical order.
constexpr std::array<std::uint8_t, 1u << deflate::FIXED_DISTANCE_LENGTH> FIXED_DISTANCE =
    make_reversed<deflate::FIXED_DISTANCE_LENGTH>();

// How a block's look ended: at a fault, at its end, or where the check gives up.
enum class BlockLook { fault, ended, undecided };

BlockLook stored_block(MemoryBits& bits, std::uint32_t& decoded) {
    // LEN and NLEN start at the next byte.
    bits.position = (bits.position + 7) / 8 * 8;
    if (!has_word(bits)) return BlockLook::undecided;
    const std::uint8_t* const at = bits.bytes + bits.position / 8;
    const unsigned length = at[0] | unsigned{at[1]} << 8;
    if ((length ^ (at[2] | unsigned{at[3]} << 8)) != 0xFFFF) return BlockLook::fault;
    bits.position += 8 * (4 + std::size_t{length});
    decoded += length;
    return BlockLook::ended;
}

// One item of a fixed-code block: the bits it takes, and the bytes it makes and the distance
// they are copied from, 0 for a literal. A literal/length symbol 286 or 287 or a distance
// symbol 30 or 31, at which decode_huffman_block faults, is a fault; the end-of-block code
// an end.
struct FixedItem {
    BlockLook look;  // undecided for a literal or a match
    unsigned bits;
    std::uint32_t length;
    std::uint32_t distance;
};

// The item whose bits start word: one item takes at most 8 + 5 + 5 + 13 bits.
[[gnu::always_inline]] inline FixedItem fixed_item(std::uint64_t word) {
    const TableEntry entry = FIXED_LITLEN[word & 511];
    if (entry.symbol < END_OF_BLOCK) return {BlockLook::undecided, entry.length, 1, 0};
    if (entry.symbol == END_OF_BLOCK) return {BlockLook::ended, entry.length, 0, 0};
    const unsigned i = entry.symbol - FIRST_LENGTH_SYMBOL;
    if (i >= LENGTH_SYMBOLS) return {BlockLook::fault, 0, 0, 0};
    word >>= entry.length;
    const unsigned length_extra = LENGTH_EXTRA[i];
    const std::uint32_t length = LENGTH_BASE[i] + static_cast<std::uint32_t>(word & ((1u << length_extra) - 1));
    word >>= length_extra;
    const unsigned d = FIXED_DISTANCE[word & 31];
    if (d >= DISTANCE_SYMBOLS) return {BlockLook::fault, 0, 0, 0};
    word >>= 5;
    const unsigned distance_extra = DISTANCE_EXTRA[d];
    const std::uint32_t distance =
        DISTANCE_BASE[d] + static_cast<std::uint32_t>(word & ((1u << distance_extra) - 1));
    return {BlockLook::undecided, entry.length + length_extra + 5 + distance_extra, length, distance};
}

// A look's walk with a memo: the file's bit of the look's first byte, whether the block in
// hand is the final one, and the places its walk passed, the first MOST of them. What
// follows a block's end depends on its header too, which walks in step need not share: a
// place is kept with its block's final bit.
struct MemoWalk {
    static constexpr std::size_t MOST = 256;
    FaultMemo* memo;
    std::uint64_t first_bit;
    std::uint64_t final;  // 1 in the final block, else 0
    std::array<FaultMemo::Place, MOST> passed;
    std::size_t passed_count;
};

FaultMemo::Place& memo_place(FaultMemo& memo, std::uint64_t bit) {
    return memo.places[(bit * 0x9E3779B97F4A7C15) >> (64 - 12)];
}
static_assert(FaultMemo::PLACES == 1u << 12);

// The bits of the file between the places a walk with a memo keeps: it keeps the first item
// boundary at or after each multiple, which walks in step with each other share.
constexpr std::uint64_t MEMO_STRIDE = 64;

// Where, from bits.bytes, the walk next keeps a place: the first multiple of MEMO_STRIDE in the
// file after position.
std::size_t next_memo_place(const MemoWalk& walk, std::size_t position) {
    return static_cast<std::size_t>(((walk.first_bit + position) / MEMO_STRIDE + 1) * MEMO_STRIDE - walk.first_bit);
}

// What a walk from a byte's bit 3 tells of the walks from the bytes after it: it takes its
// first literals, eight_bit_prefix of them, one a byte, so the walk from each of those bytes
// takes its items from there on, with as many bytes fewer decoded. Each match of the walk
// had slack bytes decoded more than its distance needs, the least of them min_slack.
struct WalkShape {
    std::uint32_t eight_bit_prefix;
    bool in_prefix;
    std::int64_t min_slack;
};

// Literals, back-references and end-of-block codes of a fixed-code block, as
// decode_huffman_block takes them: a fault at a faulty item, or at a distance beyond the
// bytes decoded so far. With a memo, also where the memo shows that the walk faults; with a
// shape, the walk's shape.
template <bool with_memo, bool shaped = false>
[[gnu::always_inline]] inline BlockLook fixed_block(MemoryBits& bits, std::uint32_t& decoded, unsigned& items_left,
                                                   MemoWalk* walk, WalkShape* shape = nullptr) {
    // In locals, which the compiler keeps in registers: the scan runs this loop at a fifth of
    // the positions of a file.
    std::size_t position = bits.position;
    std::uint32_t out = decoded;
    unsigned left = items_left;
    const auto settle = [&](BlockLook look) {
        bits.position = position;
        decoded = out;
        items_left = left;
        return look;
    };
    std::size_t memo_place_at = with_memo ? next_memo_place(*walk, position) : 0;
    // has_word, as one comparison of the bit position.
    const std::size_t word_ends = bits.size >= 8 ? 8 * (bits.size - 7) : 0;
    while (left > 0 && position < word_ends) {
        std::uint64_t word;
        std::memcpy(&word, bits.bytes + position / 8, sizeof word);
        word >>= position % 8;
        const TableEntry entry = FIXED_LITLEN[word & 511];
        if (entry.symbol < END_OF_BLOCK) {
            // Most items are literals: a run of them, as many of six as the word holds in a
            // row, without a branch on each. The low bits of taken add up their bits, and
            // LITERAL_RUN_COUNTED more for each; a code that is no literal adds nothing, so the
            // steps after it look at it again. With a memo the run ends at the first boundary
            // at or past its next place.
            unsigned taken = 0;
#pragma GCC unroll 6
            for (unsigned step = 0; step < 6; ++step) {
                unsigned literal = FIXED_LITERAL_STEP[(word >> (taken % LITERAL_RUN_COUNTED)) & 511];
                if constexpr (with_memo) literal &= -static_cast<unsigned>(position + taken % LITERAL_RUN_COUNTED < memo_place_at);
                taken += literal;
            }
            const unsigned run = taken / LITERAL_RUN_COUNTED;
            if constexpr (shaped) {
                shape->in_prefix &= taken % LITERAL_RUN_COUNTED == 8 * run;
                shape->eight_bit_prefix += shape->in_prefix ? run : 0;
            }
            position += taken % LITERAL_RUN_COUNTED;
            out += run;
            left -= std::min(run, left);
        } else {
            const FixedItem item = fixed_item(word);
            if constexpr (shaped) {
                shape->in_prefix = false;
                shape->min_slack = std::min(shape->min_slack, std::int64_t{out} - item.distance);
            }
            position += item.bits;
            left -= 1;
            if (item.look == BlockLook::ended) return settle(BlockLook::ended);
            if (item.look == BlockLook::fault || item.distance > out) return settle(BlockLook::fault);
            out += item.length;
        }
        if constexpr (with_memo) {
            if (position >= memo_place_at) {
                const std::uint64_t bit = 2 * (walk->first_bit + position) + walk->final + 1;
                const FaultMemo::Place& place = memo_place(*walk->memo, bit);
                if (place.bit == bit && place.scan == walk->memo->scan && out <= place.decoded)
                    return settle(BlockLook::fault);
                if (walk->passed_count < MemoWalk::MOST)
                    walk->passed[walk->passed_count++] = {bit, out, walk->memo->scan};
                memo_place_at = next_memo_place(*walk, position);
            }
        }
    }
    return settle(BlockLook::undecided);
}

// The code space that four 3-bit lengths of the code-length code take, in units of 7-bit
// codes: a quarter of a dynamic block's header in noise is weighed so, four at a time.
constexpr unsigned QUAD_BITS = 12;

constexpr std::array<std::uint16_t, 1u << QUAD_BITS> make_code_length_quad_space() {
    std::array<std::uint16_t, 1u << QUAD_BITS> table{};
    for (unsigned quad = 0; quad < table.size(); ++quad) {
        unsigned space = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned length = (quad >> (3 * k)) & 7;
            space += length != 0 ? 128u >> length : 0;
        }
        table[quad] = static_cast<std::uint16_t>(space);
    }
    return table;
}

constexpr std::array<std::uint16_t, 1u << QUAD_BITS> CODE_LENGTH_QUAD_SPACE = make_code_length_quad_space();

// The code space of the 3-bit lengths in word, the others 0.
unsigned code_length_space(std::uint64_t word) {
    unsigned filled = 0;
#pragma GCC unroll 5
    for (unsigned i = 0; i < (CODE_LENGTH_SYMBOLS + 3) / 4; ++i)
        filled += CODE_LENGTH_QUAD_SPACE[(word >> (QUAD_BITS * i)) & ((1u << QUAD_BITS) - 1)];
    return filled;
}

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
    unsigned count[LONGEST + 1] = {};
    unsigned longest = 0;
    for (unsigned s = 0; s < CODE_LENGTH_SYMBOLS; ++s) {
        count[lengths[s]] += 1;
        longest = std::max<unsigned>(longest, lengths[s]);
    }
    count[0] = 0;
    unsigned next[LONGEST + 1] = {};
    for (unsigned length = 1, code = 0; length <= LONGEST; ++length) {
        code = (code + count[length - 1]) << 1;
        next[length] = code;
    }
    const unsigned size = 1u << longest;
    table.mask = size - 1;
    for (unsigned s = 0; s < CODE_LENGTH_SYMBOLS; ++s) {
        const unsigned length = lengths[s];
        if (length == 0) continue;
        const LengthStep step = step_of_symbol(s, length);
        const unsigned first = REVERSED_7[next[length]++ << (LONGEST - length)];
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

constexpr std::uint32_t FULL_SPACE = 1u << MAX_CODE_LENGTH;

// The code space of a code of each length; none for length 0.
constexpr std::array<std::uint32_t, 16> make_length_space() {
    std::array<std::uint32_t, 16> space{};
    for (unsigned length = 1; length <= MAX_CODE_LENGTH; ++length)
        space[length] = FULL_SPACE >> length;
    return space;
}

constexpr std::array<std::uint32_t, 16> LENGTH_SPACE = make_length_space();

// count more lengths of value; fewer, when count wraps below zero.
void tally(LengthTally& tally, unsigned value, unsigned count) {
    tally.space += count * LENGTH_SPACE[value];
    tally.codes += value != 0 ? count : 0;
}

// What read_dynamic_header takes for a literal/length or distance code: complete, empty, or
// a single code.
bool acceptable(const LengthTally& tally) {
    return tally.space == FULL_SPACE || tally.codes <= 1;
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
    LengthRuns runs{table, bits.bytes + (bits.position + count) / 8, bits.bytes + bits.size,
                    peek(bits) & ((std::uint64_t{1} << count) - 1), count, 0};
    if (table.steps[runs.held & table.mask].value == REPEAT_PREVIOUS) return BlockLook::fault;
    LengthTally litlen{0, 0};
    LengthTally distance{0, 0};
    unsigned index = 0;
    unsigned run = 0;
    unsigned value = 0;
    while (index < nlen) {
        // Over-subscribed lengths stay so: every run before lies within these lengths.
        if (litlen.space > FULL_SPACE) return BlockLook::fault;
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

// The code lengths after a code-length code whose 3-bit lengths, ncode of them, are in word.
[[gnu::noinline]] BlockLook code_lengths(LookScratch& scratch, const MemoryBits& bits, unsigned nlen,
                                         unsigned ndist, std::uint64_t word, unsigned ncode) {
    // word, of a complete code, is not 0.
    LookScratch::CachedTable& cached = scratch.cached_tables[(word * 0x9E3779B97F4A7C15) >> (64 - LookScratch::CACHED_TABLE_BITS)];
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

BlockLook dynamic_block(LookScratch& scratch, MemoryBits& bits) {
    // The counts, 14 bits, from one word: the block header before them came from the last.
    if (!has_word(bits)) return BlockLook::undecided;
    const std::uint64_t counts = peek(bits);
    bits.position += 14;
    const unsigned nlen = static_cast<unsigned>(counts & 31) + deflate::FEWEST_LITLEN_CODES;
    const unsigned ndist = static_cast<unsigned>((counts >> 5) & 31) + deflate::FEWEST_DISTANCE_CODES;
    const unsigned ncode = static_cast<unsigned>((counts >> 10) & 15) + deflate::FEWEST_CODE_LENGTH_CODES;
    if (nlen > LITLEN_SYMBOLS || ndist > DISTANCE_SYMBOLS) return BlockLook::fault;
    // The 3-bit lengths of the code-length code, all in one word. read_dynamic_header takes
    // them only when they fill the code space exactly, or when there are no codes at all, and
    // then fails at the first length it decodes: in units of codes of the longest length, 7
    // bits, they must add up to all 128. Four lengths are weighed at a time.
    if (!has_word(bits)) return BlockLook::undecided;
    const std::uint64_t word = peek(bits) & ((std::uint64_t{1} << (3 * ncode)) - 1);
    bits.position += 3 * ncode;
    const unsigned filled = code_length_space(word);
    if (filled != 128) return BlockLook::fault;
    return code_lengths(scratch, bits, nlen, ndist, word, ncode);
}

// How far a fixed-code block may cost more than a stored block of the same bytes: the
// rounding of an encoder that weighs the two in whole bytes.
constexpr std::size_t FIXED_BITS_SLACK = 16;
// A literal passes over a repeat when the bytes from it on repeat at least this many bytes of
// an earlier place, the next item is a literal too, and the bytes from that one repeat no
// longer: no lazy encoder put it there for a longer match. A match passes over one at least
// twice its length and PASSED_LONGER bytes longer. Encoders whose search gives up early, or
// that weigh each item's code, do so a few times in a block; text and machine code that
// decode as fixed-code items repeat their own strings as literals, or as short matches in
// step with their lines, over and over.
constexpr std::uint32_t PASSED_REPEAT = 4;
constexpr std::uint32_t PASSED_LONGER = 8;
// At most this many items of a block pass over a repeat, and one more for each
// PASSED_PER_ITEMS items.
constexpr std::uint32_t PASSED_MOST = 8;
constexpr std::uint32_t PASSED_PER_ITEMS = 32;
// Earlier places tried for each repeat, the most recent first.
constexpr unsigned REPEAT_TRIES = 32;

// The places of the four bytes at each position before inserted.
struct RepeatFinder {
    LookScratch& scratch;
    std::span<const std::uint8_t> decoded;
    std::uint32_t inserted;
};

unsigned occurrence_hash(const std::uint8_t* bytes) {
    std::uint32_t four;
    std::memcpy(&four, bytes, sizeof four);
    return (four * 0x9E3779B1u) >> (32 - LookScratch::OCCURRENCE_BITS);
}

// The longest repeat, up to the longest match, of the bytes from at on, among the last
// REPEAT_TRIES earlier places of its first four within reach of a distance; 0 for none of
// PASSED_REPEAT bytes, and beyond the decoded bytes held.
std::uint32_t repeat_length(RepeatFinder& finder, std::uint32_t at) {
    const std::span<const std::uint8_t> decoded = finder.decoded;
    if (std::size_t{at} + PASSED_REPEAT > decoded.size()) return 0;
    auto& occurrences = finder.scratch.occurrences;
    auto& previous_occurrence = finder.scratch.previous_occurrence;
    for (; finder.inserted < at; ++finder.inserted) {
        std::uint32_t& last = occurrences[occurrence_hash(&decoded[finder.inserted])];
        previous_occurrence[finder.inserted] = last;
        last = finder.inserted + 1;
    }
    const std::size_t most = std::min<std::size_t>(deflate::MATCH_LENGTH_MAX, decoded.size() - at);
    std::uint32_t longest = 0;
    std::uint32_t place = occurrences[occurrence_hash(&decoded[at])];
    for (unsigned tries = 0; tries < REPEAT_TRIES && place != 0 && at - (place - 1) <= deflate::LARGEST_DISTANCE;
         ++tries, place = previous_occurrence[place - 1]) {
        std::uint32_t length = 0;
        while (length < most && decoded[place - 1 + length] == decoded[at + length]) ++length;
        longest = std::max(longest, length);
    }
    return longest >= PASSED_REPEAT ? longest : 0;
}

// Whether a fixed-code block, its header read, is one an encoder writes: no dearer than the
// stored block of its bytes (3 header bits, the padding and LEN, NLEN: the padding is taken
// at its most); no literal after a match shorter than the longest that equals the byte after
// its copy, or a longer match would have been coded; few items that pass over a repeat. out
// counts the bytes decoded before the block. Undecided where the bytes end.
BlockLook plausible_fixed_block(MemoryBits& bits, std::uint32_t& out, RepeatFinder& finder) {
    const std::span<const std::uint8_t> decoded = finder.decoded;
    const std::size_t start = bits.position - 3;
    const std::uint32_t block_start = out;
    // The end and distance of the match before the item in hand; distance 0 for none.
    std::uint32_t match_end = 0;
    std::uint32_t match_distance = 0;
    // The repeat from the literal before the item in hand, 0 after a match; and the counts.
    std::uint32_t repeat_before = 0;
    std::uint32_t items = 0;
    std::uint32_t passed_over = 0;
    while (has_word(bits)) {
        std::uint64_t word = peek(bits);
        const TableEntry entry = FIXED_LITLEN[word & 511];
        word >>= entry.length;
        bits.position += entry.length;
        if (entry.symbol == END_OF_BLOCK) {
            const std::size_t stored_bits = 3 + 7 + 32 + 8 * std::size_t{out - block_start};
            const bool cheap = bits.position - start <= stored_bits + FIXED_BITS_SLACK;
            const bool few_passed = passed_over <= PASSED_MOST + items / PASSED_PER_ITEMS;
            return cheap && few_passed ? BlockLook::ended : BlockLook::fault;
        }
        // A literal that would lengthen the match before it: the longer match costs less
        // whatever the parse. A match after a shorter one of the same run is how an encoder
        // that weighs each length's code splits the run.
        const bool lengthens = match_distance != 0 && match_end < decoded.size() &&
                               decoded[match_end] == decoded[match_end - match_distance];
        match_distance = 0;
        items += 1;
        const std::uint32_t repeat = repeat_length(finder, out);
        if (entry.symbol < END_OF_BLOCK) {
            if (lengthens) return BlockLook::fault;
            if (repeat_before != 0 && repeat <= repeat_before) passed_over += 1;
            repeat_before = repeat;
            out += 1;
            continue;
        }
        repeat_before = 0;
        // The decoder took this stream, so the symbols and distances are sound.
        const unsigned i = entry.symbol - FIRST_LENGTH_SYMBOL;
        const unsigned length_extra = LENGTH_EXTRA[i];
        const std::uint32_t length =
            LENGTH_BASE[i] + static_cast<std::uint32_t>(word & ((1u << length_extra) - 1));
        word >>= length_extra;
        const unsigned d = FIXED_DISTANCE[word & 31];
        word >>= 5;
        const unsigned distance_extra = DISTANCE_EXTRA[d];
        bits.position += length_extra + 5 + distance_extra;
        if (repeat >= 2 * length && repeat >= length + PASSED_LONGER) passed_over += 1;
        out += length;
        if (length < deflate::MATCH_LENGTH_MAX) {
            match_end = out;
            match_distance = DISTANCE_BASE[d] + static_cast<std::uint32_t>(word & ((1u << distance_extra) - 1));
        }
    }
    return BlockLook::undecided;
}

// The most a dynamic block's header and end-of-block code take: the counts, 19 3-bit
// lengths, and 316 code lengths of 7 bits each at most, sent one by one.
constexpr double DYNAMIC_HEADER_MOST_BITS = 3 + 14 + 19 * 3 + 316 * 7 + 15;

// Whether an encoder would have coded the bytes of a stored block rather than store them: a
// dynamic block of literals alone, with a Huffman code of the bytes' own frequencies, takes
// fewer bits. That code costs less than one bit per byte over the bytes' entropy.
bool compressible(std::span<const std::uint8_t> bytes) {
    std::array<std::uint32_t, 256> counts{};
    for (const std::uint8_t byte : bytes) counts[byte] += 1;
    const auto n = static_cast<double>(bytes.size());
    double entropy_bits = 0;
    for (const std::uint32_t count : counts)
        if (count != 0) entropy_bits += count * std::log2(n / count);
    return entropy_bits + n + DYNAMIC_HEADER_MOST_BITS < 8 * n;
}

// Sixteen bytes at a time, as in the scan loop; no function takes or returns one.
using Lanes = std::uint8_t __attribute__((vector_size(16)));

// One bit for each of the sixteen lanes, all ones or all zeros, the first lane lowest: the
// multiplication moves bit 0 of lane k of each half to bit 56 + k, and no two terms meet.
[[gnu::always_inline]] inline std::uint64_t lanes_bits(Lanes lanes) {
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    const auto bits = [](std::uint64_t half) { return ((half & 0x0101010101010101) * 0x0102040810204080) >> 56; };
    return bits(halves[0]) | bits(halves[1]) << 8;
}

}  // namespace

bool dynamic_counts_sound(const std::uint8_t* at, unsigned k) {
    std::uint64_t header;
    std::uint64_t after;
    std::memcpy(&header, at, sizeof header);
    header >>= k;
    // The 3-bit lengths start at bit 17 + k: from the byte that holds it, 57 bits or more.
    const unsigned first = 17 + k;
    std::memcpy(&after, at + first / 8, sizeof after);
    const unsigned nlen = (static_cast<unsigned>(header >> 3) & 31) + deflate::FEWEST_LITLEN_CODES;
    const unsigned ndist = (static_cast<unsigned>(header >> 8) & 31) + deflate::FEWEST_DISTANCE_CODES;
    const unsigned ncode = (static_cast<unsigned>(header >> 13) & 15) + deflate::FEWEST_CODE_LENGTH_CODES;
    const std::uint64_t word = (after >> (first % 8)) & ((std::uint64_t{1} << (3 * ncode)) - 1);
    const unsigned filled = code_length_space(word);
    return nlen <= LITLEN_SYMBOLS && ndist <= DISTANCE_SYMBOLS && filled == 128;
}

std::uint64_t possible_starts(const std::uint8_t* bytes, OpenWalks& walks) {
    walks.open = 0;
    walks.ended = 0;
    walks.final = 0;
    std::uint64_t dynamic = 0;
    std::uint64_t stored_bits = 0;
    std::uint64_t fixed_bits = 0;
    for (unsigned part = 0; part < STARTS_LOOKED_AT / 16; ++part) {
        // Each byte and the four after it in the same lane: a stored block's LEN and NLEN.
        Lanes at[5];
        for (unsigned i = 0; i < 5; ++i)
            std::memcpy(&at[i], bytes + 16 * part + i, sizeof at[i]);
        const Lanes type = (at[0] >> 1) & 3;
        const Lanes stored = (type == deflate::STORED_BLOCK) & ((at[1] ^ at[3]) == 0xFF) & ((at[2] ^ at[4]) == 0xFF);
        // The first item of a fixed-code block, from bit 3, cannot be a match, as nothing is
        // decoded before it: not 0000001 to 0010111 (lengths 257 to 279, as read, first bit
        // lowest in code), nor 11000 (280 to 287).
        const Lanes code = at[0] >> 3 | at[1] << 5;
        const Lanes short_length = ((code & 3) == 0) & ((code & 12) != 12) & ((code & 124) != 0);
        const Lanes long_length = (code & 31) == 3;
        const Lanes fixed = (type == deflate::FIXED_BLOCK) & ~(short_length | long_length);
        stored_bits |= lanes_bits(stored) << (16 * part);
        fixed_bits |= lanes_bits(fixed) << (16 * part);
        dynamic |= lanes_bits(type == deflate::DYNAMIC_BLOCK) << (16 * part);
        walks.final |= lanes_bits((at[0] & 1) == 1) << (16 * part);
    }
    std::uint64_t passed = stored_bits;
    // A fixed-code block's items in the bytes given, with nothing decoded before them: in
    // noise and text most fault within a few, at the first match's distance. Text that
    // decodes as 8-bit literals for many bytes gives the walks from the bytes it passes with
    // the one walk: each faults where that one did, or where a match's slack is less than the
    // bytes it starts later.
    while (fixed_bits != 0) {
        const auto k = static_cast<unsigned>(std::countr_zero(fixed_bits));
        MemoryBits bits{bytes + k, STARTS_READ_AHEAD, 3};
        std::uint32_t decoded = 0;
        unsigned items_left = FIXED_ITEMS_CHECKED;
        WalkShape shape{0, true, std::numeric_limits<std::int64_t>::max()};
        const BlockLook look = fixed_block<false, true>(bits, decoded, items_left, nullptr, &shape);
        const bool fault = look == BlockLook::fault;
        // The starts after k that the walk decides: k + 1 to k + prefix, and of those the ones
        // no more than min_slack bytes on pass.
        const auto upto = [k](std::int64_t later) {
            const std::int64_t last =
                std::min<std::int64_t>(k + std::min<std::int64_t>(later, STARTS_LOOKED_AT), STARTS_LOOKED_AT - 1);
            if (last <= k) return std::uint64_t{0};
            return (~std::uint64_t{0} >> (63 - last)) & (~std::uint64_t{0} << (k + 1));
        };
        const std::uint64_t decided = upto(shape.eight_bit_prefix) | std::uint64_t{1} << k;
        const std::uint64_t passing = fault ? 0 : fixed_bits & decided & (upto(shape.min_slack) | std::uint64_t{1} << k);
        passed |= passing;
        fixed_bits &= ~decided;
        // The walks that passing starts go on from: this one's, a byte on with a byte fewer
        // decoded for each.
        if (look == BlockLook::ended) walks.ended |= passing;
        walks.open |= passing;
        for (std::uint64_t left = passing; left != 0; left &= left - 1) {
            const auto j = static_cast<unsigned>(std::countr_zero(left)) - k;
            walks.bit[k + j] = static_cast<std::uint16_t>(bits.position - 8 * j);
            walks.decoded[k + j] = decoded - j;
            walks.group[k + j] = passing;
        }
    }
    for (; dynamic != 0; dynamic &= dynamic - 1) {
        const auto k = static_cast<unsigned>(std::countr_zero(dynamic));
        passed |= std::uint64_t{dynamic_counts_sound(bytes + k, 0)} << k;
    }
    return passed;
}

std::uint64_t failing_with(const OpenWalks& walks, unsigned start) {
    if (start >= STARTS_LOOKED_AT || ((walks.open >> start) & 1) == 0) return 0;
    const std::uint64_t same_final = ((walks.final >> start) & 1) != 0 ? walks.final : ~walks.final;
    return walks.group[start] & same_final & ~((std::uint64_t{2} << start) - 1);
}

namespace {

// The blocks from bits on, decoded counting the bytes that a distance may reach back to.
// With until_final, a final block that ends with fewer than fewest_decoded decoded fails too.
// With from, the first block is a fixed-code one whose walk goes on at from's bit, with its
// bytes decoded, or has ended there.
bool may_start_blocks(LookScratch& scratch, MemoryBits bits, std::uint32_t decoded, CheckedBlocks checked, MemoWalk* walk,
                      std::uint64_t fewest_decoded = 0, const OpenWalks* from = nullptr, unsigned start = 0) {
    unsigned items_left = FIXED_ITEMS_CHECKED;
    for (unsigned block = 0; block < BLOCKS_CHECKED && has_word(bits); ++block) {
        std::uint32_t header = 0;
        const bool resumed = block == 0 && from != nullptr;
        if (resumed) {
            header = bits.bytes[0] & 7;
            bits.position = from->bit[start];
            decoded = from->decoded[start];
        } else {
            header = take(bits, 3);
        }
        BlockLook look = BlockLook::fault;
        if (resumed && ((from->ended >> start) & 1) != 0) look = BlockLook::ended;
        else switch (header >> 1) {
        case deflate::STORED_BLOCK:
            look = stored_block(bits, decoded);
            break;
        case deflate::FIXED_BLOCK:
            if (walk == nullptr) {
                look = fixed_block<false>(bits, decoded, items_left, nullptr);
                break;
            }
            walk->final = header & 1;
            look = fixed_block<true>(bits, decoded, items_left, walk);
            break;
        case deflate::DYNAMIC_BLOCK:
            look = dynamic_block(scratch, bits);
            break;
        default:
            break;
        }
        if (look != BlockLook::ended) return look != BlockLook::fault;
        if ((header & 1) != 0) return decoded >= fewest_decoded;
        if (checked == CheckedBlocks::first) return true;
    }
    return true;
}

}  // namespace

bool may_start_stream(LookScratch& scratch, std::span<const std::uint8_t> bytes, CheckedBlocks checked) {
    return may_start_blocks(scratch, MemoryBits{bytes.data(), bytes.size(), 0}, 0, checked, nullptr);
}

void start_fault_memo(FaultMemo& memo) {
    memo.scan += 1;
    // After 2^32 scans, places of the first would pass for this one's.
    if (memo.scan == 0) {
        memo.places.fill({});
        memo.scan = 1;
    }
}

bool may_start_raw_stream(LookScratch& scratch, std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint64_t fewest_decoded,
                          FaultMemo& memo, const OpenWalks* walks, unsigned start) {
    // The places passed are not cleared: only those the walk writes are read.
    MemoWalk walk;
    walk.memo = &memo;
    walk.first_bit = 8 * offset;
    walk.passed_count = 0;
    const bool open = walks != nullptr && start < STARTS_LOOKED_AT && (walks->open >> start & 1) != 0;
    const bool may = may_start_blocks(scratch, MemoryBits{bytes.data(), bytes.size(), 0}, 0, CheckedBlocks::until_final, &walk,
                                      fewest_decoded, open ? walks : nullptr, start);
    if (!may) {
        for (std::size_t i = 0; i < walk.passed_count; ++i) {
            const FaultMemo::Place& passed = walk.passed[i];
            FaultMemo::Place& place = memo_place(memo, passed.bit);
            if (place.bit != passed.bit || place.scan != passed.scan || place.decoded < passed.decoded) place = passed;
        }
    }
    return may;
}

bool may_start_block(LookScratch& scratch, std::span<const std::uint8_t> bytes, std::size_t first_bit) {
    return may_start_blocks(scratch, MemoryBits{bytes.data(), bytes.size(), first_bit},
                            deflate::LARGEST_DISTANCE, CheckedBlocks::first, nullptr);
}

bool encoder_wrote_fixed_blocks(LookScratch& scratch, std::span<const std::uint8_t> bytes,
                                std::span<const std::uint8_t> decoded) {
    MemoryBits bits{bytes.data(), bytes.size(), 0};
    std::uint32_t out = 0;
    scratch.occurrences.fill(0);
    RepeatFinder finder{scratch, decoded.first(std::min(decoded.size(), scratch.previous_occurrence.size())), 0};
    // A stored block of bytes that an encoder would have coded, in a stream whose blocks are
    // stored and fixed-code alone: an encoder that stores all it is given writes no
    // fixed-code block.
    bool compressible_stored = false;
    while (has_word(bits)) {
        const std::uint32_t header = take(bits, 3);
        BlockLook look = BlockLook::undecided;
        if (header >> 1 == deflate::STORED_BLOCK) {
            const std::size_t data = (bits.position + 7) / 8 + 4;
            look = stored_block(bits, out);
            if (look == BlockLook::ended && bits.position / 8 <= bytes.size())
                compressible_stored |= compressible(bytes.subspan(data, bits.position / 8 - data));
        } else if (header >> 1 == deflate::FIXED_BLOCK) {
            look = plausible_fixed_block(bits, out, finder);
        }
        // A dynamic block ends the look: its code description is evidence enough.
        if (look != BlockLook::ended) return look != BlockLook::fault;
        if ((header & 1) != 0) return !compressible_stored;
    }
    return true;
}

}  // namespace blockstart
