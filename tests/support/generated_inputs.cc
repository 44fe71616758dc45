// Generators built on std::mt19937_64 and integer arithmetic only, whose results the C++
// standard fixes; the library's distributions are left out because they are not fixed.
#include "tests/support/generated_inputs.h"

#include <algorithm>
#include <array>
#include <random>
#include <string_view>

namespace test_support {

namespace {

using Rng = std::mt19937_64;

// Reduces by modulo, which leans slightly toward small results for bounds that do not divide 2^64
// but is fixed for a given seed, as the reproducibility requires; bound must not be 0.
std::uint64_t below(Rng& rng, std::uint64_t bound) { return rng() % bound; }

std::uint64_t between(Rng& rng, std::uint64_t low, std::uint64_t high) {
    // Inclusive on both ends: between(rng, 4, 20) draws one of 17 values.
    return low + below(rng, high - low + 1);
}

// The most frequent English words, most frequent first; the rest of the vocabulary is
// made up from letters drawn by their frequency in English text.
constexpr std::array<std::string_view, 48> COMMON_WORDS = {
    "the",  "of",   "and",   "to",   "a",     "in",    "is",   "that", "for",  "it",
    "as",   "was",  "with",  "be",   "by",    "on",    "not",  "he",   "this", "are",
    "or",   "his",  "from",  "at",   "which", "but",   "have", "an",   "had",  "they",
    "you",  "were", "their", "one",  "all",   "we",    "can",  "her",  "has",  "there",
    "been", "if",   "more",  "when", "will",  "would", "who",  "so",
};
// Each letter is repeated roughly by its frequency, so a uniform index into this string draws
// letters by frequency.
constexpr std::string_view LETTERS_BY_FREQUENCY =
    "eeeeeeeeeeeetttttttttaaaaaaaaoooooooiiiiiiinnnnnnnsssssshhhhhh"
    "rrrrrrddddllllcccuuummmwwffggyyppbbvkjxqz";
constexpr std::size_t VOCABULARY_SIZE = 3000;

struct Vocabulary {
    std::vector<std::string> words;
    // Running sums of 1,000,000 / (rank + 1): 1,000,000, then 1,500,000, then 1,833,333, so a word
    // is picked in proportion to its own step.
    std::vector<std::uint64_t> cumulative_weight;  // Zipf-like: rank r weighs 1 / (r + 1)
};

// One vocabulary for every text, made from its own seed.
Vocabulary make_vocabulary() {
    // A fixed seed, separate from the caller's, so every text shares the same words whatever seed
    // is passed.
    Rng rng(1951);
    Vocabulary vocabulary;
    for (const std::string_view word : COMMON_WORDS)
        vocabulary.words.emplace_back(word);
    while (vocabulary.words.size() < VOCABULARY_SIZE) {
        std::string word;
        // Lengths from 2 to 10 letters, mostly short: the product is 0 whenever either draw is 0.
        // A made-up word may equal a common word or another made-up word; both entries are kept.
        const std::uint64_t length = between(rng, 2, 4) + below(rng, 3) * below(rng, 4);
        for (std::uint64_t letter = 0; letter < length; ++letter)
            word += LETTERS_BY_FREQUENCY[below(rng, LETTERS_BY_FREQUENCY.size())];
        vocabulary.words.push_back(word);
    }
    std::uint64_t total = 0;
    for (std::size_t rank = 0; rank < vocabulary.words.size(); ++rank) {
        total += 1'000'000 / (rank + 1);
        vocabulary.cumulative_weight.push_back(total);
    }
    return vocabulary;
}

// A plain binary search for the first cumulative weight above a random ticket.
const std::string& pick_word(const Vocabulary& vocabulary, Rng& rng) {
    const std::uint64_t* const weights = vocabulary.cumulative_weight.data();
    // A ticket in 0 up to the total; the first rank whose running sum is above it wins. Ticket
    // 1,200,000 gives rank 1, "of".
    const std::uint64_t ticket = rng() % weights[VOCABULARY_SIZE - 1];
    std::size_t low = 0;
    std::size_t high = VOCABULARY_SIZE - 1;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (weights[middle] > ticket)
            high = middle;
        else
            low = middle + 1;
    }
    return vocabulary.words[low];
}

// Sentences of 4 to 20 words with commas, wrapped near 72 columns, now and then a blank line.
void append_text(std::vector<std::uint8_t>& out, std::size_t count, Rng& rng) {
    // Built on first use and shared by every later call.
    static const Vocabulary vocabulary = make_vocabulary();
    const std::size_t end = out.size() + count;
    std::size_t column = 0;
    while (out.size() < end) {
        const std::uint64_t sentence_words = between(rng, 4, 20);
        for (std::uint64_t index = 0; index < sentence_words && out.size() < end; ++index) {
            const std::string& word = pick_word(vocabulary, rng);
            // The last word of a sentence ends with a full stop; any other word gets a comma one
            // time in twelve.
            const char mark = index + 1 == sentence_words ? '.' : below(rng, 12) == 0 ? ',' : 0;
            const std::size_t width = word.size() + (mark != 0 ? 1 : 0);
            // Breaks the line before a word that would pass column 72; the space is not counted
            // here, so a line may reach 73 columns. A break adds a blank line one time in twelve.
            if (column > 0 && column + width > 72) {
                out.push_back('\n');
                if (below(rng, 12) == 0) out.push_back('\n');
                column = 0;
            } else if (column > 0) {
                out.push_back(' ');
                ++column;
            }
            const std::size_t start = out.size();
            out.insert(out.end(), word.begin(), word.end());
            // Capitalises the first word of a sentence; every vocabulary word starts with a
            // lowercase letter, so the shift is valid.
            if (index == 0) out[start] = static_cast<std::uint8_t>(out[start] - 'a' + 'A');
            if (mark != 0) out.push_back(static_cast<std::uint8_t>(mark));
            column += width;
        }
    }
    // The last word may run past the requested size, so the output is cut back to exactly count
    // bytes.
    out.resize(end);
}

void append_random(std::vector<std::uint8_t>& out, std::size_t count, Rng& rng) {
    const std::size_t start = out.size();
    out.resize(start + count);
    std::uint8_t* const bytes = out.data() + start;
    std::uint64_t number = 0;
    for (std::size_t index = 0; index < count; ++index) {
        // One 64-bit draw gives eight bytes, low byte first: byte 9 is bits 8 to 15 of the draw
        // made at byte 8.
        if (index % 8 == 0) number = rng();
        bytes[index] = static_cast<std::uint8_t>(number >> (index % 8 * 8));
    }
}

// Mostly a few favourite byte values, as in images and tables; lengths mostly short.
void append_runs(std::vector<std::uint8_t>& out, std::size_t count, Rng& rng) {
    constexpr std::array<std::uint8_t, 6> FAVOURITES = {0x00, 0xFF, 0x20, 0x30, 0x55, 0xAA};
    const std::size_t end = out.size() + count;
    while (out.size() < end) {
        // One run in four takes a random byte from the top of a draw; the rest use a favourite
        // value.
        const std::uint8_t value = below(rng, 4) == 0 ? static_cast<std::uint8_t>(rng() >> 56)
                                                      : FAVOURITES[below(rng, FAVOURITES.size())];
        const std::uint64_t lengths = below(rng, 100);
        // Run lengths: 60% from 1 to 6, 25% from 7 to 40, 12% from 41 to 300 and 3% from 301 to
        // 3000.
        const std::uint64_t length = lengths < 60   ? between(rng, 1, 6)
                                     : lengths < 85 ? between(rng, 7, 40)
                                     : lengths < 97 ? between(rng, 41, 300)
                                                    : between(rng, 301, 3000);
        // Each run is cut at the requested size, so the output ends at exactly count bytes.
        out.insert(out.end(), std::min<std::size_t>(length, end - out.size()), value);
    }
}

// A copy of an earlier stretch: close by, around the edge of the 32,505-byte window, or
// anywhere; now and then with one byte changed so that the copy breaks off.
void append_copy(std::vector<std::uint8_t>& out, std::size_t count, Rng& rng) {
    const std::uint64_t choice = below(rng, 4);
    const std::uint64_t distance = choice == 0   ? between(rng, 1, 64)
                                   : choice == 1 ? between(rng, 32'400, 32'600)
                                   : choice == 2 ? between(rng, 1, 40'000)
                                                 : between(rng, 1, out.size());
    // A distance reaching before the start of the output cannot be copied; random bytes of the
    // same count stand in for the copy.
    if (distance > out.size()) {
        append_random(out, count, rng);
        return;
    }
    const std::size_t start = out.size();
    // Copies byte by byte, so a distance shorter than count repeats its own output: distance 1
    // repeats the last byte count times.
    for (std::size_t index = 0; index < count; ++index)
        out.push_back(out[out.size() - distance]);
    // One copy in three has the low bit of one copied byte flipped.
    if (below(rng, 3) == 0) out[start + below(rng, count)] ^= 0x01;
}

void append_mixed(std::vector<std::uint8_t>& out, std::size_t count, Rng& rng) {
    const std::size_t end = out.size() + count;
    while (out.size() < end) {
        // Pieces: 30% random, 20% text, 10% runs, 40% copies of earlier output. Each piece is cut
        // to the bytes still left, so the total comes out at exactly count.
        const std::uint64_t choice = below(rng, 10);
        const std::size_t left = end - out.size();
        if (choice < 3)
            append_random(out, std::min<std::size_t>(between(rng, 16, 3000), left), rng);
        else if (choice < 5)
            append_text(out, std::min<std::size_t>(between(rng, 100, 4000), left), rng);
        else if (choice < 6)
            append_runs(out, std::min<std::size_t>(between(rng, 50, 2000), left), rng);
        else if (out.empty())
            append_random(out, 1, rng);
        else
            append_copy(out, std::min<std::size_t>(between(rng, 3, 600), left), rng);
    }
}

}  // namespace

std::string kind_name(InputKind kind) {
    switch (kind) {
    case InputKind::random_bytes:
        return "random";
    case InputKind::text:
        return "text";
    case InputKind::runs:
        return "runs";
    case InputKind::mixed:
        return "mixed";
    }
    // Reached only for a value outside the four named kinds.
    return "unknown";
}

std::vector<std::uint8_t> generated_input(InputKind kind, std::size_t size, std::uint64_t seed) {
    // Only the seed and integer steps decide the output, so the same kind, size and seed always
    // give the same bytes.
    Rng rng(seed);
    std::vector<std::uint8_t> out;
    out.reserve(size);
    switch (kind) {
    case InputKind::random_bytes:
        append_random(out, size, rng);
        break;
    case InputKind::text:
        append_text(out, size, rng);
        break;
    case InputKind::runs:
        append_runs(out, size, rng);
        break;
    case InputKind::mixed:
        append_mixed(out, size, rng);
        break;
    }
    return out;
}

std::vector<std::uint8_t> random_input(std::size_t size, std::uint64_t seed) {
    // Shorthand for the random_bytes kind.
    return generated_input(InputKind::random_bytes, size, seed);
}

}  // namespace test_support
