// The look at a stream's first blocks that spares the scan most trial decodes: wherever it
// says no, the strict trial decode must fault (in the first block, when only that one is
// looked at), and on bytes that start no stream it must say no almost everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "blockstart/block_start_check.h"
#include "scan/scan_input.h"
#include "scan/stream_finder.h"
#include "scan/trial_decoder.h"
#include "scan/workspace.h"
#include "tests/support/deflate_writer.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/program_runner.h"

using namespace test_support;
using namespace inflate;
using namespace blockstart;
using namespace scan;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The look's memory for the tests on the main thread; too large for the stack.
blockstart::LookScratch scratch;

// The scanner's strict trial decodes, on bytes in a file of their own.
struct TrialFile {
    std::FILE* file = std::tmpfile();
    const std::unique_ptr<Workspace> workspace = std::make_unique<Workspace>();

    explicit TrialFile(const Bytes& bytes) {
        EXPECT_NE(file, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        EXPECT_EQ(std::fflush(file), 0);
        ScannedFile scanned{};
        EXPECT_TRUE(take_scanned_file(scanned, file));
        start_scan_input(workspace->input, scanned);
    }
    ~TrialFile() { std::fclose(file); }
    TrialFile(const TrialFile&) = delete;
    TrialFile& operator=(const TrialFile&) = delete;

    TrialDecode decode(std::uint64_t offset) {
        StreamSource source = file_source(workspace->input, offset);
        DecodedFile nowhere{nullptr, nullptr, 0};
        const TrialDecode trial = decode_trial(*workspace, source, StreamChecksum::none, nowhere);
        finish_decoded_file(*workspace, nowhere, false);
        return trial;
    }
    DecodeOutcome decode_at(std::uint64_t offset) { return decode(offset).outcome; }
};

struct Looks {
    std::size_t tried = 0;
    std::size_t rejected = 0;
};

// Both looks at every offset from first on, each rejection held against the decoder. The
// bytes lie in an allocation of their own size, so that a look that reads past them shows
// in the sanitizer build.
Looks check_offsets(const Bytes& bytes, std::size_t first, std::size_t count) {
    TrialFile trials(bytes);
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    Looks looks;
    for (std::size_t offset = first; offset < first + count && offset < bytes.size(); ++offset) {
        const std::span<const std::uint8_t> here(exact.get() + offset, bytes.size() - offset);
        const bool first_block = may_start_stream(scratch, here, CheckedBlocks::first);
        const bool until_final = may_start_stream(scratch, here, CheckedBlocks::until_final);
        looks.tried += 1;
        if (first_block && until_final) continue;
        looks.rejected += 1;
        const DecodeOutcome outcome = trials.decode_at(offset);
        EXPECT_NE(outcome.result, 0) << "rejected a stream that decodes, at offset " << offset;
        if (!first_block) {
            EXPECT_EQ(outcome.block, 1u) << "a fault past the first block, at offset " << offset;
        }
        EXPECT_TRUE(first_block || !until_final)
            << "the longer look took what the first rejected, at " << offset;
    }
    return looks;
}

void put_dynamic(BitWriter& writer, bool final, const std::vector<LzItem>& items) {
    const BlockCodeLengths lengths = code_lengths_for(items);
    put_dynamic_block(writer, final, lengths.litlen, lengths.distance, items);
}

// A stored block, a fixed-code block whose first item copies from it, and a dynamic block.
Bytes three_kinds() {
    BitWriter writer;
    put_stored_block(writer, false, Bytes{'a', 'b', 'c'});
    std::vector<LzItem> items = {match(3, 3)};
    for (const LzItem item : literals("the look ahead of the scan reads the header"))
        items.push_back(item);
    items.push_back(match(12, 20));
    put_fixed_block(writer, false, items);
    put_dynamic(writer, true, items);
    return writer.bytes;
}

// A dynamic block whose distance code is a single code.
Bytes one_distance() {
    BitWriter writer;
    put_dynamic(writer, true, {literal('a'), literal('b'), match(20, 2)});
    return writer.bytes;
}

// A dynamic block whose description repeats one length from the last literal/length codes
// into the distance codes.
Bytes crossing_run() {
    std::vector<std::uint8_t> litlen(257, 0);
    litlen[254] = 1;
    litlen[255] = 2;
    litlen[256] = 2;
    const std::vector<std::uint8_t> distance = {2, 2, 2, 3, 3};
    BitWriter writer;
    const std::vector<LzItem> items = {literal(254), literal(255), literal(254)};
    put_dynamic_block(writer, true, litlen, distance, items);
    return writer.bytes;
}

// The .text section of an ELF file of either class, little-endian as every processor the kit
// builds for: the program's machine code, where the middle of the file of a build with debug
// information would be DWARF.
Bytes text_section(const Bytes& elf) {
    const auto field = [&elf](std::size_t at, unsigned size) {
        std::uint64_t value = 0;
        for (unsigned k = 0; k < size; ++k)
            value |= std::uint64_t{elf.at(at + k)} << (8 * k);
        return static_cast<std::size_t>(value);
    };
    const bool wide = elf.at(4) == 2;
    const std::size_t sections = field(wide ? 0x28 : 0x20, wide ? 8 : 4);
    const std::size_t entry_size = field(wide ? 0x3A : 0x2E, 2);
    const std::size_t names = sections + entry_size * field(wide ? 0x3E : 0x32, 2);
    const std::size_t names_offset = field(names + (wide ? 0x18 : 0x10), wide ? 8 : 4);
    for (std::size_t i = 0; i < field(wide ? 0x3C : 0x30, 2); ++i) {
        const std::size_t header = sections + i * entry_size;
        if (std::string(reinterpret_cast<const char*>(&elf.at(names_offset + field(header, 4)))) !=
            ".text")
            continue;
        const std::size_t offset = field(header + (wide ? 0x18 : 0x10), wide ? 8 : 4);
        return Bytes(
            elf.begin() + static_cast<std::ptrdiff_t>(offset),
            elf.begin() + static_cast<std::ptrdiff_t>(
                              offset + field(header + (wide ? 0x20 : 0x14), wide ? 8 : 4)));
    }
    return {};
}

// A fixed-code block that copies from 30,000 bytes back, out of a stored block before it, with
// codes of every length: 7 and 8 bits for lengths, 8 and 9 for literals.
Bytes far_copy() {
    BitWriter writer;
    put_stored_block(writer, false, random_input(32768, 3));
    const std::vector<LzItem> items = {match(10, 30000), literal('x'), literal(0xE9),
                                       match(130, 1)};
    put_fixed_block(writer, true, items);
    return writer.bytes;
}

TEST(BlockStartCheck, RejectsOnlyWhereTheDecoderFaults) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t first;
        double least_rejected;  // of the offsets tried
    };
    const Bytes program = text_section(read_file(CODE_SAMPLE));
    ASSERT_GT(program.size(), 32768u);
    const Case cases[] = {
        {"noise", random_input(16384, 11), 0, 0.9},
        {"machine code", program, program.size() / 2 - 8192, 0.9},
        {"text", generated_input(InputKind::text, 16384, 5), 0, 0.9},
    };
    for (const Case& c : cases) {
        const Looks looks = check_offsets(c.bytes, c.first, 16384);
        EXPECT_GE(looks.rejected, c.least_rejected * static_cast<double>(looks.tried)) << c.what;
    }
}

