// The forward decoding that keeps the output, the matches and each block's codes; the backward
// pass that weighs every output byte; and the candidates, block by block, each stepped item by
// item over the coded bytes in the window.
#include "recover/whole_repair.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "container/checksums.h"
#include "container/container_formats.h"
#include "deflate/alphabet.h"
#include "deflate/canonical_code.h"
#include "inflate/huffman_table.h"
#include "recover/decoding.h"

namespace recover {

namespace {

// What the search holds: a 10 MB coded text member decodes to some 40 MB.
constexpr bool WIDE = sizeof(void*) >= 8;
constexpr std::size_t OUTPUT_CAPACITY = WIDE ? std::size_t{64} << 20 : std::size_t{8} << 20;
// Matches are three bytes long at the least, and in real data far longer on average.
constexpr std::size_t MATCH_CAPACITY = OUTPUT_CAPACITY / 4;
constexpr std::size_t BLOCK_CAPACITY = WIDE ? std::size_t{1} << 14 : std::size_t{1} << 11;
constexpr std::size_t ITEM_CAPACITY = std::size_t{1} << 20;  // items of one block
// A candidate that has not fallen into step within this many items or this much output is
// taken for one that never does: Huffman codes fall back into step within a few codes.
constexpr unsigned MOST_STEPS = 64;
constexpr std::size_t REGION_CAPACITY = 4096;
// The most that the change may have made the output shorter or longer.
constexpr std::size_t MOST_SHIFT = 2048;

struct Match {
    std::uint32_t out;
    std::uint16_t length;
    std::uint16_t distance;
};

struct BlockPlace {
    std::uint64_t data_bit;  // its first item, or its stored bytes; NONE: no data
    std::uint64_t end_bit;   // past its end-of-block code or its stored bytes
    std::uint64_t out;       // output before it
    std::uint32_t type;
};

// An item of the block in hand: its bit and output offset; length 0 for a literal, and for
// the end-of-block code, the last.
struct Item {
    std::uint64_t bit;
    std::uint32_t out;
    std::uint16_t length;
    std::uint16_t distance;
    // Where the size differs from the record (see Shifted): at the item's output offset p,
    // place(p), prefix(p) and moved(p).
    std::uint32_t place;
    std::uint32_t prefix;
    std::uint32_t moved;
};

struct WholeMemory {
    std::uint8_t output[OUTPUT_CAPACITY];
    std::uint32_t weight[OUTPUT_CAPACITY];
    Match matches[MATCH_CAPACITY];
    BlockPlace blocks[BLOCK_CAPACITY];
    BlockCodes codes[BLOCK_CAPACITY];
    Item items[ITEM_CAPACITY + 1];
    std::uint8_t region[REGION_CAPACITY + deflate::MATCH_LENGTH_MAX];
    std::uint32_t correction[REGION_CAPACITY + deflate::MATCH_LENGTH_MAX];
};

WholeMemory& whole_memory() {
    static WholeMemory memory;
    return memory;
}

struct Mapped {
    std::size_t output;
    std::size_t matches;
    std::size_t blocks;
};

// The forward decoding: false unless the stream decoded to its end without a fault and all
// of it fits.
bool map_stream(InputWindow& window, std::uint64_t first_bit, Mapped& mapped) {
    WholeMemory& memory = whole_memory();
    mapped = {0, 0, 0};
    std::uint64_t out = 0;  // the output the records account for
    bool over = false;
    BlockCodes codes{};
    std::uint64_t keep = first_bit / 8;
    const Decoded decoded = decode_from(
        decoding_memory(), window, {first_bit, nullptr, false}, Listing::ITEMS, RECORD_CAPACITY,
        keep, [&](std::span<const std::uint8_t> bytes, bool) {
            for (const ListRecord& record : inflate::take_records(decoder_state())) {
                BlockPlace* const block =
                    mapped.blocks > 0 ? &memory.blocks[mapped.blocks - 1] : nullptr;
                const auto item = [&] {
                    if (block->data_bit == NONE) block->data_bit = record.position;
                };
                switch (record.kind) {
                case RecordKind::BLOCK:
                    if (mapped.blocks == BLOCK_CAPACITY) {
                        over = true;
                        return STOPPED;
                    }
                    memory.blocks[mapped.blocks] = {NONE, NONE, out, record.value[2]};
                    if (take_codes(codes, record)) memory.codes[mapped.blocks] = codes;
                    ++mapped.blocks;
                    break;
                case RecordKind::LITLEN_LENGTHS:
                case RecordKind::DISTANCE_LENGTHS:
                    if (take_codes(codes, record)) memory.codes[mapped.blocks - 1] = codes;
                    break;
                case RecordKind::STORED:
                    // The bytes follow LEN and NLEN.
                    block->data_bit = record.position + 32;
                    block->end_bit = block->data_bit + 8 * std::uint64_t{record.value[0]};
                    out += record.value[0];
                    break;
                case RecordKind::LITERAL:
                    item();
                    out += 1;
                    break;
                case RecordKind::MATCH:
                    item();
                    if (mapped.matches == MATCH_CAPACITY) {
                        over = true;
                        return STOPPED;
                    }
                    memory.matches[mapped.matches++] = {
                        static_cast<std::uint32_t>(out),
                        static_cast<std::uint16_t>(record.value[0]),
                        static_cast<std::uint16_t>(record.value[1])};
                    out += record.value[0];
                    break;
                case RecordKind::END_OF_BLOCK:
                    item();
                    block->end_bit = record.position + record.code[0].length;
                    break;
                default:
                    break;
                }
            }
            if (bytes.size() > OUTPUT_CAPACITY - mapped.output) {
                over = true;
                return STOPPED;
            }
            std::memcpy(memory.output + mapped.output, bytes.data(), bytes.size());
            mapped.output += bytes.size();
            return 0;
        });
    return decoded.driven.outcome == worker::DriveOutcome::finished && !over &&
           decoded.report.outcome.result == 0 && out == mapped.output;
}

// Every output byte's weight in the CRC: its own place's, and those of all the later bytes
// copied from it. Going backwards, a byte's weight is whole before the byte it copies gets it.
void weigh_output(const Mapped& mapped) {
    WholeMemory& memory = whole_memory();
    std::uint32_t* const weight = memory.weight;
    std::fill_n(weight, mapped.output, 0u);
    std::uint32_t place = container::CRC32_LAST_BYTE_WEIGHT;
    std::size_t next = mapped.matches;  // past the match that may hold the byte in hand
    for (std::size_t j = mapped.output; j-- > 0; place = container::crc32_weight_before(place)) {
        weight[j] ^= place;
        while (next > 0 && memory.matches[next - 1].out > j)
            --next;
        if (next > 0) {
            const Match& match = memory.matches[next - 1];
            if (j < std::size_t{match.out} + match.length) weight[j - match.distance] ^= weight[j];
        }
    }
}

// The coded bytes as the candidate reads them: the window's, with one byte changed.
struct CodedBits {
    const InputWindow* window;
    std::uint64_t change_at;  // coded offset
    std::uint8_t change_mask;
};

// At least 57 bits from bit on, first bit lowest; bytes past the window read as zeros.
std::uint64_t peek(const CodedBits& coded, std::uint64_t bit) {
    const InputWindow& window = *coded.window;
    const std::uint64_t at = bit / 8;
    std::uint64_t word = 0;
    if (at >= window.start && at + 8 <= window_end(window)) {
        std::memcpy(&word, window.bytes + (at - window.start), sizeof word);
    } else {
        for (std::uint64_t k = 0; k < 8; ++k)
            if (at + k >= window.start && at + k < window_end(window))
                word |= std::uint64_t{window.bytes[at + k - window.start]} << (8 * k);
    }
    if (coded.change_at >= at && coded.change_at < at + 8)
        word ^= std::uint64_t{coded.change_mask} << (8 * (coded.change_at - at));
    return word >> (bit % 8);
}

// A code as the candidates read it: most codes by one look at their first LOOKUP_BITS bits,
// the longer ones by the canonical walk.
constexpr unsigned LOOKUP_BITS = 10;

struct Lookup {
    std::uint16_t symbol;
    std::uint8_t length;  // 0: a longer code, or none
};

struct Code {
    inflate::HuffmanTable table;
    Lookup lookup[1u << LOOKUP_BITS];
};

struct Tables {
    Code litlen;
    Code distance;
};

bool build_code(Code& code, const std::uint16_t* lengths, unsigned n) {
    if (inflate::build_huffman_table(code.table, lengths, n) < 0) return false;
    std::uint16_t reversed[deflate::FIXED_LITLEN_SYMBOLS];
    deflate::reversed_canonical_codes(lengths, n, reversed);
    std::fill(std::begin(code.lookup), std::end(code.lookup), Lookup{0, 0});
    for (unsigned s = 0; s < n; ++s) {
        const unsigned length = lengths[s];
        if (length == 0 || length > LOOKUP_BITS) continue;
        for (unsigned bits = reversed[s]; bits < (1u << LOOKUP_BITS); bits += 1u << length)
            code.lookup[bits] = {static_cast<std::uint16_t>(s), static_cast<std::uint8_t>(length)};
    }
    return true;
}

// The symbol of the code at the low end of bits, which moves past it; -1 for none.
int take_symbol(const Code& code, std::uint64_t& bits, unsigned& used) {
    const Lookup looked = code.lookup[bits & ((1u << LOOKUP_BITS) - 1)];
    if (looked.length != 0) {
        bits >>= looked.length;
        used += looked.length;
        return looked.symbol;
    }
    inflate::CodeWalk walk{};
    for (unsigned length = 1; length <= deflate::MAX_CODE_LENGTH; ++length) {
        const auto bit = static_cast<std::uint32_t>(bits & 1);
        bits >>= 1;
        if (inflate::extend_code(walk, bit, code.table.count[length])) {
            used += length;
            return inflate::code_symbol(code.table, walk);
        }
    }
    return -1;
}

std::uint32_t take_bits(std::uint64_t& bits, unsigned n, unsigned& used) {
    const auto value = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << n) - 1));
    bits >>= n;
    used += n;
    return value;
}

