// Reading the record after a stream from the window, and the verdict on what decoded.
#include "recover/stream_record.h"

#include <algorithm>

#include "container/container_formats.h"

namespace recover {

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

container::ContainerHead record_head(const container::ContainerHead& head) {
    container::ContainerHead read = head;
    if (read.kind == container::ContainerKind::png) read.kind = container::ContainerKind::rfc1950;
    return read;
}

RecordAfter read_record_after(InputWindow& window, const container::ContainerHead& head,
                              std::uint64_t first_bit, std::uint64_t end_byte, std::uint64_t keep,
                              std::uint32_t checksum, std::uint64_t size) {
    // The largest record is a zip data descriptor with zip64 sizes.
    const bool read = extend_window(window, keep, end_byte + container::ZIP_DESCRIPTOR_MAX_SIZE);
    // Where the window already let go of end_byte, the trailer bytes are gone, so no check is made
    // and the read counts as incomplete.
    if (end_byte < window.start) return {std::nullopt, false};
    const bool complete = read && end_byte <= window_end(window);
    // Clamping to the window's end gives an empty span when the read stopped short of end_byte
    // (end_byte 1000, window ending at 990), not a span starting past the data.
    const std::uint64_t from = std::min(end_byte, window_end(window));
    const std::span<const std::uint8_t> after(window.bytes + (from - window.start),
                                              window.bytes + window.size);
    // Coded size counts whole bytes from the stream's first byte: first_bit 16 and end_byte 102
    // give 100.
    return {
        container::check_container_record(head, after, {checksum, size, end_byte - first_bit / 8}),
        complete};
}

bool record_certifies(const container::RecordVerdict& verdict) {
    // Sizes only need not to differ, so a size the record does not hold passes, but the checksum
    // must positively match.
    return verdict.checksum == container::Verdict::matches &&
           verdict.size != container::Verdict::differs &&
           verdict.coded_size != container::Verdict::differs;
}

JudgedRecord judge_record(const Stream& stream, InputWindow& window, const RecoveredOutput& out,
                          bool ended, std::uint64_t end_bit) {
    JudgedRecord judged{Check::none, std::nullopt, false};
    // The head's size is reported even when the stream did not end, so callers can still pad the
    // output to it.
    if (stream.head && stream.head->size_recorded) judged.size = stream.head->size;
    if (!stream.head || !ended) return judged;
    const container::ContainerHead head = record_head(*stream.head);
    const bool adler = container::checksum_kind(head.kind) == container::ChecksumKind::adler32;
    // Rounds up to the byte after the final block's last bit: end_bit 801 gives byte 101, where
    // the record starts.
    const std::uint64_t end_byte = (end_bit + 7) / 8;
    const std::optional<container::RecordCheck> check =
        read_record_after(window, head, stream.request.first_bit, end_byte, end_byte,
                          adler ? out.adler32 : out.crc32, out.written)
            .check;
    if (!check) return judged;
    // A size read from the record replaces the one taken from the head.
    if (check->record.size_recorded) {
        judged.size = check->record.size;
        judged.size_modulo_2_32 = check->record.size_modulo_2_32;
    }
    // Output with unknown bytes is bad even when every recorded field matches.
    bool good = record_certifies(check->verdict) && out.unknown == 0;
    // And every image data chunk's CRC, and the size the image header gives.
    if (stream.head->kind == container::ContainerKind::png)
        good = good && window.source->bad_chunks == 0 &&
               (!stream.head->size_recorded || stream.head->size == out.written);
    judged.check = good ? Check::ok : Check::bad;
    return judged;
}

}  // namespace recover