// Short bytes with every first byte, each in an allocation of its own size: in the sanitizer
// build a look that reads past the last byte fails here.
TEST(BlockStartCheck, ReadsNothingPastTheBytes) {
    const Bytes noise = random_input(32, 7);
    for (std::size_t size = 1; size <= noise.size(); ++size) {
        for (unsigned first = 0; first < 256; ++first) {
            const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
            std::copy(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(size),
                      bytes.get());
            bytes[0] = static_cast<std::uint8_t>(first);
            const std::span<const std::uint8_t> span(bytes.get(), size);
            EXPECT_TRUE(may_start_stream(scratch, span, CheckedBlocks::until_final) ||
                        !may_start_stream(scratch, span, CheckedBlocks::first));
        }
    }
}

TEST(BlockStartCheck, TakesWrittenStreamsAndRejectsNoDamageTheDecoderTakes) {
    for (Bytes stream : {three_kinds(), one_distance(), crossing_run(), far_copy()}) {
        // Bytes after the stream, as in a file, so that the look does not stop short.
        stream.resize(stream.size() + 16, 0xA5);
        ASSERT_EQ(TrialFile(stream).decode_at(0).result, 0);
        EXPECT_TRUE(may_start_stream(scratch, stream, CheckedBlocks::first));
        EXPECT_TRUE(may_start_stream(scratch, stream, CheckedBlocks::until_final));
    }
    // Every single bit flipped in the first blocks.
    const Bytes stream = three_kinds();
    std::size_t rejected = 0;
    for (std::size_t bit = 0; bit < 8 * std::min<std::size_t>(stream.size(), 64); ++bit) {
        Bytes damaged = stream;
        damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        rejected += check_offsets(damaged, 0, 1).rejected;
    }
    // Many flips break a length check, an item or the code description where the look sees.
    EXPECT_GE(rejected, 100u);
}

// The look at many positions at once clears only positions that the look at one rejects.
TEST(BlockStartCheck, ManyAtOnceClearOnlyWhatOneRejects) {
    const Bytes program = read_file(CODE_SAMPLE);
    for (const Bytes& bytes :
         {random_input(16384, 13), generated_input(InputKind::text, 16384, 7), program}) {
        std::size_t cleared = 0;
        for (std::size_t first = 0;
             first + STARTS_BYTES <= std::min<std::size_t>(bytes.size(), 16384);
             first += STARTS_LOOKED_AT) {
            OpenWalks walks;
            const std::uint64_t possible = possible_starts(bytes.data() + first, walks);
            for (std::size_t k = 0; k < STARTS_LOOKED_AT; ++k) {
                if ((possible >> k & 1) != 0) continue;
                cleared += 1;
                EXPECT_FALSE(may_start_stream(scratch,
                                              {bytes.data() + first + k, STARTS_READ_AHEAD},
                                              CheckedBlocks::until_final))
                    << first + k;
            }
        }
        // Type 3, most stored and most dynamic headers.
        EXPECT_GE(cleared, 16384 * 6 / 10);
    }
}

