// The weighed search where the decoded size differs from the record's: a guess must then make
// the output longer (or shorter) by the size change, and its CRC is judged by sums that one
// forward sweep over the output keeps at every item.
//
// A guess falls back in step at a bit where the stream's items begin, its output offset the
// size change (s bytes) past theirs. From there the same items make the rest, each copy
// reading s bytes further on, so the rest's bytes are those that the stream's items make from
// the guess's last 32 KiB. With the CRC's sums taken without its start and end conditions
// (raw), and weights counted from the end, which the rest shares with the stream's:
//
//   raw(guess) = x^(8 s) prefix(p0) + detour + rest(p1) + moved(p1) + correction
//
// where p0 is where the guess starts, p1 where the stream's item it falls in step with
// starts; prefix(p) is the sum of the bytes before p, each by its place; rest(p1) that of the
// bytes from p1 on; moved(p1) is what the rest's sum gains where its copies read each byte
// before p1 from s bytes further on; the correction mends moved(p1) for the bytes of the
// guess's own detour. moved goes with p by two terms a byte, so one forward sweep gives it at
// every item. Bytes past the output's ends count as zeros in moved and in the correction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "recover/search_memory.h"

namespace recover {

// The stream's output as the weighed search holds it.
struct WeighedOutput {
    const std::uint8_t* bytes;
    const std::uint32_t* weight;
    std::size_t size;
    const Copy* copies;
    std::size_t copy_count;
};

struct SizeChangeSums {
    std::int64_t change;       // s: 0 where the size is the record's
    std::uint32_t factor;      // x^(8 s)
    std::uint32_t raw_target;  // the record's CRC, raw for the record's size
    std::uint32_t raw_whole;   // the stream's own output's, raw
    // The forward sweep, at output offset p: place(p), and prefix(p) and moved(p) unreduced.
    std::uint64_t p;
    std::uint32_t place;
    std::uint64_t prefix;
    std::uint64_t moved;
    std::size_t copy;  // the first copy that does not end before p
};

// The sums before the forward sweep, for an output whose CRC is crc where the record has
// recorded and a size change of change (not 0).
SizeChangeSums start_size_change(const WeighedOutput& output, std::int64_t change,
                                 std::uint32_t crc, std::uint32_t recorded);

// The sums at the item's output offset, the forward sweep moved on to it.
void take_sums(SizeChangeSums& sums, const WeighedOutput& output, Item& item);

// Whether the guess whose detour (from item first's output offset on) fell in step with item k
// fits the record, its output sums.change bytes longer. reach: scratch as long as the detour
// and the size change.
bool size_change_fits(const SizeChangeSums& sums, const WeighedOutput& output, const Item* items,
                      std::size_t first, std::size_t k, std::span<const std::uint8_t> detour,
                      std::uint32_t* reach);

}  // namespace recover
