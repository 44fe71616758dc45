// The first blocks read straight from memory, rejecting only what the block loop,
// read_dynamic_header, decode_huffman_block and the stored block copy of the decoder, strict,
// reject there. Whatever this cannot settle with the bytes it has is left to the decoder.
#include "blockstart/block_start_check.h"

#include "blockstart/dynamic_check.h"
#include "blockstart/fixed_walk.h"
#include "blockstart/memory_bits.h"
#include "deflate/alphabet.h"

namespace blockstart {

namespace {

// How many blocks are looked at. Bytes that cannot start a stream fail within a few blocks;
// a real stream's are left to the decoder.
constexpr unsigned BLOCKS_CHECKED = 16;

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
    if (!may) keep_passed_places(walk);
    return may;
}

bool may_start_block(LookScratch& scratch, std::span<const std::uint8_t> bytes, std::size_t first_bit) {
    return may_start_blocks(scratch, MemoryBits{bytes.data(), bytes.size(), first_bit},
                            deflate::LARGEST_DISTANCE, CheckedBlocks::first, nullptr);
}

}  // namespace blockstart
