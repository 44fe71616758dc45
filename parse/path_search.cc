// The path search. The cheapest path is a shortest path over the positions of the segment:
// from each position a literal steps one byte, and a match of the frontier steps any
// length from just past the previous entry's length up to its own, at its distance.
#include "parse/path_search.h"

#include <algorithm>
#include <cmath>

#include "deflate/huffman_lengths.h"
#include "deflate/symbol_lookup.h"

namespace parse {

namespace {

using deflate::DISTANCE_EXTRA;
using deflate::distance_symbol;
using deflate::DISTANCE_SYMBOLS;
using deflate::FIRST_LENGTH_SYMBOL;
using deflate::LENGTH_EXTRA;
using deflate::LENGTH_INDEX;
using deflate::LITLEN_SYMBOLS;

constexpr std::uint32_t UNREACHED = 0xFFFFFFFFu;

Token literal(const std::uint8_t byte) { return Token{0, byte}; }

Token match(const std::uint32_t length, const std::uint32_t distance) {
    return Token{static_cast<std::uint16_t>(distance), static_cast<std::uint16_t>(length)};
}

// The longest match at offset i of the segment that stays inside it (0 for none).
Match longest_at(const ParseState& state, const Segment segment, const std::uint32_t i) {
    const std::uint32_t end = state.match_begin[i + 1];
    if (end == state.match_begin[i]) return Match{0, 0};
    Match longest = state.matches[end - 1];
    longest.length = static_cast<std::uint16_t>(
        std::min<std::uint32_t>(longest.length & ~WHOLE_ONLY, segment.size - i));
    if (longest.length < MIN_MATCH ||
        (longest.length == MIN_MATCH && longest.distance > FAR_SHORTEST_MATCH))
        return Match{0, 0};
    return longest;
}

// Each symbol's cost as its share of the counts says, -log2(count / total), in steps of
// 1 / COST_SCALE bit. The Huffman code that the counts will get spends whole bits, but it
// is built only after the parse: the finer cost lets the parse lean to the symbols that
// code cheaply however the code's lengths round.
void entropy_costs(const std::uint32_t* litlen, const std::uint32_t* distance, SymbolCosts& costs) {
    double litlen_total = 0;
    double distance_total = 0;
    for (unsigned s = 0; s < LITLEN_SYMBOLS; ++s)
        litlen_total += litlen[s];
    for (unsigned s = 0; s < DISTANCE_SYMBOLS; ++s)
        distance_total += distance[s];
    const auto cost = [](const double count, const double total) {
        return static_cast<std::uint32_t>(std::lround(COST_SCALE * std::log2(total / count)));
    };
    for (unsigned byte = 0; byte < 256; ++byte)
        costs.literal[byte] = cost(litlen[byte], litlen_total);
    for (std::uint32_t length = MIN_MATCH; length <= MAX_MATCH; ++length) {
        const unsigned index = LENGTH_INDEX[length];
        costs.length[length] = cost(litlen[FIRST_LENGTH_SYMBOL + index], litlen_total) +
                               COST_SCALE * LENGTH_EXTRA[index];
    }
    for (unsigned symbol = 0; symbol < DISTANCE_SYMBOLS; ++symbol)
        costs.distance_symbol[symbol] =
            cost(distance[symbol], distance_total) + COST_SCALE * DISTANCE_EXTRA[symbol];
}

}  // namespace

std::uint32_t lazy_path(const ParseState& state, const Segment segment, Token* const path) {
    std::uint32_t count = 0;
    std::uint32_t i = 0;
    while (i < segment.size) {
        const Match here = longest_at(state, segment, i);
        if (here.length == 0 ||
            (i + 1 < segment.size && longest_at(state, segment, i + 1).length > here.length)) {
            path[count++] = literal(segment.bytes[i]);
            i += 1;
            continue;
        }
        path[count++] = match(here.length, here.distance);
        i += here.length;
    }
    return count;
}

std::uint32_t cheapest_path(ParseState& state, const Segment segment, Token* const path) {
    const SymbolCosts& costs = state.costs;
    std::uint32_t* const cost = state.cost;
    Token* const step = state.step;
    std::fill(cost, cost + segment.size + 1, UNREACHED);
    cost[0] = 0;
    for (std::uint32_t i = 0; i < segment.size; ++i) {
        const std::uint32_t from = cost[i];
        const std::uint32_t by_literal = from + costs.literal[segment.bytes[i]];
        if (by_literal < cost[i + 1]) {
            cost[i + 1] = by_literal;
            step[i + 1] = literal(segment.bytes[i]);
        }
        const std::uint32_t room = segment.size - i;
        std::uint32_t length = MIN_MATCH;
        for (std::uint32_t m = state.match_begin[i]; m < state.match_begin[i + 1]; ++m) {
            const Match frontier = state.matches[m];
            const std::uint32_t with_distance =
                from + costs.distance_symbol[distance_symbol(frontier.distance)];
            const std::uint32_t last = std::min<std::uint32_t>(frontier.length & ~WHOLE_ONLY, room);
            if (frontier.length & WHOLE_ONLY) length = std::max(length, last);
            for (; length <= last; ++length) {
                const std::uint32_t total = with_distance + costs.length[length];
                if (total < cost[i + length]) {
                    cost[i + length] = total;
                    step[i + length] = match(length, frontier.distance);
                }
            }
        }
    }
    // Back from the end, then turned around.
    std::uint32_t count = 0;
    for (std::uint32_t at = segment.size; at > 0;) {
        const Token token = step[at];
        path[count++] = token;
        at -= token.distance == 0 ? 1 : token.value;
    }
    std::reverse(path, path + count);
    return count;
}

std::uint64_t path_bits(const Token* const path, const std::uint32_t count, SymbolCosts* const next,
                        deflate::LengthScratch& scratch) {
    std::uint32_t litlen_count[LITLEN_SYMBOLS] = {};
    std::uint32_t distance_count[DISTANCE_SYMBOLS] = {};
    std::uint64_t bits = 0;
    for (std::uint32_t t = 0; t < count; ++t) {
        const Token token = path[t];
        if (token.distance == 0) {
            litlen_count[token.value] += 1;
            continue;
        }
        const unsigned index = LENGTH_INDEX[token.value];
        const unsigned symbol = distance_symbol(token.distance);
        litlen_count[FIRST_LENGTH_SYMBOL + index] += 1;
        distance_count[symbol] += 1;
        bits += LENGTH_EXTRA[index] + DISTANCE_EXTRA[symbol];
    }
    litlen_count[deflate::END_OF_BLOCK] = 1;
    std::uint8_t litlen_length[LITLEN_SYMBOLS];
    std::uint8_t distance_length[DISTANCE_SYMBOLS];
    deflate::limited_code_lengths(litlen_count, LITLEN_SYMBOLS, deflate::MAX_CODE_LENGTH,
                                  litlen_length, scratch);
    deflate::limited_code_lengths(distance_count, DISTANCE_SYMBOLS, deflate::MAX_CODE_LENGTH,
                                  distance_length, scratch);
    for (unsigned s = 0; s < LITLEN_SYMBOLS; ++s)
        bits += std::uint64_t{litlen_count[s]} * litlen_length[s];
    for (unsigned s = 0; s < DISTANCE_SYMBOLS; ++s)
        bits += std::uint64_t{distance_count[s]} * distance_length[s];
    if (next != nullptr) {
        // Every symbol gets a cost, so a later pass may still take what this one did not.
        for (std::uint32_t& c : litlen_count)
            c = std::max<std::uint32_t>(c, 1);
        for (std::uint32_t& c : distance_count)
            c = std::max<std::uint32_t>(c, 1);
        entropy_costs(litlen_count, distance_count, *next);
    }
    return bits;
}

}  // namespace parse
