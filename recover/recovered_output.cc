// Which decoded bytes are known, the bytes written with the fill byte for the others, and
// the map's runs in output order. Unknown runs are kept as they come; known bytes turn
// suspect or unverified later, when a fault or the container's checksum says so, and the
// map is written at the end from both.
#include "recover/recovered_output.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>

#include "container/checksums.h"
#include "files/program_files.h"
#include "worker/stream_context.h"

namespace recover {

namespace {

using inflate::ListRecord;
using inflate::RecordKind;

constexpr std::uint64_t KNOWN_MASK = KNOWN_RING_BYTES - 1;

bool is_known(const RecoveredOutput& out, std::uint64_t at) {
    return ((out.known[(at & KNOWN_MASK) / 64] >> (at % 64)) & 1) != 0;
}

void set_known(RecoveredOutput& out, std::uint64_t at, bool known) {
    std::uint64_t& word = out.known[(at & KNOWN_MASK) / 64];
    const std::uint64_t bit = std::uint64_t{1} << (at % 64);
    word = known ? word | bit : word & ~bit;
}

const char* kind_name(RunKind kind) {
    switch (kind) {
    case RunKind::unknown:
        return "unknown";
    case RunKind::suspect:
        return "suspect";
    case RunKind::unverified:
        break;
    }
    return "unverified";
}

void add_sums(RecoveredOutput& out, std::span<const std::uint8_t> bytes) {
    if (out.sum_crc32) out.crc32 = container::crc32(bytes, out.crc32);
    if (out.sum_adler32) out.adler32 = container::adler32(bytes, out.adler32);
}

// Zeros for a gap's bytes, which write_recovered turns into the fill byte.
constexpr std::uint8_t ZEROS[worker::BUFFER_SIZE] = {};

// The bytes made next go to the file, or are saved where that is asked and they fit.
int put_bytes(RecoveredOutput& out, std::span<const std::uint8_t> bytes) {
    if (out.file != nullptr) return files::write_bytes(out.file, bytes);
    if (!out.saving) return 0;
    if (out.saved <= SAVED_OUTPUT_BYTES && bytes.size() <= SAVED_OUTPUT_BYTES - out.saved)
        std::copy(bytes.begin(), bytes.end(), out.saved_bytes + out.saved);
    // Once one piece did not fit, none after it is saved either.
    out.saved = std::min<std::uint64_t>(out.saved + bytes.size(), SAVED_OUTPUT_BYTES + 1);
    return 0;
}

void add_unknown(RecoveredOutput& out, std::uint64_t offset, std::uint64_t count) {
    out.unknown += count;
    if (out.run_count != 0) {
        ByteRun& last = out.runs[out.run_count - 1];
        if (last.offset + last.count == offset || out.run_count == MAX_MAP_RUNS) {
            // Past the limit the bytes between join too: counted unknown, not known.
            out.unknown += offset - (last.offset + last.count);
            last.count = offset + count - last.offset;
            return;
        }
    }
    out.runs[out.run_count++] = ByteRun{offset, count};
}

// The map's lines, each written once the next one is not its continuation.
struct MapWriter {
    RecoveredOutput& out;
    RunKind kind;
    ByteRun last;
};

void flush_line(MapWriter& writer) {
    RecoveredOutput& out = writer.out;
    if (out.map == nullptr || writer.last.count == 0 || out.map_error != 0) return;
    if (std::fprintf(out.map, "%s %" PRIu64 " %" PRIu64 "\n", kind_name(writer.kind),
                     writer.last.offset, writer.last.count) < 0)
        out.map_error = errno != 0 ? errno : EIO;
}

void put_run(MapWriter& writer, RunKind kind, std::uint64_t offset, std::uint64_t count) {
    if (count == 0) return;
    if (kind == RunKind::suspect) writer.out.suspect += count;
    if (kind == RunKind::unverified) writer.out.unverified += count;
    if (writer.last.count != 0 && writer.kind == kind &&
        writer.last.offset + writer.last.count == offset) {
        writer.last.count += count;
        return;
    }
    flush_line(writer);
    writer.kind = kind;
    writer.last = ByteRun{offset, count};
}

// The known bytes in [from, to), which lie between unknown runs: suspect where a suspect
// range holds them, else known, or unverified when nothing is.
void put_known(MapWriter& writer, std::size_t& range, std::uint64_t from, std::uint64_t to) {
    const RecoveredOutput& out = writer.out;
    while (from < to) {
        while (range < out.suspect_count &&
               out.suspect_ranges[range].offset + out.suspect_ranges[range].count <= from)
            ++range;
        if (range < out.suspect_count && out.suspect_ranges[range].offset <= from) {
            const std::uint64_t end =
                std::min(to, out.suspect_ranges[range].offset + out.suspect_ranges[range].count);
            put_run(writer, RunKind::suspect, from, end - from);
            from = end;
            continue;
        }
        const std::uint64_t end =
            range < out.suspect_count ? std::min(to, out.suspect_ranges[range].offset) : to;
        if (out.all_unverified) put_run(writer, RunKind::unverified, from, end - from);
        from = end;
    }
}

}  // namespace

void start_output(RecoveredOutput& out, std::FILE* file, std::FILE* map, std::uint8_t fill) {
    out.file = file;
    out.map = map;
    out.fill = fill;
    out.written = out.unknown = out.suspect = out.unverified = 0;
    out.map_error = 0;
    out.sum_crc32 = out.sum_adler32 = true;
    out.crc32 = 0;
    out.adler32 = container::ADLER32_START;
    out.saving = false;
    out.saved = 0;
    out.all_unverified = false;
    out.suspect_count = 0;
    out.run_count = 0;
    out.known_by_records = false;
    out.block_carry = 0;
}

void save_output(RecoveredOutput& out) { out.saving = true; }

bool saved_all(const RecoveredOutput& out) { return out.saving && out.saved <= SAVED_OUTPUT_BYTES; }

int write_saved(RecoveredOutput& out, std::FILE* file) {
    out.file = file;
    out.saving = false;
    return files::write_bytes(file,
                              std::span(out.saved_bytes, static_cast<std::size_t>(out.saved)));
}

void start_decoding(RecoveredOutput& out, bool known_by_records) {
    out.decoding_start = out.written;
    out.known_by_records = known_by_records;
    out.accounted = 0;
    out.block_start = out.previous_block_start = out.written;
    out.block_carry = 0;
}

void continue_decoding(RecoveredOutput& out) {
    // The records of the decoding that stopped may have run ahead of its bytes; those that
    // were not written are made again.
    out.accounted = out.written - out.decoding_start;
    out.block_carry = out.written - out.block_start;
}

int fill_gap(RecoveredOutput& out, std::uint64_t gap) {
    // The bytes before the gap that a match after it can reach, and whether each is known.
    const std::uint64_t reach =
        std::min<std::uint64_t>(out.written - out.decoding_start, GAP_REACH);
    std::uint64_t* const before = out.known_before_gap;
    // A suspect byte is no history: it may stand where the stream's byte does not.
    std::size_t range = out.suspect_count;
    for (std::uint64_t k = reach; k-- > 0;) {
        const std::uint64_t at = out.written - reach + k;
        while (range > 0 && out.suspect_ranges[range - 1].offset > at)
            --range;
        const bool suspect =
            range > 0 &&
            out.suspect_ranges[range - 1].offset + out.suspect_ranges[range - 1].count > at;
        const bool known = !suspect && byte_known(out, at);
        std::uint64_t& word = before[k / 64];
        const std::uint64_t bit = std::uint64_t{1} << (k % 64);
        word = known ? word | bit : word & ~bit;
    }
    out.decoding_start = out.written - reach;
    out.known_by_records = true;
    for (std::uint64_t k = 0; k < reach; ++k)
        set_known(out, k, ((before[k / 64] >> (k % 64)) & 1) != 0);
    out.accounted = reach;
    for (std::uint64_t k = 0; k < gap; ++k)
        set_known(out, out.accounted++, false);
    out.block_start = out.previous_block_start = out.written + gap;
    out.block_carry = 0;
    for (std::uint64_t left = gap; left > 0;) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof ZEROS));
        if (const int error = write_recovered(out, std::span(ZEROS, size)); error != 0)
            return error;
        left -= size;
    }
    return 0;
}

