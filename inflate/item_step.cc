// The lookups of a block's codes, built from their code lengths.
#include "inflate/item_step.h"

#include <algorithm>
#include <iterator>

#include "deflate/canonical_code.h"

namespace inflate {

namespace {

// Rejects over-subscribed lengths before the lookup is touched. The lookup is indexed by the next
// ITEM_LOOKUP_BITS bits with the first code bit lowest, so each code is taken bit-reversed. A code
// of length L fills every entry whose low L bits match it, stepping by 2^L. For example, length 3
// with reversed bits 5 fills 5, 13, 21 and so on up to 1021, which is 128 entries.
bool build_item_code(ItemCode& code, const std::uint16_t* lengths, unsigned n) {
    if (build_huffman_table(code.table, lengths, n) < 0) return false;
    std::uint16_t reversed[deflate::FIXED_LITLEN_SYMBOLS];
    deflate::reversed_canonical_codes(lengths, n, reversed);
    // Entries that no short code reaches stay {0, 0}, and take_item_symbol sends those to the
    // canonical walk.
    std::fill(std::begin(code.lookup), std::end(code.lookup), ItemLookup{0, 0});
    for (unsigned s = 0; s < n; ++s) {
        const unsigned length = lengths[s];
        if (length == 0 || length > ITEM_LOOKUP_BITS) continue;
        for (unsigned bits = reversed[s]; bits < (1u << ITEM_LOOKUP_BITS); bits += 1u << length)
            code.lookup[bits] = {static_cast<std::uint16_t>(s), static_cast<std::uint8_t>(length)};
    }
    return true;
}

}  // namespace

bool build_item_codes(ItemCodes& codes, std::uint32_t type, std::span<const std::uint16_t> litlen,
                      std::span<const std::uint16_t> distance) {
    // The fixed lengths are always these, so build_item_code's results are not checked here.
    if (type == deflate::FIXED_BLOCK) {
        std::uint16_t lengths[deflate::FIXED_LITLEN_SYMBOLS];
        std::copy(deflate::FIXED_LITLEN_LENGTHS.begin(), deflate::FIXED_LITLEN_LENGTHS.end(),
                  lengths);
        build_item_code(codes.litlen, lengths, deflate::FIXED_LITLEN_SYMBOLS);
        std::fill_n(lengths, deflate::FIXED_DISTANCE_SYMBOLS, deflate::FIXED_DISTANCE_LENGTH);
        build_item_code(codes.distance, lengths, deflate::FIXED_DISTANCE_SYMBOLS);
        return true;
    }
    // The distance code is built only once the literal/length code has been built. Where the
    // distance code then fails, codes.litlen already holds the new code.
    return !litlen.empty() &&
           build_item_code(codes.litlen, litlen.data(), static_cast<unsigned>(litlen.size())) &&
           build_item_code(codes.distance, distance.data(), static_cast<unsigned>(distance.size()));
}

}  // namespace inflate
