// deflatelist on containers the test writes: a gzip member's fields and trailer checks, and a
// PNG whose image data run across IDAT chunks, listed whole and from inside its first chunk.
#include <gtest/gtest.h>

#include "container/checksums.h"
#include "tests/support/container_writer.h"
#include "tests/support/deflate_writer.h"
#include "tests/support/program_runner.h"

using namespace test_support;

namespace {

std::string hex32(std::uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The stream's lines are those of --raw at the stream's offset, between the header's lines and
// the trailer's, whose checks follow the bytes the trailer holds.
TEST(DeflatelistContainer, GzipMemberListsItsFieldsAndChecksItsTrailer) {
    const std::string text = "a member of our own, a member of our own\n";
    const Bytes data(text.begin(), text.end());
    BitWriter w;
    put_fixed_block(w, true, literals(text));
    // FLG FNAME, MTIME 1700000000, XFL 0, OS 3, then the name.
    Bytes member = {0x1F, 0x8B, 8, 0x08, 0x00, 0xF1, 0x53, 0x65, 0, 3, 'a', '.', 't', 'x', 't', 0};
    const std::size_t stream_offset = member.size();
    append(member, w.bytes);
    for (const std::uint32_t field : {container::crc32(data), std::uint32_t(data.size())})
        for (int i = 0; i < 4; ++i)
            member.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
    struct Case {
        std::size_t flipped;  // bytes from the end, 0: none
        const char* fault;
    };
    const Case cases[] = {{0, nullptr},
                          {8, "trailer CRC-32 differs from the decoded data"},
                          {4, "trailer size differs from the decoded data"}};
    TempDir dir;
    const std::string path = dir.file("m.gz");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flipped);
        Bytes file = member;
        if (c.flipped != 0) file[file.size() - c.flipped] ^= 0x01;
        write_file(path, file);
        const ProgramResult listed = run_program(DEFLATELIST_PROGRAM, {path});
        const ProgramResult raw = run_program(DEFLATELIST_PROGRAM, {"--raw", "--at", "10", path});
        std::vector<std::string> lines = split_lines(listed.standard_output);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0],
                  "gzip header @00000000.0 method=8 flags=FNAME mtime=1700000000 "
                  "xfl=0 os=3");
        EXPECT_EQ(lines[1], "gzip name @0000000A.0 a.txt");
        const std::string trailer = lines.back();
        const std::vector<std::string> stream(lines.begin() + 2, lines.end() - 1);
        EXPECT_EQ(stream, split_lines(raw.standard_output));
        const std::uint8_t* const recorded = &file[file.size() - 8];
        const auto field = [recorded](int at) {
            return std::uint32_t{recorded[at]} | std::uint32_t{recorded[at + 1]} << 8 |
                   std::uint32_t{recorded[at + 2]} << 16 | std::uint32_t{recorded[at + 3]} << 24;
        };
        EXPECT_EQ(trailer, "gzip trailer " + bit_position(8 * (stream_offset + w.bytes.size())) +
                               " crc32=" + hex32(field(0)) + " size=" + std::to_string(field(4)) +
                               " decoded-crc32=" + hex32(container::crc32(data)) +
                               " decoded-size=" + std::to_string(data.size()) +
                               " crc32-check=" + (c.flipped == 8 ? "differs" : "ok") +
                               " size-check=" + (c.flipped == 4 ? "differs" : "ok"));
        EXPECT_EQ(listed.exit_status, c.fault ? 1 : 0);
        EXPECT_EQ(listed.standard_error,
                  c.fault ? "deflatelist: " + path + ": " + c.fault + "\n" : "");
    }
}

