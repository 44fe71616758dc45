// The weighed search's guesses, block by block, each stepped item by item over the coded bytes
// in the window until it falls back in step; and the rounds, near the damage first.
#include "recover/weighed_search.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "container/checksums.h"
#include "deflate/alphabet.h"
#include "inflate/item_step.h"
#include "recover/crc_weights.h"
#include "recover/size_change.h"
#include "recover/stream_map.h"
#include "recover/stream_record.h"

namespace recover {

namespace {

using inflate::ItemKind;
using inflate::ItemStep;

// A guess that has not fallen in step within this many items or its detour's capacity is taken
// for one that never does: Huffman codes fall back in step within a few codes.
constexpr unsigned MOST_STEPS = 64;
// The most that the change may have made the output shorter or longer.
constexpr std::size_t MOST_SIZE_CHANGE = 2048;

// At least 57 bits from bit on, first bit lowest; bytes past the window read as zeros.
std::uint64_t peek(const InputWindow& window, std::uint64_t bit) {
    const std::uint64_t at = bit / 8;
    std::uint64_t word = 0;
    if (at >= window.start && at + 8 <= window_end(window)) {
        std::memcpy(&word, window.bytes + (at - window.start), sizeof word);
    } else {
        for (std::uint64_t k = 0; k < 8; ++k)
            if (at + k >= window.start && at + k < window_end(window))
                word |= std::uint64_t{window.bytes[at + k - window.start]} << (8 * k);
    }
    return word >> (bit % 8);
}

// The search's state: what it is judged against and what it found.
struct Searcher {
    const inflate::ItemCodes* codes;
    InputWindow* window;  // with the guess in hand made in it
    WeighedMemory* memory;
    WeighedOutput output;
    const Item* items;
    std::size_t item_count;    // items[item_count]: the block's end
    std::uint32_t difference;  // the CRC's: what a guess must change it by
    SizeChangeSums sums;
    // The coded bytes whose changes this round tries: [from, to) but for [skip_from, skip_to).
    std::uint64_t from;
    std::uint64_t to;
    std::uint64_t skip_from;
    std::uint64_t skip_to;
    SearchResult found;
};

bool build_codes(inflate::ItemCodes& codes, const BlockCodes& block) {
    return inflate::build_item_codes(codes, block.type, std::span(block.litlen, block.litlen_count),
                                     std::span(block.distance, block.distance_count));
}

bool in_round(const Searcher& searcher, std::uint64_t at) {
    return at >= searcher.from && at < searcher.to &&
           (at < searcher.skip_from || at >= searcher.skip_to);
}

void accept(Searcher& searcher, std::uint64_t at, std::uint8_t mask) {
    const std::uint8_t was = window_byte(*searcher.window, at);
    if (searcher.found.accepted++ == 0)
        searcher.found.first = {at, was, static_cast<std::uint8_t>(was ^ mask)};
}

// Where a guess's detour ended: in step with the stream's item k, its output at out; or never
// in step (k 0).
struct Detour {
    std::size_t k;
    std::uint64_t out;
};

// The detour of the guess made in the window, whose changed bits run to last, decoded from
// item first on into memory's detour until it falls in step.
Detour walk_detour(const Searcher& searcher, std::size_t first, std::uint64_t last) {
    const WeighedMemory& memory = *searcher.memory;
    const Item* const items = searcher.items;
    const std::uint64_t end_bit = items[searcher.item_count].bit;
    const std::uint64_t begin = items[first].copy.out;
    std::uint64_t bit = items[first].bit;
    std::uint64_t out = begin;
    std::size_t k = first + 1;  // the stream's next item boundary
    std::uint8_t* const detour = searcher.memory->detour;
    for (unsigned steps = 0; steps < MOST_STEPS; ++steps) {
        const ItemStep step = inflate::step_item(*searcher.codes, peek(*searcher.window, bit));
        if (step.kind == ItemKind::invalid || step.kind == ItemKind::end) break;
        if (step.kind == ItemKind::literal) {
            if (out - begin >= DETOUR_CAPACITY) break;
            detour[out++ - begin] = static_cast<std::uint8_t>(step.value);
        } else {
            if (step.distance > out || out - begin >= DETOUR_CAPACITY) break;
            for (std::uint32_t q = 0; q < step.value; ++q, ++out) {
                const std::uint64_t source = out - step.distance;
                detour[out - begin] =
                    source >= begin ? detour[source - begin] : memory.output[source];
            }
        }
        bit += step.bits;
        if (bit > end_bit) break;
        while (items[k].bit < bit)
            ++k;
        // The same items from here. The block's end is no item: what follows it is the next
        // block's header.
        if (items[k].bit == bit && bit > last) return {k == searcher.item_count ? 0 : k, out};
    }
    return {0, 0};
}

// The guess that changes the byte at by mask, whose changed bits run to last, decoded from
// item first on until it falls in step: accepted where its detour makes the CRC's difference.
void try_guess(Searcher& searcher, std::size_t first, std::uint64_t at, std::uint8_t mask,
               std::uint64_t last) {
    WeighedMemory& memory = *searcher.memory;
    ++searcher.found.guesses;
    const std::uint8_t was = window_byte(*searcher.window, at);
    change_in_window(*searcher.window, {at, static_cast<std::uint8_t>(was ^ mask)});
    const Detour walked = walk_detour(searcher, first, last);
    change_in_window(*searcher.window, {at, was});
    const std::size_t k = walked.k;
    if (k == 0) return;
    const Item* const items = searcher.items;
    const std::uint64_t begin = items[first].copy.out;
    const std::size_t length = walked.out - begin;
    // In step: the same output length, or never the same data.
    if (searcher.sums.change != 0) {
        if (static_cast<std::int64_t>(walked.out) - items[k].copy.out == searcher.sums.change &&
            size_change_fits(searcher.sums, searcher.output, items, first, k,
                             std::span(memory.detour, length), memory.correction))
            accept(searcher, at, mask);
        return;
    }
    if (items[k].copy.out != walked.out) return;
    // The stream's own copies inside the detour, which the guess replaced: their weight does
    // not reach the bytes they copied.
    std::uint32_t* const reach = memory.correction;
    std::fill_n(reach, length, 0u);
    for (std::size_t i = first; i < k; ++i)
        add_copy_reach(items[i].copy, begin, memory.weight, reach);
    if (weighed_change(std::span(memory.output + begin, length), std::span(memory.detour, length),
                       memory.weight + begin, reach) == searcher.difference)
        accept(searcher, at, mask);
}

// The block's items as the stream has them, through the block's end; false where they do
// not fit or do not end where the decoder said.
bool list_items(Searcher& searcher, const BlockPlace& block) {
    Item* const items = searcher.memory->items;
    std::uint64_t bit = block.data_bit;
    std::uint64_t out = block.out;
    std::size_t count = 0;
    for (;;) {
        if (count == WEIGHED_ITEM_CAPACITY || bit >= block.end_bit) return false;
        const ItemStep step = inflate::step_item(*searcher.codes, peek(*searcher.window, bit));
        if (step.kind == ItemKind::invalid) return false;
        Item& item = items[count++];
        item = {bit, {static_cast<std::uint32_t>(out), 0, 0}, 0, 0, 0};
        take_sums(searcher.sums, searcher.output, item);
        bit += step.bits;
        if (step.kind == ItemKind::end) break;
        if (step.kind == ItemKind::match) {
            item.copy.length = static_cast<std::uint16_t>(step.value);
            item.copy.distance = static_cast<std::uint16_t>(step.distance);
            out += step.value;
        } else {
            out += 1;
        }
    }
    // The end-of-block code is the last item; past it, the block's end.
    items[count] = {bit, {static_cast<std::uint32_t>(out), 0, 0}, 0, 0, 0};
    take_sums(searcher.sums, searcher.output, items[count]);
    searcher.items = items;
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
                if (in_round(searcher, bit / 8))
                    try_guess(searcher, i, bit / 8, static_cast<std::uint8_t>(1u << (bit % 8)),
                              bit);
        return;
    }
    const Item* const end = items + count + 1;
    const std::uint64_t last = std::min(block.end_bit / 8, searcher.to);
    for (std::uint64_t at = std::max((block.data_bit + 7) / 8, searcher.from); at < last; ++at) {
        if (!in_round(searcher, at)) continue;
        for (unsigned mask = 1; mask < 256; ++mask) {
            if (std::has_single_bit(mask)) continue;  // tried as a flipped bit
            const std::uint64_t low = 8 * at + static_cast<unsigned>(std::countr_zero(mask));
            const std::uint64_t high = 8 * at + 31 - static_cast<unsigned>(std::countl_zero(mask));
            const Item* const holder =
                std::upper_bound(items, end, low,
                                 [](std::uint64_t b, const Item& item) { return b < item.bit; }) -
                1;
            try_guess(searcher, static_cast<std::size_t>(holder - items), at,
                      static_cast<std::uint8_t>(mask), high);
        }
    }
}

// A stored block's bytes, each bit flipped or where bytes is set each changed otherwise: a
// change makes its own output byte, and the copies of it, differ.
void search_stored_block(Searcher& searcher, const BlockPlace& block, bool bytes) {
    for (std::uint64_t at = block.data_bit / 8; at < block.end_bit / 8; ++at) {
        if (!in_round(searcher, at)) continue;
        const std::uint32_t weight = searcher.output.weight[block.out + (at - block.data_bit / 8)];
        // A change is the sum of its bits' changes.
        std::uint32_t bit_changes[8];
        for (unsigned k = 0; k < 8; ++k)
            bit_changes[k] =
                container::crc32_byte_change(weight, static_cast<std::uint8_t>(1u << k));
        for (unsigned mask = 1; mask < 256; ++mask) {
            if (bytes == std::has_single_bit(mask)) continue;
            ++searcher.found.guesses;
            std::uint32_t change = 0;
            for (unsigned k = 0; k < 8; ++k)
                if ((mask >> k & 1) != 0) change ^= bit_changes[k];
            if (change == searcher.difference)
                accept(searcher, at, static_cast<std::uint8_t>(mask));
        }
    }
}

// The stream mapped and its record read: its CRC, the record's, and the size change a guess
// must make; false where the stream cannot be searched (a read error then in found.error).
struct Judged {
    StreamMap map;
    std::uint32_t crc;
    std::uint32_t recorded;
    std::int64_t size_change;
};

bool judge_stream(DecodingMemory& decoding, WeighedMemory& memory, InputWindow& window,
                  std::uint64_t first_bit, const container::ContainerHead& head, Judged& judged,
                  SearchResult& found) {
    if (!map_stream(decoding, memory, window, first_bit, judged.map)) {
        found.error = window.error;
        return false;
    }
    const StreamMap& map = judged.map;
    if (map.blocks == 0) return false;
    // The record after the stream, read as the decoded data suggest.
    judged.crc = container::crc32(std::span(memory.output, map.output));
    const std::uint64_t end_byte = (memory.blocks[map.blocks - 1].end_bit + 7) / 8;
    const std::optional<container::RecordCheck> check = complete_record_after(
        window, head, first_bit, end_byte, first_bit / 8, judged.crc, map.output);
    if (!check) {
        found.error = window.error;
        return false;
    }
    if (!check->record.checksum_recorded || !check->record.size_recorded) return false;
    const container::ContainerRecord& recorded = check->record;
    judged.recorded = recorded.checksum;
    // By how much a guess must make the output longer: one change makes at most a few
    // matches' worth.
    const std::uint64_t size = recorded.size_modulo_2_32 ? map.output & 0xFFFFFFFF : map.output;
    std::int64_t change = static_cast<std::int64_t>(recorded.size - size);
    if (recorded.size_modulo_2_32) change = static_cast<std::int32_t>(recorded.size - size);
    judged.size_change = change;
    return change <= static_cast<std::int64_t>(MOST_SIZE_CHANGE) &&
           change >= -static_cast<std::int64_t>(MOST_SIZE_CHANGE) &&
           static_cast<std::int64_t>(map.output) + change > 0;
}

}  // namespace

