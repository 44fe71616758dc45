// The look at many: sixteen positions to a vector for what the bytes after each settle, then
// the walks through fixed-code blocks and the dynamic counts of the positions left.
#include "blockstart/many_starts.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

#include "blockstart/dynamic_check.h"
#include "blockstart/fixed_walk.h"
#include "blockstart/lanes.h"
#include "blockstart/memory_bits.h"
#include "deflate/alphabet.h"
#include "deflate/code_rules.h"

namespace blockstart {

bool dynamic_counts_sound(const std::uint8_t* at, unsigned k) {
    std::uint64_t header;
    std::uint64_t after;
    std::memcpy(&header, at, sizeof header);
    header >>= k;
    // The 3-bit lengths start at bit 17 + k: from the byte that holds it, 57 bits or more.
    const unsigned first = 17 + k;
    std::memcpy(&after, at + first / 8, sizeof after);
    const unsigned nlen = (static_cast<unsigned>(header >> 3) & 31) + deflate::FEWEST_LITLEN_CODES;
    const unsigned ndist =
        (static_cast<unsigned>(header >> 8) & 31) + deflate::FEWEST_DISTANCE_CODES;
    const unsigned ncode =
        (static_cast<unsigned>(header >> 13) & 15) + deflate::FEWEST_CODE_LENGTH_CODES;
    const std::uint64_t word = (after >> (first % 8)) & ((std::uint64_t{1} << (3 * ncode)) - 1);
    const unsigned filled = code_length_space(word);
    return deflate::counts_acceptable(nlen, ndist) &&
           deflate::code_complete(filled, deflate::MAX_CODE_LENGTH_CODE_LENGTH);
}

namespace {

// possible_starts where its bytes are one value: every start reads the same bits for
// STARTS_READ_AHEAD bytes with nothing decoded before it, so one walk is every start's. Each
// start is a group of its own: after them the run may end, and the looks at one differ.
// Nullopt where the walk takes 8-bit literals first: the walk of one start then settles the
// starts it passes, in groups that the looks at one settle together.
std::optional<std::uint64_t> possible_starts_in_run(const std::uint8_t* bytes, OpenWalks& walks) {
    const std::uint8_t value = bytes[0];
    walks.final = (value & 1) != 0 ? ~std::uint64_t{0} : 0;
    switch ((value >> 1) & 3) {
    case deflate::DYNAMIC_BLOCK:
        return dynamic_counts_sound(bytes, 0) ? ~std::uint64_t{0} : 0;
    case deflate::FIXED_BLOCK:
        break;
    default:
        // A stored block's LEN and NLEN are then equal, never complements; type 3 faults.
        return 0;
    }
    MemoryBits bits{bytes, STARTS_READ_AHEAD, 3};
    std::uint32_t decoded = 0;
    unsigned items_left = FIXED_ITEMS_CHECKED;
    WalkShape shape{0, true, std::numeric_limits<std::int64_t>::max()};
    const BlockLook look = fixed_block<false, true>(bits, decoded, items_left, nullptr, &shape);
    if (shape.eight_bit_prefix > 0) return std::nullopt;
    if (look == BlockLook::fault) return 0;
    walks.open = ~std::uint64_t{0};
    walks.ended = look == BlockLook::ended ? ~std::uint64_t{0} : 0;
    for (unsigned k = 0; k < STARTS_LOOKED_AT; ++k) {
        walks.bit[k] = static_cast<std::uint16_t>(bits.position);
        walks.decoded[k] = decoded;
        walks.group[k] = std::uint64_t{1} << k;
    }
    return ~std::uint64_t{0};
}

}  // namespace

std::uint64_t possible_starts(const std::uint8_t* bytes, OpenWalks& walks) {
    walks.open = 0;
    walks.ended = 0;
    walks.final = 0;
    if (std::memcmp(bytes, bytes + 1, STARTS_BYTES - 1) == 0) {
        if (const std::optional<std::uint64_t> passed = possible_starts_in_run(bytes, walks))
            return *passed;
        walks.final = 0;
    }
    std::uint64_t dynamic = 0;
    std::uint64_t stored_bits = 0;
    std::uint64_t fixed_bits = 0;
    for (unsigned part = 0; part < STARTS_LOOKED_AT / 16; ++part) {
        // Each byte and the four after it in the same lane: a stored block's LEN and NLEN.
        Lanes at[5];
        for (unsigned i = 0; i < 5; ++i)
            std::memcpy(&at[i], bytes + 16 * part + i, sizeof at[i]);
        const Lanes type = (at[0] >> 1) & 3;
        const Lanes stored =
            (type == deflate::STORED_BLOCK) & ((at[1] ^ at[3]) == 0xFF) & ((at[2] ^ at[4]) == 0xFF);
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
            const std::int64_t last = std::min<std::int64_t>(
                k + std::min<std::int64_t>(later, STARTS_LOOKED_AT), STARTS_LOOKED_AT - 1);
            if (last <= k) return std::uint64_t{0};
            return (~std::uint64_t{0} >> (63 - last)) & (~std::uint64_t{0} << (k + 1));
        };
        const std::uint64_t decided = upto(shape.eight_bit_prefix) | std::uint64_t{1} << k;
        const std::uint64_t passing =
            fault ? 0 : fixed_bits & decided & (upto(shape.min_slack) | std::uint64_t{1} << k);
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

}  // namespace blockstart
