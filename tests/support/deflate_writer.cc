// Bit order, canonical codes and block layouts of RFC 1951, for writing test streams.
#include "tests/support/deflate_writer.h"

#include <algorithm>
#include <bit>
#include <queue>
#include <stdexcept>
#include <string>

#include "deflate/canonical_code.h"

namespace test_support {

namespace {

using namespace deflate;

// Appends the run-length symbols for lengths, RFC 1951 section 3.2.7.
std::vector<CodeLengthSymbol> run_length_symbols(std::span<const std::uint8_t> lengths) {
    // Walks the lengths one run of equal values at a time and emits symbols for it, so runs never
    // mix values.
    std::vector<CodeLengthSymbol> sequence;
    std::size_t i = 0;
    while (i < lengths.size()) {
        const std::uint8_t value = lengths[i];
        std::size_t run = 1;
        // Extends the run while the next length is equal; run is at least 1.
        while (i + run < lengths.size() && lengths[i + run] == value)
            ++run;
        // Zero runs use RFC 1951's zero-repeat symbols: 18 first, in pieces of up to its longest
        // run, then 17 for a remainder too short for 18, then plain 0 symbols for what is left.
        // With 18 covering 11 to 138, 150 zeros give 18 with extra 127, then 12 left, so 18 with
        // extra 1.
        if (value == 0) {
            std::size_t left = run;
            while (left >= repeat_shortest_run(LONG_ZERO_RUN)) {
                const std::size_t n =
                    std::min<std::size_t>(left, repeat_longest_run(LONG_ZERO_RUN));
                sequence.push_back({LONG_ZERO_RUN, static_cast<std::uint8_t>(
                                                       n - repeat_shortest_run(LONG_ZERO_RUN))});
                left -= n;
            }
            if (left >= repeat_shortest_run(SHORT_ZERO_RUN)) {
                // At most one 17 is needed here, since the loop above leaves fewer zeros than 18's
                // shortest run.
                sequence.push_back(
                    {SHORT_ZERO_RUN,
                     static_cast<std::uint8_t>(left - repeat_shortest_run(SHORT_ZERO_RUN))});
                left = 0;
            }
            for (; left > 0; --left)
                sequence.push_back({0});
        } else {
            // A non-zero value is written once as itself, because 16 only repeats the previous
            // length. With 16 covering 3 to 6, nine 8s give 8, 16 with extra 3, 8, 8: the two left
            // over are too few for another 16.
            sequence.push_back({value});
            std::size_t left = run - 1;
            while (left >= repeat_shortest_run(REPEAT_PREVIOUS)) {
                const std::size_t n =
                    std::min<std::size_t>(left, repeat_longest_run(REPEAT_PREVIOUS));
                sequence.push_back(
                    {REPEAT_PREVIOUS,
                     static_cast<std::uint8_t>(n - repeat_shortest_run(REPEAT_PREVIOUS))});
                left -= n;
            }
            for (; left > 0; --left)
                sequence.push_back({value});
        }
        // Skips the whole run just coded; the sequence expands back to exactly lengths.
        i += run;
    }
    return sequence;
}

// Huffman's method: the two lightest trees joined until one is left; a symbol's length is the
// number of joins above it.
std::vector<std::uint8_t> huffman_lengths(std::span<const std::uint64_t> counts) {
    using Tree = std::pair<std::uint64_t, std::vector<unsigned>>;  // weight, symbols in it
    // Min-heap on weight; equal weights fall back to comparing the symbol lists, so the result
    // depends only on counts.
    std::priority_queue<Tree, std::vector<Tree>, std::greater<>> trees;
    for (unsigned s = 0; s < counts.size(); ++s)
        if (counts[s] != 0) trees.push({counts[s], {s}});
    std::vector<std::uint8_t> lengths(counts.size(), 0);
    // A lone used symbol would get no join and so length 0: it is given length 1 instead. With no
    // used symbol, every length stays 0.
    if (trees.size() == 1) lengths[trees.top().second[0]] = 1;
    // Every join adds one bit to each symbol in both trees. Counts {5, 1, 1} join symbols 1 and 2
    // first, then that tree with 0, giving lengths 1, 2, 2.
    while (trees.size() > 1) {
        Tree a = trees.top();
        trees.pop();
        const Tree b = trees.top();
        trees.pop();
        a.second.insert(a.second.end(), b.second.begin(), b.second.end());
        for (const unsigned s : a.second)
            ++lengths[s];
        trees.push({a.first + b.first, a.second});
    }
    return lengths;
}

}  // namespace

void put_bits(BitWriter& writer, std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        // A fresh zero byte is added whenever the bit position reaches a byte boundary, so set
        // bits only need OR. For example, bit_length 13 puts the next bit into bit 5 of bytes[1].
        if (writer.bit_length % 8 == 0) writer.bytes.push_back(0);
        const unsigned bit = (value >> i) & 1;
        writer.bytes.back() =
            static_cast<std::uint8_t>(writer.bytes.back() | bit << (writer.bit_length % 8));
        ++writer.bit_length;
    }
}