SearchResult search_whole_stream(DecodingMemory& decoding, SearchMemory& search_memory,
                                 InputWindow& window, std::uint64_t first_bit,
                                 const container::ContainerHead& head, const SearchPlan& plan) {
    WeighedMemory& memory = search_memory.weighed;
    SearchResult found{false, 0, {}, 0, 0, 0, 0};
    Judged judged{};
    if (!judge_stream(decoding, memory, window, first_bit, head, judged, found)) return found;
    const StreamMap& map = judged.map;
    // The coded bytes before where the damage showed, where the change most likely lies.
    std::uint64_t near_from = 0, near_to = 0;
    if (plan.near_bit != NONE) {
        near_to = plan.near_bit / 8 + 1;
        near_from = near_to - std::min(near_to, plan.near_bytes);
    }
    const bool all_bytes = memory.blocks[map.blocks - 1].end_bit - first_bit <= plan.whole_bits;
    found.searched = true;
    weigh_output(std::span(memory.copies, map.copies), std::span(memory.weight, map.output));
    inflate::ItemCodes codes{};
    const WeighedOutput output{memory.output, memory.weight, map.output, memory.copies, map.copies};
    Searcher searcher{&codes, &window, &memory, output, nullptr, 0,    judged.crc ^ judged.recorded,
                      {},     0,       0,       0,      0,       found};
    if (judged.size_change == 0 && searcher.difference == 0) return found;
    if (judged.size_change != 0)
        searcher.sums = start_size_change(output, judged.size_change, judged.crc, judged.recorded);
    // Flipped bits first, the likelier damage, and changed bytes only where none fits; each
    // near where the damage showed first, then elsewhere (changed bytes only in a short
    // stream), until one round finds a change that fits.
    struct Round {
        bool changed_bytes;
        bool near;
    };
    const SizeChangeSums start = searcher.sums;
    for (const Round round :
         {Round{false, true}, Round{false, false}, Round{true, true}, Round{true, false}}) {
        if (searcher.found.accepted > 0 || (round.near && near_to == near_from) ||
            (round.changed_bytes && !round.near && !all_bytes))
            continue;
        searcher.from = round.near ? near_from : 0;
        searcher.to = round.near ? near_to : NONE;
        searcher.skip_from = round.near ? 0 : near_from;
        searcher.skip_to = round.near ? 0 : near_to;
        searcher.sums = start;
        for (std::size_t b = 0; b < map.blocks; ++b) {
            const BlockPlace& block = memory.blocks[b];
            if (block.data_bit == NONE || block.end_bit == NONE ||
                block.data_bit / 8 >= searcher.to || block.end_bit / 8 < searcher.from)
                continue;
            if (block.type == deflate::STORED_BLOCK) {
                // A stored byte changed leaves the size as it is.
                if (judged.size_change == 0)
                    search_stored_block(searcher, block, round.changed_bytes);
            } else if (build_codes(codes, memory.codes[b]) && list_items(searcher, block)) {
                search_coded_block(searcher, block, round.changed_bytes);
            }
        }
    }
    return searcher.found;
}

}  // namespace recover
