// The memory a recovery works in, one record that the caller owns and passes down: the coded
// source and its window, the decoder's memory, the look's scratch memory, the damage pass's
// state, the output with its scratch, the intact pass's block list, the buffers that read the
// container's head and a PNG chunk, and the repair searches' memory. A program keeps one
// static; two records make two recoveries that do not meet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blockstart/look_scratch.h"
#include "container/coded_source.h"
#include "deflate/alphabet.h"
#include "deflate/statistics_line.h"
#include "files/file_offset.h"
#include "recover/decoding.h"
#include "recover/input_window.h"
#include "recover/recovered_output.h"
#include "recover/search_memory.h"

namespace recover {

// After damage inside a block, the bits from the end of the damaged range where the first
// whole code may start: a length code, its extra bits, a distance code and its extra bits.
inline constexpr std::uint64_t LONGEST_ITEM_BITS = 15 + 5 + 15 + 13;
// Items a step trial decodes from each such bit to see the decodings fall into step.
inline constexpr std::uint32_t STEP_ITEMS = 1024;
// The blocks begun last that a fault may make suspect.
inline constexpr std::size_t RECENT_BLOCKS = 64;
// The statistics of an intact stream's blocks, printed once the stream is known to be intact.
inline constexpr std::size_t MAX_INTACT_BLOCKS = std::size_t{1} << 20;
// A PNG chunk's type and data are read back for its CRC's syndrome up to this size.
inline constexpr std::size_t CHUNK_READ_BYTES = std::size_t{16} << 20;

// The code boundaries a step trial passed inside the damaged block, in order.
struct StepTrial {
    bool sound;  // no fault before STEP_ITEMS items or the block's end
    std::uint32_t count;
    std::uint64_t boundaries[STEP_ITEMS];
};

// A block begun: where it starts, in coded bits and in the output.
struct RecentBlock {
    std::uint64_t bit;
    std::uint64_t out;
};

// What the damage pass keeps from one decoding to the next.
struct DamageMemory {
    BlockCodes codes;    // of the block in hand
    BlockCodes resumed;  // of the block a pick-up inside it goes on with
    RecentBytes recent;
    std::uint8_t history[deflate::LARGEST_DISTANCE];  // recent's last bytes, in order
    RecentBlock recent_blocks[RECENT_BLOCKS];         // by block count, modulo RECENT_BLOCKS
    StepTrial trials[LONGEST_ITEM_BITS + 1];          // one from each bit a code may start at
};

// The intact pass's list of block statistics, printed once the record certifies the stream.
struct IntactBlocks {
    std::size_t count;
    deflate::BlockSizes blocks[MAX_INTACT_BLOCKS];
};

struct RecoveryMemory {
    CodedSource source;
    InputWindow window;
    DecodingMemory decoding;
    blockstart::LookScratch look;
    DamageMemory damage;
    RecoveredOutput output;
    IntactBlocks intact;
    // The head bytes read at the offset, which the source hands over before reading on; the
    // bytes read past where the input cannot seek; a PNG chunk's type, data and CRC.
    std::uint8_t head_bytes[container::CONTAINER_HEAD_BYTES];
    std::uint8_t skip_buffer[files::COPY_BUFFER_SIZE];
    std::uint8_t chunk_bytes[CHUNK_READ_BYTES];
    SearchMemory search;  // the nearby and the weighed search's
};

}  // namespace recover
