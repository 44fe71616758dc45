// The recovered output's record driven through its functions: which bytes are written as the
// fill byte, the counts of unknown and suspect bytes, and the map's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "recover/recovered_output.h"

namespace {

using inflate::ListRecord;
using inflate::RecordKind;

struct Recorded {
    std::uint64_t unknown, suspect;
    std::string map;
};

// count: a stored block's LEN, a match's length or a block's output size.
ListRecord record(RecordKind kind, std::uint32_t count, std::uint32_t distance = 0) {
    ListRecord r{0, nullptr, {}, {}, kind, 0};
    if (kind == RecordKind::STORED) inflate::write_stored(r, count, ~count & 0xFFFF, 0, 0, false);
    if (kind == RecordKind::MATCH) inflate::write_match(r, count, distance, 0, 0, {}, false);
    if (kind == RecordKind::STATISTICS) inflate::write_statistics(r, 0, 0, 0, count);
    return r;
}

// Runs a script of steps: t or p starts a decoding (its bytes known by its records after a
// pick-up, or not); Ln, Sn,
// Mn/d and Bn take a literal n times, a stored block of n, a match and a block's statistics;
// Wn writes n bytes "a"; F fails the block in hand. Checks that the unknown bytes, and no
// others, became the fill byte, and that the map's lines add up to the counts.
Recorded run_script(const std::string& script) {
    char* text[2] = {nullptr, nullptr};
    std::size_t size[2] = {0, 0};
    std::FILE* const file = open_memstream(&text[0], &size[0]);
    std::FILE* const map = open_memstream(&text[1], &size[1]);
    const auto out = std::make_unique<recover::RecoveredOutput>();
    recover::start_output(*out, file, map, '?');
    std::istringstream steps(script);
    for (std::string step; steps >> step;) {
        const char kind = step[0];
        const std::uint32_t n = step.size() > 1 ? std::stoul(step.substr(1)) : 0;
        const std::uint32_t distance =
            kind == 'M' ? std::stoul(step.substr(step.find('/') + 1)) : 0;
        std::vector<ListRecord> records;
        if (kind == 'L') records.assign(n, record(RecordKind::LITERAL, 0));
        if (kind == 'S') records = {record(RecordKind::STORED, n)};
        if (kind == 'B') records = {record(RecordKind::STATISTICS, n)};
        if (kind == 'M') records = {record(RecordKind::MATCH, n, distance)};
        recover::take_records(*out, records);
        if (kind == 't' || kind == 'p') recover::start_decoding(*out, kind == 't');
        if (kind == 'W') {
            EXPECT_EQ(recover::write_recovered(*out, std::vector<std::uint8_t>(n, 'a')), 0);
        }
        if (kind == 'F') recover::fail_block(*out);
    }
    recover::finish_map(*out);
    std::fclose(file);
    std::fclose(map);
    const Recorded got{out->unknown, out->suspect, std::string(text[1], size[1])};
    EXPECT_EQ(static_cast<std::uint64_t>(std::count(text[0], text[0] + size[0], '?')), got.unknown);
    std::uint64_t mapped[2] = {0, 0};
    std::istringstream lines(got.map);
    std::string kind;
    for (std::uint64_t at = 0, count = 0; lines >> kind >> at >> count;)
        mapped[kind == "suspect"] += count;
    EXPECT_EQ(mapped[0], got.unknown) << script;
    EXPECT_EQ(mapped[1], got.suspect) << script;
    std::free(text[0]);
    std::free(text[1]);
    return got;
}

TEST(RecoveredOutputTest, CountsAndMapFollowTheBlocks) {
    const struct {
        const char* name;
        const char* script;
        Recorded expected;
    } cases[] = {
        {"known bytes leave no line", "t L3 S2 M4/5 B9 W9", {0, 0, ""}},
        {"a run across two writes is one line", "t L2 M4/99 L2 B8 W4 W4", {4, 0, "unknown 2 4\n"}},
        {"a run across the write's 64 KiB chunks is one line",
         "t S65535 M3/99999 S1 W65539",
         {3, 0, "unknown 65535 3\n"}},
        {"a failed block's known bytes turn suspect around its held run",
         "t L3 B3 W3 L2 M2/99 L2 W6 F",
         {2, 4, "suspect 3 2\nunknown 5 2\nsuspect 7 2\n"}},
        {"a block failing before its first byte taints the one before",
         "p B3 W3 B2 W2 F",
         {0, 2, "suspect 3 2\n"}},
        {"a second fail with no new byte counts nothing twice",
         "t L3 B3 W3 L2 M2/99 W4 F F",
         {2, 2, "suspect 3 2\nunknown 5 2\n"}},
        {"a run two blocks back is released, not suspect",
         "t M2/99 L1 B3 W3 L2 B2 W2 L1 B1 W1 F",
         {2, 1, "unknown 0 2\nsuspect 5 1\n"}},
        {"a pick-up knows no byte from before it",
         "t L2 B2 W2 F t M2/1 B2 W2 L1 B1 W1",
         {2, 2, "suspect 0 2\nunknown 2 2\n"}},
    };
    for (const auto& c : cases) {
        const Recorded got = run_script(c.script);
        EXPECT_EQ(got.unknown, c.expected.unknown) << c.name;
        EXPECT_EQ(got.suspect, c.expected.suspect) << c.name;
        EXPECT_EQ(got.map, c.expected.map) << c.name;
    }
}

// Past MAX_MAP_RUNS runs, each later one joins the last, and the known bytes between them are
// counted unknown: never known without a line that says so.
TEST(RecoveredOutputTest, RunsPastTheLimitJoinTheLast) {
    std::vector<ListRecord> records;
    for (std::size_t i = 0; i <= recover::MAX_MAP_RUNS; ++i) {
        records.push_back(record(RecordKind::MATCH, 1, 4000000000u));
        records.push_back(record(RecordKind::LITERAL, 0));
    }
    const auto out = std::make_unique<recover::RecoveredOutput>();
    std::FILE* const sink = std::fopen("/dev/null", "w");
    recover::start_output(*out, sink, nullptr, '?');
    recover::start_decoding(*out, true);
    // In pieces, as a decoder hands them over: its records run ahead of its bytes by little.
    const std::vector<std::uint8_t> bytes(1024, 'a');
    for (std::size_t at = 0; at < records.size(); at += bytes.size()) {
        const std::size_t size = std::min(bytes.size(), records.size() - at);
        recover::take_records(*out, std::span(records).subspan(at, size));
        EXPECT_EQ(recover::write_recovered(*out, std::span(bytes).first(size)), 0);
    }
    recover::finish_map(*out);
    std::fclose(sink);
    const std::uint64_t last = 2 * (recover::MAX_MAP_RUNS - 1);  // the run that took the rest
    EXPECT_EQ(out->run_count, recover::MAX_MAP_RUNS);
    EXPECT_EQ(out->runs[out->run_count - 1].offset, last);
    // It, the literal after it and the next run; the last literal stays known.
    EXPECT_EQ(out->runs[out->run_count - 1].count, 3u);
    EXPECT_EQ(out->unknown, recover::MAX_MAP_RUNS + 2);
}

}  // namespace