// A stream across five IDAT chunks, each boundary inside its one block: listed from the PNG's
// start and from just after the RFC 1950 header in the first chunk, the block decodes to the
// image's size and every chunk boundary is a line at the chunk's offset in the file.
TEST(DeflatelistContainer, PngImageDataAreFollowedAcrossTheirChunks) {
    constexpr std::uint32_t WIDTH = 99, HEIGHT = 40;
    constexpr std::size_t CHUNK = 1000;
    Bytes data(HEIGHT * (WIDTH + 1));
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 % 251);
    std::vector<LzItem> items;
    for (const std::uint8_t byte : data)
        items.push_back(literal(byte));
    BitWriter w;
    put_fixed_block(w, true, items);
    const Bytes image = rfc1950_stream_bytes(w.bytes, data);
    const Bytes png = png_file_bytes(image, CHUNK, WIDTH, HEIGHT);
    // The signature and IHDR, then each IDAT chunk: 12 bytes of head and CRC around its data.
    constexpr std::size_t FIRST_IDAT = 8 + 25;
    const std::size_t chunks = (image.size() + CHUNK - 1) / CHUNK;
    ASSERT_GE(chunks, 4u);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::size_t damaged_chunk;  // whose CRC's last byte is changed; chunks: none
    };
    const Case cases[] = {
        {"whole", {}, chunks},
        {"inside the first chunk", {"--at", "2B"}, chunks},
        {"a chunk's CRC fails", {}, 2},
    };
    static_assert(FIRST_IDAT + 8 + 2 == 0x2B);
    TempDir dir;
    const std::string path = dir.file("i.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = png;
        if (c.damaged_chunk < chunks)
            file[FIRST_IDAT + (c.damaged_chunk + 1) * (CHUNK + 12) - 1] ^= 0x40;
        write_file(path, file);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"--blocks", path});
        const ProgramResult listed = run_program(DEFLATELIST_PROGRAM, arguments);
        std::vector<std::string> heads, ends;
        std::string statistics;
        for (const std::string& line : split_lines(listed.standard_output)) {
            if (line.starts_with("png chunk @") && line.find(" IDAT ") != std::string::npos)
                heads.push_back(line.substr(10, 11));
            if (line.starts_with("png chunk-end @")) ends.push_back(line.substr(26));
            if (line.starts_with("type=")) statistics = line;
        }
        ASSERT_EQ(heads.size(), chunks);
        for (std::size_t k = 0; k < chunks; ++k)
            EXPECT_EQ(heads[k], bit_position(8 * (FIRST_IDAT + k * (CHUNK + 12))));
        ASSERT_EQ(ends.size(), chunks);
        EXPECT_EQ(ends[c.damaged_chunk < chunks ? c.damaged_chunk : 0],
                  c.damaged_chunk < chunks ? "IDAT crc=fails" : "IDAT crc=ok");
        const std::size_t size_at = statistics.find("d.size=");
        ASSERT_NE(size_at, std::string::npos);
        EXPECT_EQ(std::stoull(statistics.substr(size_at + 7)), data.size()) << statistics;
        EXPECT_EQ(listed.exit_status, c.damaged_chunk < chunks ? 1 : 0) << listed.standard_error;
    }
}

}  // namespace

namespace {

// Each container's record judged against what decoded: intact, the status is 0; one byte of
// the record changed, 1 with the line that names the field.
TEST(DeflatelistContainer, EveryContainersRecordIsCheckedAgainstTheData) {
    const std::string text = "records of our own, records of our own\n";
    const Bytes data(text.begin(), text.end());
    BitWriter w;
    put_fixed_block(w, true, literals(text));
    const struct {
        Bytes file;
        std::size_t changed;  // the byte changed, from the start
        const char* fault;
    } cases[] = {
        {rfc1950_stream_bytes(w.bytes, data), 2 + w.bytes.size() + 3,
         "trailer Adler-32 differs from the decoded data"},
        {zip_entry_bytes("a", w.bytes, data, ZipSizes::in_header), 14,
         "recorded CRC-32 differs from the decoded data"},
        {zip_entry_bytes("a", w.bytes, data, ZipSizes::in_header), 22,
         "recorded size differs from the decoded data"},
        {zip_entry_bytes("a", w.bytes, data, ZipSizes::descriptor_with_signature),
         31 + w.bytes.size() + 4, "trailer CRC-32 differs from the decoded data"},
    };
    TempDir dir;
    const std::string path = dir.file("c");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Bytes file = c.file;
        write_file(path, file);
        const ProgramResult intact = run_program(DEFLATELIST_PROGRAM, {"--blocks", path});
        EXPECT_EQ(intact.exit_status, 0) << intact.standard_error;
        file[c.changed] ^= 0x10;
        write_file(path, file);
        const ProgramResult changed = run_program(DEFLATELIST_PROGRAM, {"--blocks", path});
        EXPECT_EQ(changed.exit_status, 1);
        EXPECT_EQ(changed.standard_error, "deflatelist: " + path + ": " + c.fault + "\n");
    }
}

}  // namespace

namespace {

// A PNG's image data begin with their RFC 1950 header even where its two bytes lie in two
// chunks; a header that fails its check makes the image damaged.
TEST(DeflatelistContainer, PngImageDataHeaderIsReadAcrossChunksAndChecked) {
    const std::string rows("\0abc\0def", 8);  // 2 rows of 3 bytes, each after its filter byte
    const Bytes data(rows.begin(), rows.end());
    BitWriter w;
    put_fixed_block(w, true, literals(rows));
    const Bytes image = rfc1950_stream_bytes(w.bytes, data);
    Bytes bad_header = image;
    bad_header[1] ^= 0x01;
    const struct {
        Bytes png;
        const char* fault;
    } cases[] = {
        {png_file_bytes(image, 1, 3, 2), nullptr},
        {png_file_bytes(bad_header, 1000, 3, 2), "image data begin with no RFC 1950 header"}};
    TempDir dir;
    const std::string path = dir.file("i.png");
    for (const auto& c : cases) {
        write_file(path, c.png);
        const ProgramResult listed = run_program(DEFLATELIST_PROGRAM, {"--blocks", path});
        EXPECT_NE(listed.standard_output.find("d.size=    8"), std::string::npos);
        EXPECT_EQ(listed.exit_status, c.fault ? 1 : 0);
        EXPECT_EQ(listed.standard_error,
                  c.fault ? "deflatelist: " + path + ": " + c.fault + "\n" : "");
    }
}

}  // namespace
