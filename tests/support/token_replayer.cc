// Replays a token stream byte by byte, the way any reader of the format would.
#include "tests/support/token_replayer.h"

#include <algorithm>
#include <cstdio>

namespace test_support {

namespace {

// Reads the four bytes at index * TOKEN_SIZE: the distance in the first two, little-endian, and
// the value in the next two. The caller keeps index below the count of whole tokens. position is
// only stored.
ReplayedToken token_at(std::span<const std::uint8_t> stream, std::size_t index,
                       std::uint64_t position) {
    const std::uint8_t* const bytes = stream.data() + index * TOKEN_SIZE;
    return ReplayedToken{position, static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8),
                         static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8)};
}

// A literal rebuilds one byte and a match rebuilds as many bytes as its length.
std::uint64_t covered_bytes(const ReplayedToken& token) {
    return token.distance == 0 ? 1 : token.value;
}

// rebuilt counts the bytes before the token, so after 5 bytes a distance of 5 is good and a
// distance of 6 reaches before the input.
bool is_good(const ReplayedToken& token, std::uint64_t rebuilt) {
    if (token.distance == 0) return token.value <= 0xFF;
    return token.distance <= FARTHEST_DISTANCE && token.value >= SHORTEST_TOKEN_LENGTH &&
           token.value <= LONGEST_TOKEN_LENGTH && token.distance <= rebuilt;
}

// Token 3, for example, is at stream offset 12.
std::string where(std::size_t index, std::uint64_t position) {
    char text[96];
    std::snprintf(text, sizeof text, "token %zu (stream offset %zu, input position %llu): ", index,
                  index * TOKEN_SIZE, static_cast<unsigned long long>(position));
    return text;
}

// What is wrong with a token that is not good after `rebuilt` bytes.
std::string token_fault(const ReplayedToken& token, std::uint64_t rebuilt) {
    // The checks run in the same order as is_good's, so the message names the first rule the token
    // breaks.
    char text[96];
    if (token.distance == 0)
        std::snprintf(text, sizeof text, "literal value 0x%04X has a non-zero fourth byte",
                      token.value);
    else if (token.distance > FARTHEST_DISTANCE)
        std::snprintf(text, sizeof text, "distance %u is outside 1..%u", token.distance,
                      FARTHEST_DISTANCE);
    else if (token.value < SHORTEST_TOKEN_LENGTH || token.value > LONGEST_TOKEN_LENGTH)
        std::snprintf(text, sizeof text, "length %u is outside %u..%u", token.value,
                      SHORTEST_TOKEN_LENGTH, LONGEST_TOKEN_LENGTH);
    else
        std::snprintf(text, sizeof text, "distance %u reaches before the input (%llu bytes so far)",
                      token.distance, static_cast<unsigned long long>(rebuilt));
    return text;
}

}  // namespace

Replay replay_tokens(std::span<const std::uint8_t> stream) {
    Replay replay;
    // First the tokens alone: whether one is good depends only on how many bytes precede it.
    const std::size_t count = stream.size() / TOKEN_SIZE;
    // Sized for every whole token, then cut back to the good ones once the first bad token is
    // found.
    replay.tokens.resize(count);
    ReplayedToken* const tokens = replay.tokens.data();
    std::uint64_t rebuilt = 0;
    std::size_t good = 0;
    // Each token records the number of bytes rebuilt before it. Only the prefix before the first
    // bad token is kept.
    for (; good < count; ++good) {
        const ReplayedToken token = token_at(stream, good, rebuilt);
        if (!is_good(token, rebuilt)) {
            replay.error = where(good, rebuilt) + token_fault(token, rebuilt);
            break;
        }
        tokens[good] = token;
        rebuilt += covered_bytes(token);
    }
    replay.tokens.resize(good);
    // A bad token's message takes precedence. Trailing bytes that do not make a whole token are
    // ignored apart from this message.
    if (replay.error.empty() && stream.size() % TOKEN_SIZE != 0)
        replay.error = "stream size " + std::to_string(stream.size()) + " is not a multiple of 4";

    // Sized exactly from the first pass. Every match there had distance ≤ rebuilt, so
    // out[-distance] never reads before the buffer. After "a", for example, the match (1, 4) gives
    // "aaaaa".
    replay.bytes.resize(rebuilt);
    std::uint8_t* out = replay.bytes.data();
    for (std::size_t index = 0; index < good; ++index) {
        const ReplayedToken& token = tokens[index];
        if (token.distance == 0) {
            *out++ = static_cast<std::uint8_t>(token.value);
            continue;
        }
        // One byte at a time: the source may overlap the bytes this match appends.
        for (std::uint32_t copied = 0; copied < token.value; ++copied, ++out)
            *out = out[-token.distance];
    }
    return replay;
}

// Literals print as two hex digits, such as "literal 0x41", and matches as distance then length.
std::string describe_token(const ReplayedToken& token) {
    char text[48];
    if (token.distance == 0)
        std::snprintf(text, sizeof text, "literal 0x%02X", token.value);
    else
        std::snprintf(text, sizeof text, "match (%u, %u)", token.distance, token.value);
    return text;
}

// Compares whole tokens up to the shorter count. position advances by what the expected token
// covers, so the message gives the input position where the expected stream places the differing
// token.
std::string first_token_difference(std::span<const std::uint8_t> actual,
                                   std::span<const std::uint8_t> expected) {
    const std::size_t actual_count = actual.size() / TOKEN_SIZE;
    const std::size_t expected_count = expected.size() / TOKEN_SIZE;
    std::uint64_t position = 0;
    for (std::size_t index = 0; index < std::min(actual_count, expected_count); ++index) {
        const ReplayedToken got = token_at(actual, index, position);
        const ReplayedToken want = token_at(expected, index, position);
        if (got.distance != want.distance || got.value != want.value)
            return where(index, position) + "got " + describe_token(got) + ", expected " +
                   describe_token(want);
        position += covered_bytes(want);
    }
    // All shared tokens were equal, so byte equality here means the streams are identical and the
    // result is empty.
    if (std::ranges::equal(actual, expected)) return {};
    // Same size and the same whole tokens, so only the leftover bytes after the last whole token
    // differ.
    if (actual.size() == expected.size()) return "the streams differ in a trailing partial token";
    return "stream sizes differ after " + std::to_string(std::min(actual_count, expected_count)) +
           " equal tokens: got " + std::to_string(actual.size()) + " bytes, expected " +
           std::to_string(expected.size());
}

}  // namespace test_support