void put_code(BitWriter& writer, std::uint32_t code, unsigned length) {
    // Sends the code from its top bit down, one bit at a time, since RFC 1951 packs Huffman codes
    // in the reverse of the order it packs numbers: code 110 of length 3 goes out as 1, 1, 0.
    for (unsigned i = length; i > 0; --i)
        put_bits(writer, code >> (i - 1), 1);
}

// The padding bits are already zero because put_bits adds zeroed bytes, so moving the position to
// the end of the last byte is enough; an aligned writer is left unchanged.
void align_to_byte(BitWriter& writer) { writer.bit_length = writer.bytes.size() * 8; }

void put_bytes(BitWriter& writer, std::span<const std::uint8_t> bytes) {
    if (writer.bit_length % 8 != 0) throw std::logic_error("put_bytes off a byte boundary");
    writer.bytes.insert(writer.bytes.end(), bytes.begin(), bytes.end());
    // Widened before multiplying so the bit count cannot wrap for large inputs.
    writer.bit_length += 8 * static_cast<std::uint64_t>(bytes.size());
}

HuffmanCode canonical_code(std::span<const std::uint8_t> lengths) {
    // Rejects lengths above MAX_CODE_LENGTH, since those cannot be written in a dynamic header's
    // fields.
    for (const std::uint8_t length : lengths)
        if (length > MAX_CODE_LENGTH) throw std::invalid_argument("code length above 15");
    HuffmanCode result{std::vector<std::uint8_t>(lengths.begin(), lengths.end()),
                       std::vector<std::uint16_t>(lengths.size(), 0)};
    // codes is sized before this call so canonical_codes can write one code per symbol into its
    // storage; a symbol of length 0 keeps code 0.
    canonical_codes(lengths.data(), static_cast<unsigned>(lengths.size()), result.codes.data());
    return result;
}

const HuffmanCode& fixed_litlen_code() {
    // Built once on first use and shared by every fixed block afterwards.
    static const HuffmanCode code = canonical_code(FIXED_LITLEN_LENGTHS);
    return code;
}

const HuffmanCode& fixed_distance_code() {
    // Every distance symbol gets the same length, so the two symbols a decoder must reject still
    // have codes for faulty streams.
    static const HuffmanCode code =
        canonical_code(std::vector<std::uint8_t>(FIXED_DISTANCE_SYMBOLS, FIXED_DISTANCE_LENGTH));
    return code;
}

void put_symbol(BitWriter& writer, const HuffmanCode& code, unsigned symbol) {
    // Refuses a symbol outside the code or with length 0, rather than writing a code of no bits
    // that would silently leave it out of the stream.
    if (symbol >= code.lengths.size() || code.lengths[symbol] == 0)
        throw std::invalid_argument("symbol " + std::to_string(symbol) + " has no code");
    put_code(writer, code.codes[symbol], code.lengths[symbol]);
}

