// The first blocks read straight from memory, rejecting only what the block loop,
// read_dynamic_header, decode_huffman_block and the stored block copy of the decoder, strict,
// reject there. Whatever this cannot settle with the bytes it has is left to the decoder.
#include "blockstart/block_start_check.h"

#include <algorithm>
#include <optional>

#include "blockstart/dynamic_check.h"
#include "blockstart/fixed_walk.h"
#include "blockstart/memory_bits.h"
#include "deflate/alphabet.h"

namespace blockstart {

namespace {

// How many blocks are looked at. Bytes that cannot start a stream fail within a few blocks;
// a real stream's are left to the decoder.
constexpr unsigned BLOCKS_CHECKED = 16;
// How many fixed-code items and blocks the walk of a stream whose trial decode failed goes
// through: as many as the largest window holds.
constexpr unsigned FAILED_STREAM_ITEMS = 1u << 22;
constexpr unsigned FAILED_STREAM_BLOCKS = 1u << 22;

// What one look asks: the blocks from bits on, decoded counting the bytes that a distance
// may reach back to before them, as far as checked. With until_final, a final block that
// ends with fewer than fewest_decoded decoded fails too. With walked, the first block is a
// fixed-code one whose walk goes on from there.
struct BlocksLook {
    MemoryBits bits;
    std::uint32_t decoded;
    CheckedBlocks checked;
    std::uint64_t fewest_decoded;
    std::optional<OpenWalk> walked;
    unsigned items;   // fixed-code items walked at most
    unsigned blocks;  // blocks looked at at most
};

// Whether the blocks of request may start a stream. memo_walk, where given, keeps the places
// that the walks through fixed-code blocks pass and stops at those its memo holds.
bool may_start_blocks(LookScratch& scratch, const BlocksLook& request, MemoWalk* memo_walk) {
    MemoryBits bits = request.bits;
    std::uint32_t decoded = request.decoded;
    unsigned items_left = request.items;
    for (unsigned block = 0; block < request.blocks && has_word(bits); ++block) {
        std::uint32_t header = 0;
        const bool resumed = block == 0 && request.walked.has_value();
        if (resumed) {
            header = bits.bytes[0] & 7;
            bits.position = request.walked->bit;
            decoded = request.walked->decoded;
        } else {
            header = take(bits, 3);
        }
        BlockLook look = BlockLook::fault;
        if (resumed && request.walked->ended)
            look = BlockLook::ended;
        else
            switch (header >> 1) {
            case deflate::STORED_BLOCK:
                look = stored_block(bits, decoded);
                break;
            case deflate::FIXED_BLOCK:
                if (memo_walk == nullptr) {
                    look = fixed_block<false>(bits, decoded, items_left, nullptr);
                    break;
                }
                memo_walk->final = header & 1;
                look = fixed_block<true>(bits, decoded, items_left, memo_walk);
                break;
            case deflate::DYNAMIC_BLOCK:
                look = dynamic_block(scratch, bits);
                break;
            default:
                break;
            }
        if (look != BlockLook::ended) return look != BlockLook::fault;
        if ((header & 1) != 0) return decoded >= request.fewest_decoded;
        if (request.checked == CheckedBlocks::first) return true;
    }
    return true;
}

// A walk from the byte at offset that keeps its places in memo. Only the places it writes
// are read, so its array is not cleared.
MemoWalk memo_walk(FaultMemo& memo, std::uint64_t offset) {
    MemoWalk walk;
    walk.memo = &memo;
    walk.first_bit = 8 * offset;
    walk.passed_count = 0;
    walk.seen = 0;
    walk.keep_mask = 0;
    return walk;
}

}  // namespace

bool may_start_stream(LookScratch& scratch, std::span<const std::uint8_t> bytes,
                      CheckedBlocks checked) {
    const BlocksLook request{MemoryBits{bytes.data(), bytes.size(), 0},
                             0,
                             checked,
                             0,
                             std::nullopt,
                             FIXED_ITEMS_CHECKED,
                             BLOCKS_CHECKED};
    return may_start_blocks(scratch, request, nullptr);
}

bool may_start_raw_stream(LookScratch& scratch, const RawStart& start, FaultMemo& memo) {
    MemoWalk walk = memo_walk(memo, start.offset);
    const BlocksLook request{MemoryBits{start.bytes.data(), start.bytes.size(), 0},
                             0,
                             CheckedBlocks::until_final,
                             start.fewest_decoded,
                             start.walked,
                             FIXED_ITEMS_CHECKED,
                             BLOCKS_CHECKED};
    const bool may = may_start_blocks(scratch, request, &walk);
    if (!may) {
        keep_passed_places(memo, {walk.passed.data(), walk.passed_count});
        return false;
    }
    std::copy_n(walk.passed.begin(), walk.passed_count, memo.pending.begin());
    memo.pending_count = walk.passed_count;
    memo.pending_offset = start.offset;
    return true;
}

void keep_failed_raw_walk(std::uint64_t offset, std::uint64_t end_bit, FaultMemo& memo) {
    if (memo.pending_offset != offset) return;
    // The walk's places lie in file order, each kept as twice its bit, plus the final bit,
    // plus one.
    std::size_t count = 0;
    while (count < memo.pending_count && (memo.pending[count].bit - 1) / 2 < end_bit)
        count += 1;
    keep_passed_places(memo, {memo.pending.data(), count});
    memo.pending_offset = ~std::uint64_t{0};
}

void keep_failed_raw_stream(LookScratch& scratch, const RawStart& start, FaultMemo& memo) {
    MemoWalk walk = memo_walk(memo, start.offset);
    const BlocksLook request{MemoryBits{start.bytes.data(), start.bytes.size(), 0},
                             0,
                             CheckedBlocks::until_final,
                             start.fewest_decoded,
                             std::nullopt,
                             FAILED_STREAM_ITEMS,
                             FAILED_STREAM_BLOCKS};
    may_start_blocks(scratch, request, &walk);
    keep_passed_places(memo, {walk.passed.data(), walk.passed_count});
}

bool may_start_block(LookScratch& scratch, std::span<const std::uint8_t> bytes,
                     std::size_t first_bit) {
    const BlocksLook request{MemoryBits{bytes.data(), bytes.size(), first_bit},
                             deflate::LARGEST_DISTANCE,
                             CheckedBlocks::first,
                             0,
                             std::nullopt,
                             FIXED_ITEMS_CHECKED,
                             BLOCKS_CHECKED};
    return may_start_blocks(scratch, request, nullptr);
}

}  // namespace blockstart