enum class Step : std::uint8_t { literal, match, end, invalid };

struct Stepped {
    Step step;
    std::uint32_t value;  // the literal, or the match's length
    std::uint32_t distance;
    unsigned bits;
};

// One item at bit, as the decoder would read it.
Stepped step_item(const Tables& tables, const CodedBits& coded, std::uint64_t bit) {
    std::uint64_t bits = peek(coded, bit);
    Stepped stepped{Step::invalid, 0, 0, 0};
    const int symbol = take_symbol(tables.litlen, bits, stepped.bits);
    if (symbol < 0) return stepped;
    if (symbol < static_cast<int>(deflate::END_OF_BLOCK)) {
        stepped.step = Step::literal;
        stepped.value = static_cast<std::uint32_t>(symbol);
        return stepped;
    }
    if (symbol == static_cast<int>(deflate::END_OF_BLOCK)) {
        stepped.step = Step::end;
        return stepped;
    }
    const unsigned i = static_cast<unsigned>(symbol) - deflate::FIRST_LENGTH_SYMBOL;
    if (i >= deflate::LENGTH_SYMBOLS) return stepped;
    stepped.value =
        deflate::LENGTH_BASE[i] + take_bits(bits, deflate::LENGTH_EXTRA[i], stepped.bits);
    const int d = take_symbol(tables.distance, bits, stepped.bits);
    if (d < 0 || d >= static_cast<int>(deflate::DISTANCE_SYMBOLS)) {
        stepped.step = Step::invalid;
        return stepped;
    }
    stepped.distance =
        deflate::DISTANCE_BASE[static_cast<std::size_t>(d)] +
        take_bits(bits, deflate::DISTANCE_EXTRA[static_cast<std::size_t>(d)], stepped.bits);
    stepped.step = Step::match;
    return stepped;
}

