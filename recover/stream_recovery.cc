// The container read at the offset, the coded bytes' source set up for it, the quick decoding
// and the search, and the verdict.
#include "recover/stream_recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "container/container_formats.h"
#include "files/file_offset.h"
#include "files/program_files.h"

namespace recover {

namespace {

// The container's head is looked for in this many bytes from the offset: a gzip header's
// extra field and name fit, in all but made-up members.
constexpr std::size_t HEAD_BYTES = std::size_t{1} << 17;
// The head bytes read at the offset, which the source hands over before reading on.
std::uint8_t head_bytes[HEAD_BYTES];

// The stream's place: the container read at the offset, and what the driver needs to know
// of the coded bytes.
struct Stream {
    std::optional<container::ContainerHead> head;
    StreamRequest request;
};

// Readies source for the coded bytes of the container whose head bytes (held of them) were
// read at offset at.
Stream place_stream(CodedSource& source, const InputRequest& request, std::size_t held) {
    Stream stream{};
    if (!request.raw) stream.head = container::read_container_head(std::span(head_bytes, held));
    const std::size_t skip = static_cast<std::size_t>(
        std::min<std::uint64_t>(stream.head ? stream.head->stream_start : 0, held));
    const std::span<const std::uint8_t> prefix(head_bytes + skip, held - skip);
    const std::uint64_t coded_offset = request.at + skip;
    if (stream.head && stream.head->kind == container::ContainerKind::png) {
        start_png_source(source, request.input, coded_offset, prefix);
        // The image data are an RFC 1950 stream: its two-byte header, and its Adler-32 after.
        stream.request = {8 * container::RFC1950_HEADER_SIZE, container::RFC1950_TRAILER_SIZE,
                          true, true};
        return stream;
    }
    const bool sized = stream.head && stream.head->kind == container::ContainerKind::zip &&
                       stream.head->coded_size_recorded && !stream.head->sizes_follow;
    start_plain_source(source, request.input, coded_offset, prefix,
                       sized ? stream.head->coded_size : ~std::uint64_t{0});
    std::uint64_t trailer = 0;
    if (stream.head && stream.head->kind == container::ContainerKind::gzip)
        trailer = container::GZIP_TRAILER_SIZE;
    if (stream.head && stream.head->kind == container::ContainerKind::zlib)
        trailer = container::RFC1950_TRAILER_SIZE;
    // A data descriptor without its signature or zip64 sizes: the least it takes.
    if (stream.head && stream.head->kind == container::ContainerKind::zip &&
        stream.head->sizes_follow)
        trailer = 12;
    stream.request = {0, trailer, sized, false};
    return stream;
}

// Reads the head bytes at the offset; 0, or the error number of a failed read.
int read_head(const InputRequest& request, bool seekable, std::size_t& held) {
    held = 0;
    if (!seekable) {
        static std::uint8_t skip_buffer[files::COPY_BUFFER_SIZE];
        const files::CopyResult skipped = files::skip_by_reading(request.input, request.at, skip_buffer);
        if (skipped.status == files::COPY_READ_FAILED) return skipped.error_number;
    }
    return files::read_block(request.input, head_bytes, HEAD_BYTES, held);
}

struct Judged {
    Check check;
    // The decoded size the container records, where it does; gzip's modulo 2^32.
    std::optional<std::uint64_t> size;
    bool size_modulo_2_32;
};

Judged judge(const Stream& stream, InputWindow& window, const RecoveredOutput& out, bool ended,
             std::uint64_t end_bit) {
    Judged judged{Check::none, std::nullopt, false};
    if (stream.head && stream.head->size_recorded) judged.size = stream.head->size;
    if (!stream.head || !ended) return judged;
    const std::uint64_t end_byte = (end_bit + 7) / 8;
    extend_window(window, end_byte, end_byte + container::ZIP_DESCRIPTOR_MAX_SIZE);
    if (end_byte < window.start) return judged;
    const std::uint64_t from = std::min(end_byte, window_end(window));
    const std::span<const std::uint8_t> after(window.bytes + (from - window.start),
                                              window.bytes + window.size);
    container::ContainerHead head = *stream.head;
    const bool png = head.kind == container::ContainerKind::png;
    // A PNG's image data are an RFC 1950 stream, with its Adler-32.
    if (png) head.kind = container::ContainerKind::zlib;
    const bool adler = head.kind == container::ContainerKind::zlib;
    const container::StreamFacts facts{adler ? out.adler32 : out.crc32, out.written,
                                       end_byte - stream.request.first_bit / 8};
    const std::optional<container::RecordCheck> check =
        container::check_container_record(head, after, facts);
    if (!check) return judged;
    if (check->record.size_recorded) {
        judged.size = check->record.size;
        judged.size_modulo_2_32 = check->record.size_modulo_2_32;
    }
    const container::RecordVerdict& v = check->verdict;
    bool good = v.checksum == container::Verdict::matches &&
                v.size != container::Verdict::differs &&
                v.coded_size != container::Verdict::differs && out.unknown == 0;
    // And every image data chunk's CRC, and the size the image header gives.
    if (png)
        good = good && window.source->bad_chunks == 0 &&
               (!stream.head->size_recorded || stream.head->size == out.written);
    judged.check = good ? Check::ok : Check::bad;
    return judged;
}

// Readies a decoding again from the stream's start: out afresh for file (null: nothing
// written), emptied first where it was written to, and the stream's first bytes read again
// where the window let them go. 0, or the error number of what failed.
int start_again(RecoveryMemory& memory, RecoveredOutput& out, std::FILE* file,
                const InputRequest& request, Stream& stream, std::size_t held) {
    if (out.file != nullptr) {
        std::fflush(out.file);
        if (ftruncate(fileno(out.file), 0) != 0 || std::fseek(out.file, 0, SEEK_SET) != 0)
            return errno != 0 ? errno : EIO;
    }
    start_output(out, file, out.map, out.fill);
    if (memory.window.start == 0) return 0;
    const std::uint64_t gap = stream.request.first_gap;
    std::size_t again = 0;
    if (!files::seek_to_offset(request.input, request.at) ||
        files::read_block(request.input, head_bytes, held, again) != 0 || again != held)
        return errno != 0 ? errno : EIO;
    stream = place_stream(memory.source, request, held);
    stream.request.first_gap = gap;
    start_window(memory.window, memory.source);
    return 0;
}

bool is_regular(std::FILE* file) {
    struct stat status {};
    const int descriptor = fileno(file);
    return descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

const char* check_name(Check check) {
    switch (check) {
    case Check::ok:
        return "ok";
    case Check::bad:
        return "bad";
    case Check::none:
        break;
    }
    return "none";
}

Recovery recover_input(RecoveryMemory& memory, RecoveredOutput& out, std::FILE* lines,
                       const InputRequest& request) {
    Recovery recovery{{worker::DriveOutcome::finished, 0, 0, 0, false, 0, false, 0},
                      std::nullopt, Check::none, false};
    RecoveryResult& result = recovery.result;
    const bool seekable = files::seek_to_offset(request.input, request.at);
    std::size_t held = 0;
    if (const int error = read_head(request, seekable, held); error != 0) {
        result.outcome = worker::DriveOutcome::read_failed;
        result.error = error;
        return recovery;
    }
    Stream stream = place_stream(memory.source, request, held);
    recovery.head = stream.head;
    InputWindow& window = memory.window;
    start_window(window, memory.source);

    // Where the input can be read again, the passes before the last learn what the last
    // needs: first whether the stream is intact (most are), writing as it goes where the
    // output can be emptied again; then, where it is not, the gap's length. Only the last
    // pass writes the output where it cannot be emptied, and only it prints lines.
    std::FILE* const file = out.file;
    const bool writes_first = seekable && is_regular(file);
    if (seekable) {
        if (!writes_first) start_output(out, nullptr, out.map, out.fill);
        IntactResult intact = decode_intact(window, out, stream.request);
        if (intact.outcome != worker::DriveOutcome::finished) {
            result.outcome = intact.outcome;
            result.error = intact.error;
            return recovery;
        }
        if (intact.intact) recovery.check = judge(stream, window, out, true, intact.end_bit).check;
        if (intact.intact && (recovery.check == Check::ok || (!stream.head && !intact.runs_seen))) {
            if (!writes_first) {
                if (const int error = start_again(memory, out, file, request, stream, held);
                    error != 0) {
                    result.outcome = worker::DriveOutcome::write_failed;
                    result.error = error;
                    return recovery;
                }
                intact = decode_intact(window, out, stream.request);
                if (intact.outcome != worker::DriveOutcome::finished) {
                    result.outcome = intact.outcome;
                    result.error = intact.error;
                    return recovery;
                }
            }
            print_intact_lines(lines);
            result.ended = true;
            result.end_bit = intact.end_bit;
            recovery.whole = true;
            return recovery;
        }
        // The search, to learn the gap's length.
        if (const int error = start_again(memory, out, nullptr, request, stream, held);
            error != 0) {
            result.outcome = worker::DriveOutcome::write_failed;
            result.error = error;
            return recovery;
        }
        result = recover_stream(window, out, nullptr, stream.request);
        if (result.outcome != worker::DriveOutcome::finished) return recovery;
        const Judged judged = judge(stream, window, out, result.ended, result.end_bit);
        // One place skipped in a stream whose container records its size: the bytes it took
        // are that size less those written.
        if (result.places_skipped == 1 && result.ended && judged.size &&
            (judged.size_modulo_2_32 || *judged.size >= out.written))
            stream.request.first_gap = judged.size_modulo_2_32
                                           ? (*judged.size - out.written) & 0xFFFFFFFF
                                           : *judged.size - out.written;
        if (const int error = start_again(memory, out, file, request, stream, held); error != 0) {
            result.outcome = worker::DriveOutcome::write_failed;
            result.error = error;
            return recovery;
        }
    }
    result = recover_stream(window, out, lines, stream.request);
    if (result.outcome != worker::DriveOutcome::finished) return recovery;
    const Judged judged = judge(stream, window, out, result.ended, result.end_bit);
    recovery.check = judged.check;
    const bool damage_found = result.places_skipped != 0 || out.unknown != 0 ||
                              out.suspect_count != 0 || result.chunks_met != 0;
    // The container says the output is not its data and nothing says where, or an image data
    // chunk failed where decoding did not stop: nothing of it can be called known.
    if ((recovery.check == Check::bad && !damage_found) ||
        memory.source.bad_chunks > result.chunks_met)
        out.all_unverified = true;
    recovery.whole = result.ended && !damage_found && !out.all_unverified &&
                     (stream.head ? recovery.check == Check::ok : true);
    return recovery;
}

}  // namespace recover