SymbolWithExtra length_symbol(unsigned length) {
    if (length < MATCH_LENGTH_MIN || length > MATCH_LENGTH_MAX)
        throw std::invalid_argument("length outside 3..258");
    // Scans down from the last base to the first base not above length. With RFC 1951's table, 12
    // lands on base 11, giving symbol 265 with extra 1 in 1 bit. Starting from the top makes 258
    // take symbol 285, not 284 with extra bits.
    unsigned i = LENGTH_BASE.size() - 1;
    while (LENGTH_BASE[i] > length)
        --i;
    return {FIRST_LENGTH_SYMBOL + i, length - LENGTH_BASE[i], LENGTH_EXTRA[i]};
}

SymbolWithExtra distance_symbol(unsigned distance) {
    if (distance < 1 || distance > LARGEST_DISTANCE)
        throw std::invalid_argument("distance outside 1..32768");
    unsigned i = DISTANCE_BASE.size() - 1;
    // The same downward scan over distance bases: distance 6 lands on base 5, giving symbol 4 with
    // extra 1 in 1 bit.
    while (DISTANCE_BASE[i] > distance)
        --i;
    return {i, distance - DISTANCE_BASE[i], DISTANCE_EXTRA[i]};
}

std::vector<LzItem> literals(std::string_view text) {
    std::vector<LzItem> items;
    for (const char c : text)
        items.push_back(literal(static_cast<std::uint8_t>(c)));
    return items;
}

void put_item(BitWriter& writer, const HuffmanCode& litlen, const HuffmanCode& distance,
              LzItem item) {
    // Length 0 marks a literal, whose value is its own literal/length symbol.
    if (item.length == 0) {
        put_symbol(writer, litlen, item.value);
        return;
    }
    // RFC 1951 order: the length code, its extra bits least significant first, then the distance
    // code and its extra bits.
    const SymbolWithExtra l = length_symbol(item.length);
    put_symbol(writer, litlen, l.symbol);
    put_bits(writer, l.extra, l.extra_bits);
    const SymbolWithExtra d = distance_symbol(item.value);
    put_symbol(writer, distance, d.symbol);
    put_bits(writer, d.extra, d.extra_bits);
}

void put_block_header(BitWriter& writer, bool final, unsigned type) {
    // BFINAL is one bit, then BTYPE two bits, both least significant first.
    put_bits(writer, final ? 1 : 0, 1);
    put_bits(writer, type, 2);
}

void put_stored_block(BitWriter& writer, bool final, std::span<const std::uint8_t> data) {
    // LEN has 16 bits, so larger data must be split over several stored blocks by the caller.
    if (data.size() > 0xFFFF) throw std::invalid_argument("stored block above 65,535 bytes");
    const auto len = static_cast<std::uint16_t>(data.size());
    // NLEN is the one's complement of LEN: 5 bytes give LEN 0x0005 and NLEN 0xFFFA.
    put_stored_block(writer, final, data, len, static_cast<std::uint16_t>(~len));
}

void put_stored_block(BitWriter& writer, bool final, std::span<const std::uint8_t> data,
                      std::uint16_t len, std::uint16_t nlen) {
    put_block_header(writer, final, STORED_BLOCK);
    // A stored block's LEN starts on the next byte boundary after the 3 header bits; the skipped
    // bits stay zero.
    align_to_byte(writer);
    // LEN and NLEN are stored little-endian. They are taken as given and not checked against
    // data.size(), so a mismatched stored block can be written.
    const std::array<std::uint8_t, 4> lengths = {
        static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
        static_cast<std::uint8_t>(nlen), static_cast<std::uint8_t>(nlen >> 8)};
    put_bytes(writer, lengths);
    put_bytes(writer, data);
}

void put_fixed_block(BitWriter& writer, bool final, std::span<const LzItem> items) {
    put_block_header(writer, final, FIXED_BLOCK);
    for (const LzItem item : items)
        put_item(writer, fixed_litlen_code(), fixed_distance_code(), item);
    // The end-of-block code closes the block; without it a decoder reads on into what follows.
    put_symbol(writer, fixed_litlen_code(), END_OF_BLOCK);
}