bool build_tables(Tables& tables, const BlockCodes& codes) {
    if (codes.type == deflate::FIXED_BLOCK) {
        std::uint16_t lengths[deflate::FIXED_LITLEN_SYMBOLS];
        std::copy(deflate::FIXED_LITLEN_LENGTHS.begin(), deflate::FIXED_LITLEN_LENGTHS.end(),
                  lengths);
        build_code(tables.litlen, lengths, deflate::FIXED_LITLEN_SYMBOLS);
        std::fill_n(lengths, deflate::FIXED_DISTANCE_SYMBOLS, deflate::FIXED_DISTANCE_LENGTH);
        build_code(tables.distance, lengths, deflate::FIXED_DISTANCE_SYMBOLS);
        return true;
    }
    return codes.litlen_count > 0 && build_code(tables.litlen, codes.litlen, codes.litlen_count) &&
           build_code(tables.distance, codes.distance, codes.distance_count);
}

// Where the decoded size differs from the record by shift bytes, a change must make the output
// that much longer: a candidate falls into step at a bit where the stream's items begin, its
// output offset shift bytes past theirs. From there the same items make the rest, each copy
// reading shift bytes further on, so the rest's bytes are those that the stream's items make
// from the candidate's last 32 KiB. With the CRC's sums taken without its start and end
// conditions (raw), and weights counted from the end, which the rest shares with the stream's:
//
//   raw(candidate) = x^(8 shift) prefix(p0) + region + rest(p1) + moved(p1) + correction
//
// where p0 is where the candidate starts, p1 where the stream's item it falls in step with
// starts; prefix(p) is the sum of the bytes before p, each by its place; rest(p1) that of the
// bytes from p1 on; moved(p1) is what the rest's sum gains where its copies read each byte
// before p1 from shift bytes further on; the correction mends moved(p1) for the bytes of the
// candidate's own region. moved goes with p by two terms a byte, so one forward pass gives it
// at every item. Bytes past the output's ends count as zeros in moved and in the correction.
struct Shifted {
    std::int64_t shift;
    std::uint32_t factor;      // x^(8 shift)
    std::uint32_t raw_target;  // the record's CRC, raw for the record's size
    std::uint32_t raw_whole;   // the stream's own output's, raw
    // The forward pass, at output offset p: place(p), and prefix(p) and moved(p) unreduced.
    std::uint64_t p;
    std::uint32_t place;
    std::uint64_t prefix;
    std::uint64_t moved;
    std::size_t match;  // the first match that does not end before p
};