int write_unknown(RecoveredOutput& out, std::uint64_t count) {
    // A decoding of its own, every byte of it unknown.
    start_decoding(out, true);
    return fill_gap(out, count);
}

void take_records(RecoveredOutput& out, std::span<const ListRecord> records) {
    // Known bytes from accounted on, count of them where known_by_records.
    const auto known_run = [&out](std::uint32_t count) {
        if (out.known_by_records) {
            for (std::uint32_t k = 0; k < count; ++k)
                set_known(out, out.accounted + k, true);
        }
        out.accounted += count;
    };
    for (const ListRecord& record : records) {
        inflate::visit_record(
            record, inflate::Overloaded{
                        [&](const inflate::StatisticsRecord& statistics) {
                            out.previous_block_start = out.block_start;
                            out.block_start += statistics.decoded_bytes + out.block_carry;
                            out.block_carry = 0;
                        },
                        [&](const inflate::LiteralRecord&) { known_run(1); },
                        [&](const inflate::StoredRecord& stored) { known_run(stored.len); },
                        [&](const inflate::MatchRecord& match) {
                            if (out.known_by_records) {
                                // Known only where its source is: a byte decoded since the pick-up
                                // and known.
                                for (std::uint32_t k = 0; k < match.length; ++k)
                                    set_known(
                                        out, out.accounted + k,
                                        match.distance <= out.accounted + k &&
                                            is_known(out, out.accounted + k - match.distance));
                            }
                            out.accounted += match.length;
                        }});
    }
}

