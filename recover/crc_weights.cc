// The backward sweep that weighs the output, and the sum of weighed changes.
#include "recover/crc_weights.h"

#include <algorithm>

#include "container/checksums.h"

namespace recover {

void weigh_output(std::span<const Copy> copies, std::span<std::uint32_t> weight) {
    std::fill(weight.begin(), weight.end(), 0u);
    // Going backwards, a byte's weight is whole before the byte it copies gets it.
    std::uint32_t place = container::CRC32_LAST_BYTE_WEIGHT;
    std::size_t next = copies.size();  // past the copy that may hold the byte in hand
    for (std::size_t j = weight.size(); j-- > 0; place = container::crc32_weight_before(place)) {
        weight[j] ^= place;
        while (next > 0 && copies[next - 1].out > j)
            --next;
        if (next > 0) {
            const Copy& copy = copies[next - 1];
            if (j < std::size_t{copy.out} + copy.length) weight[j - copy.distance] ^= weight[j];
        }
    }
}

std::uint32_t weighed_change(std::span<const std::uint8_t> was, std::span<const std::uint8_t> now,
                             const std::uint32_t* weight, const std::uint32_t* reach) {
    std::uint64_t change = 0;
    for (std::size_t j = 0; j < was.size(); ++j) {
        const auto delta = static_cast<std::uint8_t>(now[j] ^ was[j]);
        if (delta != 0)
            change = container::crc32_add_byte_change(change, weight[j] ^ reach[j], delta);
    }
    return container::crc32_change_of(change);
}

}  // namespace recover