// The search's state: what it is judged against and what it found.
struct Searcher {
    const Tables* tables;
    CodedBits coded;
    const Item* items;
    std::size_t item_count;    // items[item_count]: the block's end
    std::uint32_t difference;  // the CRC's: what a candidate must change it by
    std::size_t output;        // the output's size
    std::size_t match_count;
    Shifted shifted;
    // The coded bytes whose changes this pass tries: [from, to) but for [skip_from, skip_to).
    std::uint64_t from;
    std::uint64_t to;
    std::uint64_t skip_from;
    std::uint64_t skip_to;
    RepairSearch found;
};

bool in_pass(const Searcher& searcher, std::uint64_t at) {
    return at >= searcher.from && at < searcher.to &&
           (at < searcher.skip_from || at >= searcher.skip_to);
}

// The byte at output offset i, or zero past the output's ends.
std::uint8_t byte_or_zero(const Searcher& searcher, std::int64_t i) {
    return i >= 0 && static_cast<std::size_t>(i) < searcher.output
               ? whole_memory().output[static_cast<std::size_t>(i)]
               : 0;
}

// The forward pass to output offset to.
void move_to(Searcher& searcher, std::uint64_t to) {
    const WholeMemory& memory = whole_memory();
    Shifted& s = searcher.shifted;
    for (; s.p < to; ++s.p, s.place = container::crc32_weight_after(s.place)) {
        const std::size_t p = s.p;
        const auto at = static_cast<std::int64_t>(p);
        const std::uint8_t byte = memory.output[p];
        s.prefix = container::crc32_add_byte_change(s.prefix, s.place, byte);
        // p leaves the rest: its own byte is read shift bytes on by those that copy it...
        s.moved = container::crc32_add_byte_change(
            s.moved, memory.weight[p] ^ s.place,
            static_cast<std::uint8_t>(byte_or_zero(searcher, at + s.shift) ^ byte));
        // ...and the byte it copies no longer reaches the rest through it.
        while (s.match < searcher.match_count &&
               std::size_t{memory.matches[s.match].out} + memory.matches[s.match].length <= p)
            ++s.match;
        if (s.match < searcher.match_count && memory.matches[s.match].out <= p) {
            const std::int64_t source = at - memory.matches[s.match].distance;
            s.moved = container::crc32_add_byte_change(
                s.moved, memory.weight[p],
                static_cast<std::uint8_t>(byte_or_zero(searcher, source + s.shift) ^
                                          memory.output[static_cast<std::size_t>(source)]));
        }
    }
}