// The raw scan's looks in its order, with one memo, each start's look going on from the look
// at many and failing the starts settled with it: they refuse only starts whose strict
// decode faults or makes too few bytes for a raw line, and on a table of numbers, which
// decodes as fixed-code literals for long, and noise before a fixed-code stream, the walks
// they share refuse most.
TEST(BlockStartCheck, RawLooksRefuseOnlyStartsWithNoRawLine) {
    Bytes numbers;
    for (unsigned n = 46593; numbers.size() < 24576; n += 120 + n % 7) {
        const std::string text = std::to_string(n) + (n % 10 < 3 ? "\n" : " ");
        numbers.insert(numbers.end(), text.begin(), text.end());
    }
    // A raw stream between noise, whose walks fall into step with its items and run on past
    // its final block.
    const Bytes text = generated_input(InputKind::text, 1500, 6);
    BitWriter writer;
    put_fixed_block(writer, true,
                    literals({reinterpret_cast<const char*>(text.data()), text.size()}));
    Bytes noise_then_stream = random_input(8192, 21);
    noise_then_stream.insert(noise_then_stream.end(), writer.bytes.begin(), writer.bytes.end());
    const Bytes after = random_input(4096, 22);
    noise_then_stream.insert(noise_then_stream.end(), after.begin(), after.end());
    for (const Bytes& bytes :
         {numbers, noise_then_stream, generated_input(InputKind::text, 16384, 8)}) {
        TrialFile trials(bytes);
        FaultMemo memo{};
        start_fault_memo(memo);
        std::size_t open = 0;
        std::size_t refused = 0;
        for (std::size_t first = 0; first + STARTS_BYTES <= bytes.size();
             first += STARTS_LOOKED_AT) {
            OpenWalks walks;
            std::uint64_t possible = possible_starts(bytes.data() + first, walks);
            for (; possible != 0; possible &= possible - 1) {
                const auto k = static_cast<unsigned>(std::countr_zero(possible));
                const std::span<const std::uint8_t> here(bytes.data() + first + k,
                                                         bytes.size() - first - k);
                open += 1;
                if (may_start_raw_stream(
                        scratch, {here, first + k, RAW_SHORTEST_OUTPUT, open_walk(walks, k)}, memo))
                    continue;
                const std::uint64_t failing = failing_with(walks, k) & possible;
                possible &= ~failing;
                open += static_cast<std::size_t>(std::popcount(failing));
                for (std::uint64_t left = failing | std::uint64_t{1} << k; left != 0;
                     left &= left - 1) {
                    const std::size_t at = first + static_cast<std::size_t>(std::countr_zero(left));
                    const TrialDecode trial = trials.decode(at);
                    EXPECT_TRUE(trial.outcome.result != 0 ||
                                trial.decoded_size < RAW_SHORTEST_OUTPUT)
                        << at;
                    refused += 1;
                }
            }
        }
        EXPECT_GE(refused, open / 2);
    }
}

// Looks on two threads at once at streams whose code-length codes all differ take every
// stream, as each thread's looks alone do: what a look keeps between calls, the tables of
// the last code-length codes, lies in the scratch record of each thread's own.
TEST(BlockStartCheck, LooksOnTwoThreadsTakeWhatOneTakes) {
    // Dynamic blocks over random sets of literals, each with a code-length code of its own.
    const auto streams = [](std::uint64_t seed) {
        std::vector<Bytes> made;
        for (std::uint64_t i = 0; i < 64; ++i) {
            const Bytes data = random_input(40 + (seed + i) % 200, seed * 1000 + i);
            std::vector<LzItem> items;
            for (const std::uint8_t byte : data)
                items.push_back(literal(static_cast<std::uint8_t>(byte % (8 + i))));
            BitWriter writer;
            put_dynamic(writer, true, items);
            writer.bytes.resize(writer.bytes.size() + 16, 0);
            made.push_back(writer.bytes);
        }
        return made;
    };
    const std::vector<Bytes> sets[] = {streams(1), streams(2)};
    std::size_t refused[2] = {0, 0};
    const auto look_at = [&](int set) {
        const auto own = std::make_unique<LookScratch>();
        for (int round = 0; round < 200; ++round)
            for (const Bytes& stream : sets[set])
                refused[set] += !may_start_stream(*own, stream, CheckedBlocks::until_final);
    };
    look_at(0);
    ASSERT_EQ(refused[0], 0u);
    std::thread other(look_at, 1);
    look_at(0);
    other.join();
    EXPECT_EQ(refused[0], 0u);
    EXPECT_EQ(refused[1], 0u);
}

}  // namespace
