// The look at whether the stored and fixed-code blocks of a sound stream are an encoder's:
// no dearer than storing, matches as long as the bytes allow, few repeats passed over.
#include "blockstart/encoder_plausibility.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "blockstart/fixed_walk.h"
#include "blockstart/memory_bits.h"
#include "deflate/alphabet.h"

namespace blockstart {

namespace {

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

// Whether a block with passed_over items that pass over a repeat among items can no longer
// pass, whatever comes in the bits_left bits before its end: each item takes 8 bits or more.
bool passes_over_too_many(std::uint32_t passed_over, std::uint32_t items, std::size_t bits_left) {
    const std::size_t items_most = items + bits_left / 8;
    return passed_over > PASSED_MOST + items_most / PASSED_PER_ITEMS;
}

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
    for (unsigned tries = 0;
         tries < REPEAT_TRIES && place != 0 && at - (place - 1) <= deflate::LARGEST_DISTANCE;
         ++tries, place = previous_occurrence[place - 1]) {
        std::uint32_t length = 0;
        while (length < most && decoded[place - 1 + length] == decoded[at + length])
            ++length;
        longest = std::max(longest, length);
        // No earlier place gives more: in a run or a table, the first place often gives all.
        if (longest == most) break;
    }
    return longest >= PASSED_REPEAT ? longest : 0;
}

// Whether a fixed-code block, its header read, is one an encoder writes: no dearer than the
// stored block of its bytes (3 header bits, the padding and LEN, NLEN: the padding is taken
// at its most); no literal after a match shorter than the longest that equals the byte after
// its copy, or a longer match would have been coded; few items that pass over a repeat. out
// counts the bytes decoded before the block. Undecided where the bytes end; with whole, the
// block ends within them, and fails as soon as too many items pass over a repeat, with
// too_many_at set to the bit past that item.
BlockLook plausible_fixed_block(MemoryBits& bits, std::uint32_t& out, RepeatFinder& finder,
                                bool whole, std::size_t& too_many_at) {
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
        // The decoder took this stream, so no item faults; one that did would be no encoder's.
        const FixedItem item = fixed_item(peek(bits));
        if (item.look == BlockLook::fault) return BlockLook::fault;
        bits.position += item.bits;
        if (item.look == BlockLook::ended) {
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
        if (item.distance == 0) {
            if (lengthens) return BlockLook::fault;
            if (repeat_before != 0 && repeat <= repeat_before) passed_over += 1;
            repeat_before = repeat;
            out += 1;
            // Where nearly every item passes over one, as in a table of machine code that
            // decodes as literals, the rest of a long block need not be walked.
            if (whole && passes_over_too_many(passed_over, items, 8 * bits.size - bits.position)) {
                too_many_at = bits.position;
                return BlockLook::fault;
            }
            continue;
        }
        repeat_before = 0;
        if (repeat >= 2 * item.length && repeat >= item.length + PASSED_LONGER) passed_over += 1;
        out += item.length;
        if (item.length < deflate::MATCH_LENGTH_MAX) {
            match_end = out;
            match_distance = item.distance;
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
    for (const std::uint8_t byte : bytes)
        counts[byte] += 1;
    const auto n = static_cast<double>(bytes.size());
    double entropy_bits = 0;
    for (const std::uint32_t count : counts)
        if (count != 0) entropy_bits += count * std::log2(n / count);
    return entropy_bits + n + DYNAMIC_HEADER_MOST_BITS < 8 * n;
}

}  // namespace

EncoderLook encoder_wrote_fixed_blocks(LookScratch& scratch, std::span<const std::uint8_t> bytes,
                                       std::span<const std::uint8_t> decoded, bool whole) {
    MemoryBits bits{bytes.data(), bytes.size(), 0};
    std::uint32_t out = 0;
    scratch.occurrences.fill(0);
    RepeatFinder finder{
        scratch, decoded.first(std::min(decoded.size(), scratch.previous_occurrence.size())), 0};
    // A stored block of bytes that an encoder would have coded, in a stream whose blocks are
    // stored and fixed-code alone: an encoder that stores all it is given writes no
    // fixed-code block.
    bool compressible_stored = false;
    std::size_t too_many_at = 0;
    for (bool first = true; has_word(bits); first = false) {
        const std::uint32_t header = take(bits, 3);
        BlockLook look = BlockLook::undecided;
        if (header >> 1 == deflate::STORED_BLOCK) {
            const std::size_t data = (bits.position + 7) / 8 + 4;
            look = stored_block(bits, out);
            if (look == BlockLook::ended && bits.position / 8 <= bytes.size())
                compressible_stored |= compressible(bytes.subspan(data, bits.position / 8 - data));
        } else if (header >> 1 == deflate::FIXED_BLOCK) {
            look = plausible_fixed_block(bits, out, finder, whole, too_many_at);
        }
        // A dynamic block ends the look: its code description is evidence enough.
        if (look != BlockLook::ended) return {look != BlockLook::fault, first ? too_many_at : 0};
        if ((header & 1) != 0) return {!compressible_stored, 0};
    }
    return {true, 0};
}

}  // namespace blockstart
