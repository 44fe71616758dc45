// Which decoded bytes are known, the bytes written with the fill byte for the others, and
// the map's runs in output order. A run in the block in hand is held back until the block
// and the one after it end, since a fault turns known bytes into suspect ones.
#include "recover/recovered_output.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>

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

const char* kind_name(RunKind kind) { return kind == RunKind::unknown ? "unknown" : "suspect"; }

void write_map_line(RecoveredOutput& out) {
    if (out.map == nullptr || out.last.count == 0 || out.map_error != 0) return;
    if (std::fprintf(out.map, "%s %" PRIu64 " %" PRIu64 "\n", kind_name(out.last_kind),
                     out.last.offset, out.last.count) < 0)
        out.map_error = errno != 0 ? errno : EIO;
}

// The next run of the map, in output order; one that continues the last of its kind joins it.
void emit_run(RecoveredOutput& out, RunKind kind, std::uint64_t offset, std::uint64_t count) {
    if (count == 0) return;
    if (kind == RunKind::suspect) out.suspect += count;
    if (out.last.count != 0 && out.last_kind == kind &&
        out.last.offset + out.last.count == offset) {
        out.last.count += count;
        return;
    }
    write_map_line(out);
    out.last_kind = kind;
    out.last = ByteRun{offset, count};
}

// Emits the held runs, or their parts, that lie before held_from.
void release_held(RecoveredOutput& out, std::uint64_t held_from) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.held_count; ++i) {
        ByteRun run = out.held[i];
        if (run.offset < held_from) {
            const std::uint64_t before = std::min(run.count, held_from - run.offset);
            emit_run(out, RunKind::unknown, run.offset, before);
            run.offset += before;
            run.count -= before;
        }
        if (run.count != 0) out.held[kept++] = run;
    }
    out.held_count = kept;
}

void add_unknown(RecoveredOutput& out, std::uint64_t offset, std::uint64_t count) {
    out.unknown += count;
    const std::uint64_t held_from = out.previous_block_start;
    release_held(out, held_from);
    if (offset < held_from) {
        const std::uint64_t before = std::min(count, held_from - offset);
        emit_run(out, RunKind::unknown, offset, before);
        offset += before;
        count -= before;
    }
    if (count == 0) return;
    if (out.held_count != 0) {
        ByteRun& last = out.held[out.held_count - 1];
        if (last.offset + last.count == offset) {
            last.count += count;
            return;
        }
    }
    if (out.held_count == HELD_RUNS) {
        // Too many to hold: the block's bytes before these are taken as they are.
        for (std::size_t i = 0; i < out.held_count; ++i)
            emit_run(out, RunKind::unknown, out.held[i].offset, out.held[i].count);
        out.held_count = 0;
        out.suspect_from = offset;
    }
    out.held[out.held_count++] = ByteRun{offset, count};
}

}  // namespace

void start_output(RecoveredOutput& out, std::FILE* file, std::FILE* map, std::uint8_t fill) {
    out.file = file;
    out.map = map;
    out.fill = fill;
    out.written = out.unknown = out.suspect = 0;
    out.map_error = 0;
    out.suspect_from = 0;
    out.last.count = 0;
    out.held_count = 0;
}

void start_phase(RecoveredOutput& out, bool tracking) {
    out.phase_start = out.written;
    out.tracking = tracking;
    out.tracked = 0;
    out.block_start = out.previous_block_start = out.written;
}

void take_records(RecoveredOutput& out, std::span<const ListRecord> records) {
    for (const ListRecord& record : records) {
        switch (record.kind) {
        case RecordKind::STATISTICS:
            out.previous_block_start = out.block_start;
            out.block_start += record.value[3];
            break;
        case RecordKind::LITERAL:
            if (out.tracking) set_known(out, out.tracked++, true);
            break;
        case RecordKind::STORED:
            if (out.tracking) {
                for (std::uint32_t k = 0; k < record.value[0]; ++k)
                    set_known(out, out.tracked++, true);
            }
            break;
        case RecordKind::MATCH:
            if (out.tracking) {
                // Known only where its source is: a byte decoded since the pick-up and known.
                const std::uint32_t distance = record.value[1];
                for (std::uint32_t k = 0; k < record.value[0]; ++k, ++out.tracked)
                    set_known(out, out.tracked,
                              distance <= out.tracked && is_known(out, out.tracked - distance));
            }
            break;
        default:
            break;
        }
    }
}

int write_recovered(RecoveredOutput& out, std::span<const std::uint8_t> bytes) {
    if (!out.tracking) {
        out.written += bytes.size();
        return files::write_bytes(out.file, bytes);
    }
    static std::uint8_t filled[worker::BUFFER_SIZE];
    for (std::size_t first = 0; first < bytes.size();) {
        const std::size_t size = std::min(bytes.size() - first, sizeof filled);
        std::uint64_t at = out.written - out.phase_start;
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
        if (const int error = files::write_bytes(out.file, std::span(filled, size)); error != 0)
            return error;
        first += size;
    }
    return 0;
}

void fail_block(RecoveredOutput& out) {
    const std::uint64_t first =
        out.written == out.block_start ? out.previous_block_start : out.block_start;
    release_held(out, first);
    // Between the held runs of unknown bytes, every byte from there on is suspect.
    std::uint64_t at = std::max(first, out.suspect_from);
    for (std::size_t i = 0; i < out.held_count; ++i) {
        emit_run(out, RunKind::suspect, at, out.held[i].offset - at);
        emit_run(out, RunKind::unknown, out.held[i].offset, out.held[i].count);
        at = out.held[i].offset + out.held[i].count;
    }
    emit_run(out, RunKind::suspect, at, out.written - at);
    out.held_count = 0;
    out.block_start = out.previous_block_start = out.written;
}

void finish_map(RecoveredOutput& out) {
    release_held(out, out.written);
    write_map_line(out);
    out.last.count = 0;
}

}  // namespace recover