// Whether the candidate whose region (from item first's output offset, out - that long) fell
// into step with item k fits the record, its output shift bytes longer.
bool shifted_fits(const Searcher& searcher, std::size_t first, std::size_t k, std::uint64_t out) {
    WholeMemory& memory = whole_memory();
    const Shifted& s = searcher.shifted;
    const Item* const items = searcher.items;
    const std::uint64_t p0 = items[first].out, p1 = items[k].out;
    const std::int64_t low = std::max<std::int64_t>(0, static_cast<std::int64_t>(p0) - s.shift);
    // Offset j before p1 weighs as the candidate's byte j + shift: the region's bytes, and the
    // window its rest reads, share one walk back from p1's place. reach[j - low]: the weight
    // by which the rest reads byte j, that is its own weight less its place and less that of
    // the stream's copies of it before p1.
    const std::size_t length = out - p0;
    std::uint32_t* const reach = memory.correction;  // reach[j - low]
    const auto window = static_cast<std::size_t>(static_cast<std::int64_t>(p1) - low);
    std::uint64_t sum = 0;
    std::uint32_t place = container::crc32_weight_before(items[k].place);
    for (std::size_t m = length; m-- > 0; place = container::crc32_weight_before(place)) {
        sum = container::crc32_add_byte_change(sum, place, memory.region[m]);
        const std::int64_t j = static_cast<std::int64_t>(p0 + m) - s.shift;
        if (j >= low) reach[j - low] = memory.weight[j] ^ place;
    }
    const Match* const matches = memory.matches;
    const Match* const from =
        std::partition_point(matches, matches + searcher.match_count, [&](const Match& match) {
            return static_cast<std::int64_t>(match.out) + match.length <= low;
        });
    for (const Match* match = from; match < matches + searcher.match_count && match->out < p1;
         ++match)
        for (std::uint32_t q = 0; q < match->length; ++q) {
            const std::int64_t r = std::int64_t{match->out} + q;
            if (r >= low && r < static_cast<std::int64_t>(p1) && r - match->distance >= low)
                reach[r - match->distance - low] ^= memory.weight[r];
        }
    for (std::size_t i = 0; i < window; ++i) {
        const std::int64_t at = low + static_cast<std::int64_t>(i) + s.shift;  // in the candidate
        const auto change = static_cast<std::uint8_t>(
            memory.region[at - static_cast<std::int64_t>(p0)] ^ byte_or_zero(searcher, at));
        sum = container::crc32_add_byte_change(sum, reach[i], change);
    }
    const std::uint32_t raw = container::crc32_multiply(s.factor, items[first].prefix) ^
                              container::crc32_change_of(sum) ^ s.raw_whole ^ items[k].prefix ^
                              items[k].moved;
    return raw == s.raw_target;
}

void accept(Searcher& searcher, std::uint64_t at, std::uint8_t mask) {
    const InputWindow& window = *searcher.coded.window;
    const std::uint8_t was = window.bytes[at - window.start];
    if (searcher.found.accepted++ == 0)
        searcher.found.first = {at, was, static_cast<std::uint8_t>(was ^ mask)};
}

