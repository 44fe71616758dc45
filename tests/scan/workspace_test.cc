// Two scans on one thread, each in a workspace of its own, taking turns step by step: each
// gives the lines it gives alone, as a scan keeps nothing outside its workspace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "container/checksums.h"
#include "scan/stream_lines.h"
#include "scan/stream_scan.h"
#include "scan/workspace.h"
#include "tests/support/container_writer.h"
#include "tests/support/deflate_writer.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/gzip_member.h"

using namespace test_support;
using namespace scan;

namespace {

// A scan of bytes in a file of their own, its lines printed to memory.
struct FileScan {
    // Holds the bytes to scan; the destructor closes it.
    std::FILE* file = std::tmpfile();
    // Each FileScan has a workspace of its own, so two scans share nothing but the thread they
    // step on.
    const std::unique_ptr<Workspace> workspace = std::make_unique<Workspace>();
    FinderOptions options;
    // position and raw_from start at zero and go to next_stream_line by reference on every step,
    // so they keep the scan's place between steps.
    std::uint64_t position = 0;
    std::uint64_t raw_from = 0;
    char* text = nullptr;
    std::size_t text_size = 0;
    // The memory stream fills text and text_size on each flush; the destructor closes it before
    // freeing text.
    std::FILE* lines = open_memstream(&text, &text_size);

    // The first option is the raw flag, set per case.
    FileScan(const Bytes& bytes, bool raw) : options{raw, nullptr, false} {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        // The flush puts the bytes in the file before take_scanned_file sees it.
        EXPECT_EQ(std::fflush(file), 0);
        ScannedFile scanned{};
        EXPECT_TRUE(take_scanned_file(scanned, file));
        start_scan_input(workspace->input, scanned);
    }
    ~FileScan() {
        std::fclose(file);
        std::fclose(lines);
        std::free(text);
    }
    FileScan(const FileScan&) = delete;
    FileScan& operator=(const FileScan&) = delete;

    // One step to the next line or the file's end; false once the scan has ended.
    bool step() {
        // candidate is fresh on each step and dropped afterwards.
        std::uint64_t candidate = 0;
        FoundStream found{};
        // The scan is bounded by the input's size; a line is printed only when a stream is found.
        if (next_stream_line(*workspace, options, workspace->input.size, position, raw_from,
                             candidate, found))
            print_stream_line(lines, found);
        EXPECT_EQ(workspace->input.error, 0);
        EXPECT_EQ(workspace->files.error, 0);
        // A nonzero error in either place ends the stepping, so a failing scan reports once and
        // stops instead of looping.
        const bool failed = workspace->input.error != 0 || workspace->files.error != 0;
        // Stepping goes on until position reaches the end of the input.
        return position < workspace->input.size && !failed;
    }
    std::string printed() {
        // Flushing first brings text and text_size up to date with every printed line.
        std::fflush(lines);
        return {text, text_size};
    }
};

// The reference output: the same bytes scanned with no other scan between its steps.
std::string scanned_alone(const Bytes& bytes, bool raw) {
    FileScan scan(bytes, raw);
    while (scan.step()) {}
    return scan.printed();
}

// One dynamic block over the text: a raw stream that gets a line.
Bytes dynamic_stream(const Bytes& text) {
    // Literals only, with no back-references, so the stream is one dynamic block of the text
    // itself.
    const std::vector<LzItem> items =
        literals({reinterpret_cast<const char*>(text.data()), text.size()});
    const BlockCodeLengths lengths = code_lengths_for(items);
    BitWriter writer;
    put_dynamic_block(writer, true, lengths.litlen, lengths.distance, items);
    return writer.bytes;
}

// Streams of one kind over three texts, each after noise or text.
using Wrap = std::function<Bytes(const Bytes& text, const Bytes& stream)>;

Bytes streams_between(InputKind filler, const Wrap& wrap) {
    Bytes file;
    // Three rounds of 5000 filler bytes, then text of 3500, 4000 and 4500 bytes with seeds 11, 12
    // and 13.
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        append(file, generated_input(filler, 5000, seed));
        const Bytes text = generated_input(InputKind::text, 3000 + 500 * seed, seed + 10);
        append(file, wrap(text, dynamic_stream(text)));
    }
    return file;
}

TEST(Workspace, ScansTakingTurnsOnOneThreadGiveTheirLinesAlone) {
    const Bytes gzip =
        streams_between(InputKind::random_bytes, [](const Bytes& text, const Bytes& stream) {
            // The gzip trailer gets the CRC-32 and size of the text, not of the compressed stream.
            return gzip_member_bytes(
                stream, {container::crc32(text), static_cast<std::uint32_t>(text.size())});
        });
    const Bytes raw = streams_between(InputKind::random_bytes,
                                      [](const Bytes&, const Bytes& stream) { return stream; });
    const Bytes zip = streams_between(InputKind::text, [](const Bytes& text, const Bytes& stream) {
        return zip_entry_bytes("entry.txt", stream, text, ZipSizes::descriptor_with_signature);
    });
    const Bytes png = streams_between(InputKind::text, [](const Bytes& text, const Bytes& stream) {
        return png_file_bytes(rfc1950_stream_bytes(stream, text), 1000);
    });
    struct Case {
        const char* name;
        const Bytes& first;
        bool first_raw;
        const Bytes& second;
        bool second_raw;
    };
    // In each case the two inputs differ in container kind, filler or raw flag, so one scan's
    // workspace state would show in the other's lines.
    const Case cases[] = {
        {"gzip members beside raw streams", gzip, false, raw, true},
        {"zip entries beside PNG files, raw streams sought", zip, false, png, true},
        {"raw streams beside gzip members, raw streams sought in both", raw, true, gzip, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first_alone = scanned_alone(c.first, c.first_raw);
        const std::string second_alone = scanned_alone(c.second, c.second_raw);
        FileScan first(c.first, c.first_raw);
        FileScan second(c.second, c.second_raw);
        // The scans alternate one step each; once one ends, the other goes on stepping alone.
        for (bool first_on = true, second_on = true; first_on || second_on;) {
            if (first_on) first_on = first.step();
            if (second_on) second_on = second.step();
        }
        EXPECT_EQ(first.printed(), first_alone);
        EXPECT_EQ(second.printed(), second_alone);
        // Each file holds three streams, so at least three lines prove the equal outputs are not
        // both empty.
        for (const std::string& alone : {first_alone, second_alone})
            EXPECT_GE(std::count(alone.begin(), alone.end(), '\n'), 3) << alone;
    }
}

}  // namespace
