// Why a line is not ok: each kind of damage to a gzip member, a zip entry and a PNG, written
// by the test, and the reasons its line gives after today's fields.
#include <gtest/gtest.h>

#include "container/checksums.h"
#include "tests/scan/streamscan_checks.h"
#include "tests/support/container_writer.h"
#include "tests/support/deflate_writer.h"
#include "tests/support/program_runner.h"

using namespace test_support;
using namespace scan_checks;

namespace {

std::string hex(std::uint64_t value, int digits = 8) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

struct ReasonCase {
    std::string name;
    Bytes file;
    std::vector<Fields> lines;  // fields each line must have, among others
};

TEST(Streamscan, EveryDamagedLineSaysWhy) {
    const Bytes data = crafted_data();
    const Bytes stream = raw_stream(data);
    const std::uint32_t crc = container::crc32(data);
    // A member with FNAME "a.txt", its stream at 16.
    Bytes member = {0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3, 'a', '.', 't', 'x', 't', 0};
    append(member, stream);
    for (const std::uint32_t field : {crc, static_cast<std::uint32_t>(data.size())})
        for (int i = 0; i < 4; ++i)
            member.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
    std::vector<ReasonCase> cases;
    const auto changed = [&](const std::string& name, std::size_t at, std::uint8_t mask,
                             Fields line) {
        Bytes file = member;
        file[at] ^= mask;
        cases.push_back({name, file, {line}});
    };
    const char* const flag_reasons[8] = {"",
                                         "flg.fhcrc",
                                         "flg.fextra",
                                         "flg.fname",
                                         "flg.fcomment",
                                         "flg.reserved",
                                         "flg.reserved",
                                         "flg.reserved"};
    for (int bit = 1; bit < 8; ++bit)
        changed(
            "FLG bit " + std::to_string(bit), 3, static_cast<std::uint8_t>(1 << bit),
            {{"offset", hex(16)}, {"check", "bad"}, {"why", flag_reasons[bit]}, {"name", "a.txt"}});
    // Fields RFC 1952 leaves open say nothing against data the trailer verifies.
    changed("OS out of range", 9, 0x80, {{"check", "ok"}});
    changed("XFL undefined", 8, 0x01, {{"check", "ok"}});
    const std::size_t trailer = member.size() - 8;
    changed("CRC flipped", trailer, 0x01,
            {{"check", "bad"}, {"why", "crc"}, {"r.crc", hex(crc ^ 1)}, {"d.crc", hex(crc)}});
    changed("ISIZE flipped", trailer + 4, 0x01,
            {{"why", "size"}, {"r.size", std::to_string(data.size() ^ 1)}});
    // A length of the code-length code, which then over-fills its code space.
    changed("code description", 16 + 3, 0x10,
            {{"check", "fault"}, {"fault.block", "1"}, {"flip", hex(19) + ".4"}});
    cases.push_back({"cut in the trailer",
                     Bytes(member.begin(), member.end() - 3),
                     {{{"check", "bad"}, {"why", "trailer"}}}});
    cases.push_back({"cut",
                     Bytes(member.begin(), member.begin() + 100),
                     {{{"check", "fault"}, {"why", "input-ends"}, {"fault.at", hex(99)}}}});

    // Zip entries whose header's compressed size alone is wrong, one way and the other.
    for (const int off_by : {-1, 1}) {
        Bytes zip = zip_entry_bytes("z", stream, data, ZipSizes::in_header);
        zip[18] = static_cast<std::uint8_t>(zip[18] + off_by);
        const std::string csize = std::to_string(static_cast<int>(stream.size()) + off_by);
        cases.push_back({"zip csize " + std::to_string(off_by),
                         zip,
                         {{{"check", "bad"}, {"why", "csize"}, {"r.csize", csize}}}});
    }
    // A stream that never ends, as damage makes one, is read to its recorded size only, and
    // the entry behind it gets its line.
    BitWriter endless;
    put_fixed_block(endless, false, literals("never the final block"));
    Bytes zip = zip_entry_bytes("damaged", endless.bytes, data, ZipSizes::in_header);
    const std::size_t second = zip.size();
    append(zip, zip_entry_bytes("b", stream, data, ZipSizes::in_header));
    cases.push_back({"zip entry behind a damaged one",
                     zip,
                     {{{"check", "fault"},
                       {"why", "past-csize"},
                       {"length", hex(endless.bytes.size())},
                       {"r.csize", std::to_string(endless.bytes.size())}},
                      {{"check", "ok"}, {"at", hex(second)}}}});

    // An archive of one entry "a" with its central directory; the entry's local header lost,
    // then its data too: the line comes from the directory's record.
    Bytes archive = zip_entry_bytes("a", stream, data, ZipSizes::in_header);
    const std::size_t directory = archive.size();
    const auto put = [&archive](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            archive.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(0x02014B50, 4), put(20, 2), put(20, 2), put(0, 2), put(8, 2), put(0, 4);
    put(crc, 4), put(static_cast<std::uint32_t>(stream.size()), 4);
    put(static_cast<std::uint32_t>(data.size()), 4), put(1, 2), put(0, 2), put(0, 2);
    put(0, 2), put(0, 2), put(0, 4), put(0, 4), archive.push_back('a');
    const auto directory_size = static_cast<std::uint32_t>(archive.size() - directory);
    put(0x06054B50, 4), put(0, 4), put(1, 2), put(1, 2), put(directory_size, 4);
    put(static_cast<std::uint32_t>(directory), 4), put(0, 2);
    for (const std::size_t lost : {std::size_t{30}, std::size_t{60}}) {
        Bytes damaged = archive;
        std::fill_n(damaged.begin(), lost, 0);
        const bool data_whole = lost == 30;
        cases.push_back({"zip local header lost, " + std::to_string(lost) + " bytes",
                         damaged,
                         {{{"offset", hex(31)},
                           {"length", data_whole ? hex(stream.size()) : hex(0)},
                           {"check", data_whole ? "bad" : "fault"},
                           {"name", "a"},
                           {"at", hex(0)},
                           {"why", "local-header"}}}});
    }

    Bytes wrapped = rfc1950_stream_bytes(stream, data);
    wrapped.back() ^= 0x01;
    cases.push_back({"PNG Adler-32", png_file_bytes(wrapped, 100), {{{"why", "adler"}}}});
    wrapped.back() ^= 0x01;
    wrapped[0] = 0x88;  // CINFO 8: a window larger than RFC 1950 allows
    cases.push_back({"PNG RFC 1950 header",
                     png_file_bytes(wrapped, 100),
                     {{{"check", "bad"}, {"why", "rfc1950-header"}}}});

    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const std::string path = folder.file("damaged.bin");
        write_file(path, c.file);
        const ProgramResult run = run_program(STREAMSCAN_PROGRAM, {path});
        const std::vector<Fields> lines = scan_lines(run.standard_output);
        ASSERT_EQ(lines.size(), c.lines.size()) << run.standard_output;
        for (std::size_t i = 0; i < lines.size(); ++i)
            for (const auto& [field, value] : c.lines[i])
                EXPECT_EQ(lines[i].contains(field) ? lines[i].at(field) : "(none)", value)
                    << field << " of " << run.standard_output;
    }
}

}  // namespace