// The candidate that changes the byte at by mask, whose changed bits run to last, decoded
// from item first on until it falls into step.
void try_candidate(Searcher& searcher, std::size_t first, std::uint64_t at, std::uint8_t mask,
                   std::uint64_t last) {
    WholeMemory& memory = whole_memory();
    ++searcher.found.candidates;
    searcher.coded.change_at = at;
    searcher.coded.change_mask = mask;
    const Item* const items = searcher.items;
    const std::uint64_t end_bit = items[searcher.item_count].bit;
    const std::uint64_t begin = items[first].out;
    std::uint64_t bit = items[first].bit;
    std::uint64_t out = begin;
    std::size_t k = first + 1;  // the stream's next item boundary
    for (unsigned steps = 0;; ++steps) {
        if (steps == MOST_STEPS) return;
        const Stepped stepped = step_item(*searcher.tables, searcher.coded, bit);
        if (stepped.step == Step::invalid || stepped.step == Step::end) return;
        std::uint8_t* const region = memory.region;
        if (stepped.step == Step::literal) {
            if (out - begin >= REGION_CAPACITY) return;
            region[out++ - begin] = static_cast<std::uint8_t>(stepped.value);
        } else {
            if (stepped.distance > out || out - begin >= REGION_CAPACITY) return;
            for (std::uint32_t q = 0; q < stepped.value; ++q, ++out) {
                const std::uint64_t source = out - stepped.distance;
                region[out - begin] =
                    source >= begin ? region[source - begin] : memory.output[source];
            }
        }
        bit += stepped.bits;
        if (bit > end_bit) return;
        while (items[k].bit < bit)
            ++k;
        if (items[k].bit == bit && bit > last) {
            // The same items from here: the same output length, or never the same data. The
            // block's end is no item: what follows it is the next block's header.
            if (k == searcher.item_count) return;
            if (searcher.shifted.shift != 0) {
                if (static_cast<std::int64_t>(out) - items[k].out == searcher.shifted.shift &&
                    shifted_fits(searcher, first, k, out))
                    accept(searcher, at, mask);
                return;
            }
            if (items[k].out != out) return;
            break;
        }
    }
    // The stream's own copies inside the region, which the candidate replaced: their weight
    // does not reach the bytes they copied.
    const std::size_t length = out - begin;
    std::uint32_t* const correction = memory.correction;
    std::fill_n(correction, length, 0u);
    for (std::size_t i = first; i < k; ++i) {
        const Item& item = items[i];
        for (std::uint32_t q = 0; q < item.length; ++q) {
            const std::uint64_t to = item.out + q;
            if (to - item.distance >= begin)
                correction[to - item.distance - begin] ^= memory.weight[to];
        }
    }
    std::uint64_t change = 0;
    for (std::size_t j = 0; j < length; ++j) {
        const auto delta = static_cast<std::uint8_t>(memory.region[j] ^ memory.output[begin + j]);
        if (delta != 0)
            change = container::crc32_add_byte_change(
                change, memory.weight[begin + j] ^ correction[j], delta);
    }
    if (container::crc32_change_of(change) == searcher.difference) accept(searcher, at, mask);
}

// Where the size differs: the sums at the item's output offset.
void take_sums(Searcher& searcher, Item& item) {
    if (searcher.shifted.shift == 0) return;
    move_to(searcher, item.out);
    item.place = searcher.shifted.place;
    item.prefix = container::crc32_change_of(searcher.shifted.prefix);
    item.moved = container::crc32_change_of(searcher.shifted.moved);
}

// The block's items as the stream has them, through the block's end; false where they do
// not fit or do not end where the decoder said.
bool list_items(Searcher& searcher, const BlockPlace& block) {
    WholeMemory& memory = whole_memory();
    const CodedBits plain{searcher.coded.window, NONE, 0};
    std::uint64_t bit = block.data_bit;
    std::uint64_t out = block.out;
    std::size_t count = 0;
    for (;;) {
        if (count == ITEM_CAPACITY || bit >= block.end_bit) return false;
        const Stepped stepped = step_item(*searcher.tables, plain, bit);
        if (stepped.step == Step::invalid) return false;
        Item& item = memory.items[count++];
        item = {bit, static_cast<std::uint32_t>(out), 0, 0, 0, 0, 0};
        take_sums(searcher, item);
        bit += stepped.bits;
        if (stepped.step == Step::end) break;
        if (stepped.step == Step::match) {
            item.length = static_cast<std::uint16_t>(stepped.value);
            item.distance = static_cast<std::uint16_t>(stepped.distance);
            out += stepped.value;
        } else {
            out += 1;
        }
    }
    // The end-of-block code is the last item; past it, the block's end.
    memory.items[count] = {bit, static_cast<std::uint32_t>(out), 0, 0, 0, 0, 0};
    take_sums(searcher, memory.items[count]);
    searcher.items = memory.items;
    searcher.item_count = count;
    return bit == block.end_bit;
}