void put_dynamic_header(BitWriter& writer, const DynamicHeader& header) {
    put_bits(writer, header.hlit, 5);
    put_bits(writer, header.hdist, 5);
    put_bits(writer, header.hclen, 4);
    // Only the first hclen + 4 entries of the permuted order are written, 3 bits each; code-length
    // symbols later in the order are taken as length 0 by a decoder.
    for (unsigned i = 0; i < header.hclen + FEWEST_CODE_LENGTH_CODES; ++i)
        put_bits(writer, header.code_length_lengths[CODE_LENGTH_ORDER[i]], 3);
    // The code for the sequence is rebuilt from the lengths as written, so a deliberately bad
    // header is still coded consistently with itself.
    const HuffmanCode code = canonical_code(header.code_length_lengths);
    for (const CodeLengthSymbol item : header.sequence) {
        put_symbol(writer, code, item.symbol);
        // Symbols below 16 take no extra bits, so writing 0 bits for them adds nothing.
        put_bits(writer, item.extra, repeat_extra_bits(item.symbol));
    }
}

DynamicHeader dynamic_header_for(std::span<const std::uint8_t> litlen_lengths,
                                 std::span<const std::uint8_t> distance_lengths) {
    if (litlen_lengths.size() < FEWEST_LITLEN_CODES ||
        litlen_lengths.size() > FIXED_LITLEN_SYMBOLS || distance_lengths.empty() ||
        distance_lengths.size() > FIXED_DISTANCE_SYMBOLS)
        throw std::invalid_argument("code length count out of range");
    DynamicHeader header;
    // For example, 286 literal/length lengths give hlit 29, and 30 distance lengths give hdist 29.
    header.hlit = static_cast<unsigned>(litlen_lengths.size() - FEWEST_LITLEN_CODES);
    header.hdist = static_cast<unsigned>(distance_lengths.size() - FEWEST_DISTANCE_CODES);

    // The two length lists are run-length coded as one sequence, as RFC 1951 allows, so a run of
    // zeros may carry on from the literal/length lengths into the distance lengths.
    std::vector<std::uint8_t> all(litlen_lengths.begin(), litlen_lengths.end());
    all.insert(all.end(), distance_lengths.begin(), distance_lengths.end());
    header.sequence = run_length_symbols(all);

    // Code-length symbols in order of first use, so the earliest ones get the shorter codes from
    // complete_code_lengths.
    std::vector<unsigned> used;
    for (const CodeLengthSymbol item : header.sequence)
        if (std::find(used.begin(), used.end(), item.symbol) == used.end())
            used.push_back(item.symbol);
    // A lone code-length code is incomplete, which the format forbids: add a second symbol.
    if (used.size() == 1) used.push_back(used[0] == 0 ? 1 : 0);
    const std::vector<std::uint8_t> lengths = complete_code_lengths(used, CODE_LENGTH_SYMBOLS);
    std::copy(lengths.begin(), lengths.end(), header.code_length_lengths.begin());

    // HCLEN must cover the last used symbol in CODE_LENGTH_ORDER, and at least 4 entries are
    // always written. If that symbol sits at position 10, written is 11 and hclen is 7.
    unsigned written = FEWEST_CODE_LENGTH_CODES;
    for (unsigned i = 0; i < CODE_LENGTH_SYMBOLS; ++i)
        if (header.code_length_lengths[CODE_LENGTH_ORDER[i]] != 0)
            written = std::max(written, i + 1);
    header.hclen = written - FEWEST_CODE_LENGTH_CODES;
    return header;
}