bool byte_known(const RecoveredOutput& out, std::uint64_t at) {
    return !out.known_by_records || is_known(out, at - out.decoding_start);
}

int write_recovered(RecoveredOutput& out, std::span<const std::uint8_t> bytes) {
    if (!out.known_by_records) {
        out.written += bytes.size();
        add_sums(out, bytes);
        return put_bytes(out, bytes);
    }
    std::uint8_t* const filled = out.filled;
    for (std::size_t first = 0; first < bytes.size();) {
        const std::size_t size = std::min(bytes.size() - first, sizeof out.filled);
        std::uint64_t at = out.written - out.decoding_start;
        for (std::size_t i = 0; i < size;) {
            if (is_known(out, at + i)) {
                filled[i] = bytes[first + i];
                ++i;
                continue;
            }
            const std::size_t run_first = i;
            for (; i < size && !is_known(out, at + i); ++i)
                filled[i] = out.fill;
            add_unknown(out, out.written + run_first, i - run_first);
        }
        out.written += size;
        first += size;
        const std::span<const std::uint8_t> made(filled, size);
        add_sums(out, made);
        if (const int error = put_bytes(out, made); error != 0) return error;
    }
    return 0;
}

void mark_suspect(RecoveredOutput& out, std::uint64_t from) {
    if (from >= out.written) return;
    if (out.suspect_count != 0) {
        ByteRun& last = out.suspect_ranges[out.suspect_count - 1];
        // Ranges come mostly in order; one that reaches into the last joins it.
        if (from <= last.offset + last.count || out.suspect_count == MAX_SUSPECT_RANGES) {
            last.offset = std::min(last.offset, from);
            last.count = out.written - last.offset;
            return;
        }
    }
    out.suspect_ranges[out.suspect_count++] = ByteRun{from, out.written - from};
}

void fail_block(RecoveredOutput& out) {
    mark_suspect(out, out.written == out.block_start ? out.previous_block_start : out.block_start);
    out.block_start = out.previous_block_start = out.written;
}

void finish_map(RecoveredOutput& out) {
    std::sort(out.suspect_ranges, out.suspect_ranges + out.suspect_count,
              [](const ByteRun& a, const ByteRun& b) { return a.offset < b.offset; });
    out.suspect = out.unverified = 0;
    MapWriter writer{out, RunKind::unknown, ByteRun{0, 0}};
    std::size_t range = 0;
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < out.run_count; ++i) {
        put_known(writer, range, at, out.runs[i].offset);
        put_run(writer, RunKind::unknown, out.runs[i].offset, out.runs[i].count);
        at = out.runs[i].offset + out.runs[i].count;
    }
    put_known(writer, range, at, out.written);
    flush_line(writer);
}

}  // namespace recover