// Every flipped bit of the block's items, or where bytes is set every other changed byte whose
// bits all lie in them.
void search_coded_block(Searcher& searcher, const BlockPlace& block, bool bytes) {
    const Item* const items = searcher.items;
    const std::size_t count = searcher.item_count;
    if (!bytes) {
        for (std::size_t i = 0; i < count; ++i)
            for (std::uint64_t bit = items[i].bit; bit < items[i + 1].bit; ++bit)
                if (in_pass(searcher, bit / 8))
                    try_candidate(searcher, i, bit / 8, static_cast<std::uint8_t>(1u << (bit % 8)),
                                  bit);
        return;
    }
    const Item* const end = items + count + 1;
    const std::uint64_t last = std::min(block.end_bit / 8, searcher.to);
    for (std::uint64_t at = std::max((block.data_bit + 7) / 8, searcher.from); at < last; ++at) {
        if (!in_pass(searcher, at)) continue;
        for (unsigned mask = 1; mask < 256; ++mask) {
            if (std::has_single_bit(mask)) continue;  // tried as a flipped bit
            const std::uint64_t low = 8 * at + static_cast<unsigned>(std::countr_zero(mask));
            const std::uint64_t high = 8 * at + 31 - static_cast<unsigned>(std::countl_zero(mask));
            const Item* const holder =
                std::upper_bound(items, end, low,
                                 [](std::uint64_t b, const Item& item) { return b < item.bit; }) -
                1;
            try_candidate(searcher, static_cast<std::size_t>(holder - items), at,
                          static_cast<std::uint8_t>(mask), high);
        }
    }
}

// A stored block's bytes, each bit flipped or where bytes is set each changed otherwise: a
// change makes its own output byte, and the copies of it, differ.
void search_stored_block(Searcher& searcher, const BlockPlace& block, bool bytes) {
    const WholeMemory& memory = whole_memory();
    for (std::uint64_t at = block.data_bit / 8; at < block.end_bit / 8; ++at) {
        if (!in_pass(searcher, at)) continue;
        const std::uint32_t weight = memory.weight[block.out + (at - block.data_bit / 8)];
        // A change is the sum of its bits' changes.
        std::uint32_t bit_changes[8];
        for (unsigned k = 0; k < 8; ++k)
            bit_changes[k] =
                container::crc32_byte_change(weight, static_cast<std::uint8_t>(1u << k));
        for (unsigned mask = 1; mask < 256; ++mask) {
            if (bytes == std::has_single_bit(mask)) continue;
            ++searcher.found.candidates;
            std::uint32_t change = 0;
            for (unsigned k = 0; k < 8; ++k)
                if ((mask >> k & 1) != 0) change ^= bit_changes[k];
            if (change == searcher.difference)
                accept(searcher, at, static_cast<std::uint8_t>(mask));
        }
    }
}

}  // namespace

