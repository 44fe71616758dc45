// The container at the offset, and the coded bytes' source set up for it.
#include "recover/stream_place.h"

#include <unistd.h>

#include <cerrno>

#include "container/container_formats.h"
#include "files/file_offset.h"
#include "files/program_files.h"

namespace recover {

// Where the input cannot seek, the bytes before request.at are read and dropped first; otherwise
// reading starts wherever the input stands.
int read_head(RecoveryMemory& memory, const InputRequest& request, bool seekable,
              std::size_t& head_size) {
    head_size = 0;
    if (!seekable) {
        const files::CopyResult skipped =
            files::skip_by_reading(request.input, request.at, memory.skip_buffer);
        // Only a failed read is an error here; any other status goes on to read the head.
        if (skipped.status == files::COPY_READ_FAILED) return skipped.error_number;
    }
    return files::read_block(request.input, memory.head_bytes, sizeof memory.head_bytes, head_size);
}

Stream place_stream(RecoveryMemory& memory, const InputRequest& request, std::size_t head_size) {
    Stream stream{};
    stream.head =
        container::place_container(memory.source, request.input, request.at,
                                   std::span(memory.head_bytes, head_size), 0, request.raw)
            .head;
    // PNG image data start past the two-byte RFC 1950 header, end with the stream, and have chunk
    // CRCs that tell where damage lies.
    if (stream.head && stream.head->kind == container::ContainerKind::png) {
        // The image data are an RFC 1950 stream: its two-byte header, and its Adler-32 after.
        stream.request = {.first_bit = 8 * container::RFC1950_HEADER_SIZE,
                          .trailer_size = container::RFC1950_TRAILER_SIZE,
                          .bytes_end_with_stream = true,
                          .chunks_tell_damage = true,
                          .in_container = true};
        return stream;
    }
    // Only a zip entry whose coded size is recorded, with no data descriptor after, has bytes that
    // end with the stream.
    const bool sized = stream.head && stream.head->kind == container::ContainerKind::zip &&
                       stream.head->coded_size_recorded && !stream.head->sizes_follow;
    std::uint64_t trailer = 0;
    if (stream.head && stream.head->kind == container::ContainerKind::gzip)
        trailer = container::GZIP_TRAILER_SIZE;
    if (stream.head && stream.head->kind == container::ContainerKind::rfc1950)
        trailer = container::RFC1950_TRAILER_SIZE;
    // A data descriptor without its signature or zip64 sizes: the least it takes.
    if (stream.head && stream.head->kind == container::ContainerKind::zip &&
        stream.head->sizes_follow)
        trailer = 12;
    // Raw DEFLATE and other containers start at the first coded bit; first_gap keeps its default
    // of NONE.
    stream.request = {.first_bit = 0,
                      .trailer_size = trailer,
                      .bytes_end_with_stream = sized,
                      .chunks_tell_damage = false,
                      .in_container = stream.head.has_value()};
    return stream;
}

int start_again(RecoveryMemory& memory, std::FILE* file, const InputRequest& request,
                Stream& stream, std::size_t head_size, const SourceChange& change) {
    RecoveredOutput& out = memory.output;
    // Flushed first so that buffered bytes are not written after the truncation.
    if (out.file != nullptr) {
        std::fflush(out.file);
        if (ftruncate(fileno(out.file), 0) != 0 || std::fseek(out.file, 0, SEEK_SET) != 0)
            return errno != 0 ? errno : EIO;
    }
    // The checksum choices are carried across start_output.
    const bool crc = out.sum_crc32, adler = out.sum_adler32;
    start_output(out, file, out.map, out.fill);
    out.sum_crc32 = crc;
    out.sum_adler32 = adler;
    // The window still holds the stream from its start, unchanged: nothing to read again. A
    // source that an earlier pass read with a change is placed afresh.
    const CodedSource& source = memory.source;
    // Returns at once only when the window still starts at 0 and neither this pass nor any earlier
    // one reads with a change.
    if (memory.window.start == 0 && change.at == container::NO_CHANGE &&
        change.crc_difference == 0 && source.change.at == container::NO_CHANGE &&
        source.taken_crc_difference == 0)
        return 0;
    // place_stream rebuilds the request with first_gap NONE, so the gap learned earlier is saved
    // and put back.
    const std::uint64_t gap = stream.request.first_gap;
    std::size_t again = 0;
    // A short read counts as failure, like a failed seek; without an errno the error is EIO.
    if (!files::seek_to_offset(request.input, request.at) ||
        files::read_block(request.input, memory.head_bytes, head_size, again) != 0 ||
        again != head_size)
        return errno != 0 ? errno : EIO;
    stream = place_stream(memory, request, head_size);
    stream.request.first_gap = gap;
    if (change.at != container::NO_CHANGE) {
        memory.source.change = {change.at, change.to};
    }
    // Always set, so a difference of 0 clears one an earlier pass took.
    memory.source.taken_crc_difference = change.crc_difference;
    start_window(memory.window, memory.source);
    return 0;
}

}  // namespace recover