std::vector<std::uint8_t> complete_code_lengths(std::span<const unsigned> symbols,
                                                std::size_t alphabet_size) {
    std::vector<std::uint8_t> lengths(alphabet_size, 0);
    const std::size_t k = symbols.size();
    if (k == 0) return lengths;
    if (k == 1) {
        // .at throws std::out_of_range for a symbol outside the alphabet, here and below.
        lengths.at(symbols[0]) = 1;
        return lengths;
    }
    // A full tree of depth d has 2^d leaves; joining 2^d - k pairs of them leaves k leaves,
    // 2^d - k of them one level higher.
    const unsigned depth = static_cast<unsigned>(std::bit_width(k - 1));
    const std::size_t shorter = (std::size_t{1} << depth) - k;
    for (std::size_t i = 0; i < k; ++i)
        lengths.at(symbols[i]) = static_cast<std::uint8_t>(i < shorter ? depth - 1 : depth);
    return lengths;
}

BlockCodeLengths code_lengths_for(std::span<const LzItem> items) {
    std::vector<unsigned> litlen_symbols;
    std::vector<unsigned> distance_symbols;
    // Records a symbol only once, keeping the order of first use, so earlier symbols get shorter
    // codes.
    const auto note = [](std::vector<unsigned>& used, unsigned symbol) {
        if (std::find(used.begin(), used.end(), symbol) == used.end()) used.push_back(symbol);
    };
    for (const LzItem item : items) {
        if (item.length == 0) {
            note(litlen_symbols, item.value);
        } else {
            note(litlen_symbols, length_symbol(item.length).symbol);
            note(distance_symbols, distance_symbol(item.value).symbol);
        }
    }
    // End-of-block is added after every item's symbols, so it gets one of the longest codes.
    note(litlen_symbols, END_OF_BLOCK);
    // A block without matches still needs at least one distance length; symbol 0 then gets a
    // single code of length 1.
    if (distance_symbols.empty()) distance_symbols.push_back(0);
    // The literal/length list must have at least 257 entries, since HLIT cannot go lower. Items
    // "ab" use symbols 97, 98 and 256: 3 symbols at depth 2 give 97 length 1 and the other two
    // length 2, over 257 lengths.
    const unsigned litlen_size =
        *std::max_element(litlen_symbols.begin(), litlen_symbols.end()) + 1;
    const unsigned distance_size =
        *std::max_element(distance_symbols.begin(), distance_symbols.end()) + 1;
    return {complete_code_lengths(litlen_symbols, std::max(litlen_size, FIRST_LENGTH_SYMBOL)),
            complete_code_lengths(distance_symbols, distance_size)};
}

BlockCodeLengths huffman_code_lengths_for(std::span<const LzItem> items) {
    std::vector<std::uint64_t> litlen(LITLEN_SYMBOLS), distance(DISTANCE_SYMBOLS);
    // End-of-block occurs once per block, so it is counted once.
    ++litlen[END_OF_BLOCK];
    for (const LzItem item : items) {
        ++litlen[item.length == 0 ? item.value : length_symbol(item.length).symbol];
        if (item.length != 0) ++distance[distance_symbol(item.value).symbol];
    }
    // Without any match every distance count is zero; giving symbol 0 a count yields its single
    // length-1 code, since huffman_lengths would otherwise return all zeros.
    if (std::count(distance.begin(), distance.end(), 0) == DISTANCE_SYMBOLS) distance[0] = 1;
    return {huffman_lengths(litlen), huffman_lengths(distance)};
}

std::uint64_t put_dynamic_block(BitWriter& writer, bool final,
                                std::span<const std::uint8_t> litlen_lengths,
                                std::span<const std::uint8_t> distance_lengths,
                                std::span<const LzItem> items) {
    put_block_header(writer, final, DYNAMIC_BLOCK);
    // The same lengths are both described in the header and used to code the items, so the block
    // decodes as written as long as the lengths form a usable code.
    put_dynamic_header(writer, dynamic_header_for(litlen_lengths, distance_lengths));
    // Taken after the description and before the first item, so a test can start decoding at the
    // items or damage bits there.
    const std::uint64_t description_end = writer.bit_length;
    const HuffmanCode litlen = canonical_code(litlen_lengths);
    const HuffmanCode distance = canonical_code(distance_lengths);
    for (const LzItem item : items)
        put_item(writer, litlen, distance, item);
    put_symbol(writer, litlen, END_OF_BLOCK);
    return description_end;
}

}  // namespace test_support