WholeSearch search_whole_stream(InputWindow& window, std::uint64_t first_bit,
                                const container::ContainerHead& head, const SearchPlan& plan) {
    WholeSearch search{false, {0, {}, 0, 0, 0, 0}};
    Mapped mapped{};
    const WholeMemory& memory = whole_memory();
    if (!map_stream(window, first_bit, mapped)) {
        search.found.error = window.error;
        return search;
    }
    if (mapped.blocks == 0) return search;
    // The record after the stream, read as the decoded data suggest.
    const std::uint32_t crc = container::crc32(std::span(memory.output, mapped.output));
    const std::uint64_t end_byte = (memory.blocks[mapped.blocks - 1].end_bit + 7) / 8;
    if (!extend_window(window, first_bit / 8, end_byte + container::ZIP_DESCRIPTOR_MAX_SIZE) ||
        end_byte > window_end(window)) {
        search.found.error = window.error;
        return search;
    }
    const std::optional<container::RecordCheck> check = container::check_container_record(
        head, std::span(window.bytes + (end_byte - window.start), window.bytes + window.size),
        {crc, mapped.output, end_byte - first_bit / 8});
    if (!check || !check->record.checksum_recorded || !check->record.size_recorded) return search;
    const container::ContainerRecord& recorded = check->record;
    // The coded bytes before where the damage showed, where the change most likely lies.
    std::uint64_t near_from = 0, near_to = 0;
    if (plan.near_bit != NONE) {
        near_to = plan.near_bit / 8 + 1;
        near_from = near_to - std::min(near_to, plan.near_bytes);
    }
    const bool all_bytes = memory.blocks[mapped.blocks - 1].end_bit - first_bit <= plan.whole_bits;
    // By how much a change must make the output longer: one change makes at most a few
    // matches' worth.
    const std::uint64_t size =
        recorded.size_modulo_2_32 ? mapped.output & 0xFFFFFFFF : mapped.output;
    std::int64_t shift = static_cast<std::int64_t>(recorded.size - size);
    if (recorded.size_modulo_2_32) shift = static_cast<std::int32_t>(recorded.size - size);
    if (shift > static_cast<std::int64_t>(MOST_SHIFT) ||
        shift < -static_cast<std::int64_t>(MOST_SHIFT) ||
        static_cast<std::int64_t>(mapped.output) + shift <= 0)
        return search;
    search.held = true;
    weigh_output(mapped);
    Tables tables{};
    Searcher searcher{&tables,
                      {&window, NONE, 0},
                      nullptr,
                      0,
                      crc ^ recorded.checksum,
                      mapped.output,
                      mapped.matches,
                      {},
                      0,
                      0,
                      0,
                      0,
                      search.found};
    if (shift == 0 && searcher.difference == 0) return search;
    if (shift != 0) {
        // The CRC without its start and end conditions: crc32 starts its register at all ones
        // and inverts it at the end.
        const auto raw = [](std::uint32_t value, std::uint64_t length) {
            return value ^ 0xFFFFFFFF ^ container::crc32_shift(0xFFFFFFFF, length);
        };
        Shifted& shifted = searcher.shifted;
        shifted.shift = shift;
        shifted.factor =
            container::crc32_shift(container::CRC32_LAST_BYTE_WEIGHT,
                                   static_cast<std::uint64_t>(std::max<std::int64_t>(shift, 0)));
        for (std::int64_t k = shift; k < 0; ++k)
            shifted.factor = container::crc32_weight_after(shifted.factor);
        shifted.raw_target =
            raw(recorded.checksum,
                static_cast<std::uint64_t>(static_cast<std::int64_t>(mapped.output) + shift));
        shifted.raw_whole = raw(crc, mapped.output);
        shifted.place =
            container::crc32_shift(container::CRC32_LAST_BYTE_WEIGHT, mapped.output - 1);
    }
    // Flipped bits first, the likelier damage, and changed bytes only where none fits; each
    // near where the damage showed first, then elsewhere (changed bytes only in a short
    // stream), until one pass finds a change that fits.
    struct Pass {
        bool changed_bytes;
        bool near;
    };
    const Shifted start = searcher.shifted;
    for (const Pass pass :
         {Pass{false, true}, Pass{false, false}, Pass{true, true}, Pass{true, false}}) {
        if (searcher.found.accepted > 0 || (pass.near && near_to == near_from) ||
            (pass.changed_bytes && !pass.near && !all_bytes))
            continue;
        searcher.from = pass.near ? near_from : 0;
        searcher.to = pass.near ? near_to : NONE;
        searcher.skip_from = pass.near ? 0 : near_from;
        searcher.skip_to = pass.near ? 0 : near_to;
        searcher.shifted = start;
        for (std::size_t b = 0; b < mapped.blocks; ++b) {
            const BlockPlace& block = memory.blocks[b];
            if (block.data_bit == NONE || block.end_bit == NONE ||
                block.data_bit / 8 >= searcher.to || block.end_bit / 8 < searcher.from)
                continue;
            if (block.type == deflate::STORED_BLOCK) {
                // A stored byte changed leaves the size as it is.
                if (shift == 0) search_stored_block(searcher, block, pass.changed_bytes);
            } else if (build_tables(tables, memory.codes[b]) && list_items(searcher, block)) {
                search_coded_block(searcher, block, pass.changed_bytes);
            }
        }
    }
    search.found = searcher.found;
    return search;
}

}  // namespace recover
