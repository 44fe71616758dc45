// The recent bytes a decoder started afresh takes as its history.
#include "recover/decoding.h"

namespace recover {

namespace {

constexpr std::size_t RING_MASK = sizeof RecentBytes::ring - 1;

}  // namespace

void keep_recent(RecentBytes& recent, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes)
        recent.ring[recent.count++ & RING_MASK] = byte;
}

void keep_zeros(RecentBytes& recent, std::uint64_t count) {
    // Only the last ring's worth stays.
    const std::uint64_t kept = std::min<std::uint64_t>(count, sizeof recent.ring);
    recent.count += count - kept;
    for (std::uint64_t k = 0; k < kept; ++k)
        recent.ring[recent.count++ & RING_MASK] = 0;
}

std::span<const std::uint8_t> recent_history(const RecentBytes& recent, std::uint8_t* history) {
    const std::uint64_t count =
        std::min<std::uint64_t>(recent.count - recent.first, deflate::LARGEST_DISTANCE);
    for (std::uint64_t k = 0; k < count; ++k)
        history[k] = recent.ring[(recent.count - count + k) & RING_MASK];
    return {history, static_cast<std::size_t>(count)};
}

}  // namespace recover
