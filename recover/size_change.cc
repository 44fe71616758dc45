// The forward sweep of the size change's sums, and a guess judged by them.
#include "recover/size_change.h"

#include <algorithm>

#include "container/checksums.h"

namespace recover {

namespace {

// The byte at output offset i, or zero past the output's ends.
std::uint8_t byte_or_zero(const WeighedOutput& output, std::int64_t i) {
    return i >= 0 && static_cast<std::size_t>(i) < output.size
               ? output.bytes[static_cast<std::size_t>(i)]
               : 0;
}

// The forward sweep to output offset to.
void move_to(SizeChangeSums& s, const WeighedOutput& output, std::uint64_t to) {
    for (; s.p < to; ++s.p, s.place = container::crc32_weight_after(s.place)) {
        const std::size_t p = s.p;
        const auto at = static_cast<std::int64_t>(p);
        const std::uint8_t byte = output.bytes[p];
        s.prefix = container::crc32_add_byte_change(s.prefix, s.place, byte);
        // p leaves the rest: its own byte is read s bytes on by those that copy it...
        s.moved = container::crc32_add_byte_change(
            s.moved, output.weight[p] ^ s.place,
            static_cast<std::uint8_t>(byte_or_zero(output, at + s.change) ^ byte));
        // ...and the byte it copies no longer reaches the rest through it.
        while (s.copy < output.copy_count &&
               std::size_t{output.copies[s.copy].out} + output.copies[s.copy].length <= p)
            ++s.copy;
        if (s.copy < output.copy_count && output.copies[s.copy].out <= p) {
            const std::int64_t source = at - output.copies[s.copy].distance;
            s.moved = container::crc32_add_byte_change(
                s.moved, output.weight[p],
                static_cast<std::uint8_t>(byte_or_zero(output, source + s.change) ^
                                          output.bytes[static_cast<std::size_t>(source)]));
        }
    }
}

// The CRC without its start and end conditions: crc32 starts its register at all ones and
// inverts it at the end.
std::uint32_t raw(std::uint32_t value, std::uint64_t length) {
    return value ^ 0xFFFFFFFF ^ container::crc32_shift(0xFFFFFFFF, length);
}

}  // namespace

SizeChangeSums start_size_change(const WeighedOutput& output, std::int64_t change,
                                 std::uint32_t crc, std::uint32_t recorded) {
    SizeChangeSums sums{};
    sums.change = change;
    sums.factor =
        container::crc32_shift(container::CRC32_LAST_BYTE_WEIGHT,
                               static_cast<std::uint64_t>(std::max<std::int64_t>(change, 0)));
    for (std::int64_t k = change; k < 0; ++k)
        sums.factor = container::crc32_weight_after(sums.factor);
    sums.raw_target =
        raw(recorded, static_cast<std::uint64_t>(static_cast<std::int64_t>(output.size) + change));
    sums.raw_whole = raw(crc, output.size);
    sums.place = container::crc32_shift(container::CRC32_LAST_BYTE_WEIGHT, output.size - 1);
    return sums;
}

void take_sums(SizeChangeSums& sums, const WeighedOutput& output, Item& item) {
    if (sums.change == 0) return;
    move_to(sums, output, item.copy.out);
    item.place = sums.place;
    item.prefix = container::crc32_change_of(sums.prefix);
    item.moved = container::crc32_change_of(sums.moved);
}

bool size_change_fits(const SizeChangeSums& s, const WeighedOutput& output, const Item* items,
                      std::size_t first, std::size_t k, std::span<const std::uint8_t> detour,
                      std::uint32_t* reach) {
    const std::uint64_t p0 = items[first].copy.out, p1 = items[k].copy.out;
    const std::int64_t low = std::max<std::int64_t>(0, static_cast<std::int64_t>(p0) - s.change);
    // Offset j before p1 weighs as the guess's byte j + s: the detour's bytes, and the window
    // its rest reads, share one walk back from p1's place. reach[j - low]: the weight by which
    // the rest reads byte j, that is its own weight less its place and less that of the
    // stream's copies of it before p1.
    const std::size_t length = detour.size();
    const auto window = static_cast<std::size_t>(static_cast<std::int64_t>(p1) - low);
    std::uint64_t sum = 0;
    std::uint32_t place = container::crc32_weight_before(items[k].place);
    for (std::size_t m = length; m-- > 0; place = container::crc32_weight_before(place)) {
        sum = container::crc32_add_byte_change(sum, place, detour[m]);
        const std::int64_t j = static_cast<std::int64_t>(p0 + m) - s.change;
        if (j >= low) reach[j - low] = output.weight[j] ^ place;
    }
    const Copy* const copies = output.copies;
    const Copy* const end = copies + output.copy_count;
    const Copy* const from = std::partition_point(copies, end, [&](const Copy& copy) {
        return static_cast<std::int64_t>(copy.out) + copy.length <= low;
    });
    for (const Copy* copy = from; copy < end && copy->out < p1; ++copy)
        for (std::uint32_t q = 0; q < copy->length; ++q) {
            const std::int64_t r = std::int64_t{copy->out} + q;
            if (r >= low && r < static_cast<std::int64_t>(p1) && r - copy->distance >= low)
                reach[r - copy->distance - low] ^= output.weight[r];
        }
    for (std::size_t i = 0; i < window; ++i) {
        const std::int64_t at = low + static_cast<std::int64_t>(i) + s.change;  // in the guess
        const auto change = static_cast<std::uint8_t>(
            detour[static_cast<std::size_t>(at - static_cast<std::int64_t>(p0))] ^
            byte_or_zero(output, at));
        sum = container::crc32_add_byte_change(sum, reach[i], change);
    }
    const std::uint32_t raw_guess = container::crc32_multiply(s.factor, items[first].prefix) ^
                                    container::crc32_change_of(sum) ^ s.raw_whole ^
                                    items[k].prefix ^ items[k].moved;
    return raw_guess == s.raw_target;
}

}  // namespace recover
