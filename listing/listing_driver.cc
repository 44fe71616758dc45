// The listing decoder's driver, the static buffers it owns, and the container around it.
#include "listing/listing_driver.h"

#include <algorithm>
#include <cstring>

#include "container/checksums.h"
#include "container/coded_source.h"
#include "container/container_formats.h"
#include "files/program_files.h"
#include "inflate/decoder.h"
#include "listing/container_lines.h"
#include "listing/record_fields.h"

namespace listing {

namespace {

using container::ContainerKind;
using inflate::Listing;
using inflate::ListRecord;

// Records handed over at a time; a full listing makes about one per three decoded bytes.
constexpr std::uint32_t RECORD_CAPACITY = 4096;

inflate::DecoderState state;
std::uint8_t input_buffer[worker::BUFFER_SIZE];
// The listing only sums the decoded bytes for the container's checks, the page keeps them.
std::uint8_t output_buffer[worker::BUFFER_SIZE];
ListRecord records[RECORD_CAPACITY];
container::CodedSource source;
std::uint8_t head_bytes[container::IMAGE_DATA_LEAD + container::CONTAINER_HEAD_BYTES];
ContainerLine head_lines[MAX_HEAD_LINES];

// The stream being listed: its container, where its coded bytes stand, what decoding made.
struct Stream {
    container::PlacedContainer placed;
    bool png;
    // Coded bytes before the decoder's first: a PNG's RFC 1950 header, which the listing reads.
    std::uint64_t coded_skip;
    std::uint64_t buffer_coded_start;  // coded offset of the buffer the decoder has in hand
    std::uint64_t next_chunk;          // a PNG's image data chunk whose boundary comes next
    bool header_fails;                 // a PNG's image data begin with no RFC 1950 header
    std::uint32_t checksum;            // CRC-32 or Adler-32 of the decoded bytes so far
    std::uint64_t decoded;
};

Stream stream;

bool adler_summed() {
    const auto& head = stream.placed.head;
    return head && container::checksum_kind(head->kind) == container::ChecksumKind::adler32;
}

void sum_decoded(std::span<const std::uint8_t> bytes) {
    if (!stream.placed.head) return;
    stream.checksum = adler_summed() ? container::adler32(bytes, stream.checksum)
                                     : container::crc32(bytes, stream.checksum);
    stream.decoded += bytes.size();
}

// The input's bit of a coded bit.
std::uint64_t input_bit(std::uint64_t coded_bit) {
    return 8 * container::file_offset_of(source, coded_bit / 8) + coded_bit % 8;
}

// The input's bit of the decoder's bit 0 for the records from coded bit on: a PNG's chunks
// each map linearly, the rest of the stream too.
std::uint64_t records_origin(std::uint64_t coded_bit) {
    return input_bit(coded_bit) - (coded_bit - 8 * stream.coded_skip);
}

int emit(ListingText* text, const ContainerLine& line) {
    return text != nullptr ? write_container_line(*text, line) : 0;
}

// The line of an image data chunk's head, or of its end with its CRC's verdict.
ContainerLine chunk_line(ContainerLineKind kind, const container::ChunkPlace& chunk) {
    ContainerLine line{};
    line.kind = kind;
    line.container = ContainerKind::png;
    line.placed = true;
    const bool head = kind == ContainerLineKind::PNG_CHUNK;
    line.position = 8 * (head ? chunk.file_offset - container::PNG_CHUNK_HEADER_SIZE
                              : chunk.file_offset + chunk.length);
    line.chunk = {container::PNG_IDAT, chunk.length,
                  head                ? ChunkCrc::unread
                  : chunk.crc_matches ? ChunkCrc::ok
                                      : ChunkCrc::fails};
    return line;
}

std::uint64_t chunks_kept() {
    return std::min<std::uint64_t>(source.chunk_count, container::MAX_CHUNK_PLACES);
}

// The lines of each image data chunk boundary before coded byte before: the end of the chunk
// before it, with its CRC, and the next chunk's head.
int chunk_boundaries(ListingText* text, std::uint64_t before) {
    for (;
         stream.next_chunk < chunks_kept() && source.chunks[stream.next_chunk].coded_start < before;
         ++stream.next_chunk) {
        const ContainerLine lines[] = {
            chunk_line(ContainerLineKind::PNG_CHUNK_CRC, source.chunks[stream.next_chunk - 1]),
            chunk_line(ContainerLineKind::PNG_CHUNK, source.chunks[stream.next_chunk])};
        for (const ContainerLine& line : lines)
            if (const int error = emit(text, line); error != 0) return error;
    }
    return 0;
}

// Whether a record's line shows its position: the distance lengths and the statistics lines
// do not, and their records' positions say nothing of where they fall.
bool placed(const ListRecord& record) {
    return record.kind != inflate::RecordKind::DISTANCE_LENGTHS &&
           record.kind != inflate::RecordKind::STATISTICS;
}

// The records' lines, a PNG's chunk boundaries between them where they fall.
int write_listed(ListingText& text, std::span<const ListRecord> listed) {
    if (!stream.png) return write_records(text, listed);
    std::size_t first = 0;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::uint64_t coded = 8 * stream.coded_skip + listed[i].position;
        if (!placed(listed[i]) || stream.next_chunk >= chunks_kept() ||
            8 * source.chunks[stream.next_chunk].coded_start > coded)
            continue;
        if (const int error = write_records(text, listed.subspan(first, i - first)); error != 0)
            return error;
        if (const int error = chunk_boundaries(&text, coded / 8 + 1); error != 0) return error;
        text.first_bit = records_origin(coded);
        first = i;
    }
    return write_records(text, listed.subspan(first));
}

// Reads the head bytes, recognises the container, writes its head lines to text (none:
// nowhere) and readies the decoder at level. A PNG's RFC 1950 header is read here.
int begin_stream(const ListRequest& request, Listing level, ListingText* text) {
    std::size_t held = 0;
    if (const int error = files::read_block(request.input, head_bytes,
                                            request.lead + container::CONTAINER_HEAD_BYTES, held);
        error != 0)
        return error;
    const std::span<const std::uint8_t> bytes(head_bytes, held);
    stream = Stream{};
    stream.placed = container::place_container(source, request.input, request.at, bytes,
                                               request.lead, request.raw);
    const auto& head = stream.placed.head;
    stream.png = head && head->kind == ContainerKind::png;
    stream.checksum = adler_summed() ? container::ADLER32_START : 0;
    if (head && !stream.placed.image_data_chunk) {
        const std::size_t count = container_head_lines(
            *head, request.at, bytes.subspan(request.lead), std::span(head_lines));
        for (std::size_t i = 0; i < count; ++i)
            if (const int error = emit(text, head_lines[i]); error != 0) return error;
    }
    if (stream.png) {
        // A read ends with a chunk, and the first may hold a single byte.
        std::uint8_t header[container::RFC1950_HEADER_SIZE] = {};
        std::size_t count = 0;
        for (std::size_t got = 1; count < sizeof header && got != 0; count += got)
            if (const int error =
                    container::read_coded(source, header + count, sizeof header - count, got);
                error != 0)
                return error;
        stream.coded_skip = count;
        stream.header_fails =
            count < sizeof header || !container::is_rfc1950_header(header[0], header[1]);
        if (source.chunk_count > 0) {
            if (const int error =
                    emit(text, chunk_line(ContainerLineKind::PNG_CHUNK, source.chunks[0]));
                error != 0)
                return error;
            stream.next_chunk = 1;
        }
        if (count == sizeof header) {
            ContainerLine line{};
            line.kind = ContainerLineKind::RFC1950_HEADER;
            line.container = ContainerKind::rfc1950;
            line.placed = true;
            line.position = input_bit(0);
            line.fields[0] = header[0];
            line.fields[1] = header[1];
            if (const int error = emit(text, line); error != 0) return error;
        }
    }
    stream.buffer_coded_start = stream.coded_skip;
    inflate::start_decoder(state, output_buffer, {.level = level, .records = records});
    return 0;
}

int refill(worker::StreamContext& context) {
    if (context.in_begin != nullptr)
        stream.buffer_coded_start += static_cast<std::uint64_t>(context.in_end - context.in_begin);
    std::size_t count = 0;
    if (const int error = container::read_coded(source, input_buffer, worker::BUFFER_SIZE, count);
        error != 0)
        return error;
    if (count == 0) context.end_of_input = 1;
    context.in_pos = context.in_begin = input_buffer;
    context.in_end = input_buffer + count;
    return 0;
}

ListFileResult result_of(const worker::DriveResult& driven) {
    const inflate::DecoderReport report = inflate::decoder_report(state);
    return ListFileResult{driven.outcome,
                          driven.error,
                          report.outcome,
                          report.fault_position,
                          records_origin(8 * stream.coded_skip),
                          {stream.placed.head, stream.placed.image_data_chunk, nullptr}};
}

const char* record_fault(const ContainerLine& line) {
    const bool adler = line.container == ContainerKind::rfc1950;
    const bool recorded = line.container == ContainerKind::zip && !line.placed;
    if (line.verdict.checksum == container::Verdict::differs) {
        if (recorded) return "recorded CRC-32 differs from the decoded data";
        return adler ? "trailer Adler-32 differs from the decoded data"
                     : "trailer CRC-32 differs from the decoded data";
    }
    if (line.verdict.size == container::Verdict::differs)
        return recorded ? "recorded size differs from the decoded data"
                        : "trailer size differs from the decoded data";
    if (line.verdict.coded_size == container::Verdict::differs)
        return "recorded compressed size differs from the stream's";
    return nullptr;
}

// After a stream that ended: its record read and judged, a PNG's image data read to their end
// and every chunk judged, their lines to text (null: nowhere). The container's first fault,
// or null; read_error and error get a failed read's or write's error number.
const char* finish_container(const worker::StreamContext& context, ListingText* text,
                             int& read_error, int& error) {
    if (!stream.placed.head) return nullptr;
    const std::uint64_t end =
        stream.buffer_coded_start + static_cast<std::uint64_t>(context.in_pos - context.in_begin);
    const char* fault = nullptr;
    if (stream.png && (error = chunk_boundaries(text, end)) != 0) return nullptr;
    // The bytes after the stream: what the last buffer holds of them, then read on.
    std::uint8_t after[container::ZIP_DESCRIPTOR_MAX_SIZE];
    std::size_t held = std::min<std::size_t>(
        sizeof after, static_cast<std::size_t>(context.in_end - context.in_pos));
    std::memcpy(after, context.in_pos, held);
    for (std::size_t count = 1; held < sizeof after && count != 0; held += count)
        if ((read_error =
                 container::read_coded(source, after + held, sizeof after - held, count)) != 0)
            return nullptr;
    container::ContainerHead head = *stream.placed.head;
    // A PNG's image data are an RFC 1950 stream, with its Adler-32.
    if (stream.png) head.kind = ContainerKind::rfc1950;
    ContainerLine line{};
    line.container = head.kind;
    line.facts = {stream.checksum, stream.decoded, end - stream.coded_skip};
    const std::optional<container::RecordCheck> check =
        container::check_container_record(head, std::span(after, held), line.facts);
    // A zip header's record lies in the header; every other follows the stream.
    line.placed = !(head.kind == ContainerKind::zip && !head.sizes_follow);
    line.position = input_bit(8 * end);
    if (check) {
        line.kind = ContainerLineKind::TRAILER;
        line.record = check->record;
        line.verdict = check->verdict;
        line.fields[0] = check->record.trailer_size == (head.zip64 ? 24u : 16u);
        fault = record_fault(line);
    } else {
        line.kind = ContainerLineKind::TRAILER_MISSING;
        fault = "input ends before the trailer";
    }
    if ((error = emit(text, line)) != 0 || !stream.png) return fault;
    // The rest of the image data, so that every chunk's CRC is judged.
    for (std::size_t count = 1; count != 0;)
        if ((read_error =
                 container::read_coded(source, input_buffer, sizeof input_buffer, count)) != 0)
            return nullptr;
    if ((error = chunk_boundaries(text, ~std::uint64_t{0})) != 0) return nullptr;
    if (chunks_kept() > 0 &&
        (error = emit(text, chunk_line(ContainerLineKind::PNG_CHUNK_CRC,
                                       source.chunks[chunks_kept() - 1]))) != 0)
        return nullptr;
    ContainerLine image{};
    image.kind = ContainerLineKind::PNG_IMAGE_DATA;
    image.container = ContainerKind::png;
    image.fields[0] =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(source.chunk_count, UINT32_MAX));
    image.fields[1] = source.bad_chunks;
    image.record.size_recorded = stream.placed.head->size_recorded;
    image.record.size = stream.placed.head->size;
    image.facts = line.facts;
    image.verdict.size = container::judge_record(image.record, image.facts).size;
    if ((error = emit(text, image)) != 0) return nullptr;
    if (fault == nullptr && source.bad_chunks != 0) fault = "image data chunk CRC fails";
    if (fault == nullptr && image.verdict.size == container::Verdict::differs)
        fault = "image data size differs from the decoded data";
    return fault;
}

// The end of a run: the fault line, or the container's lines after the stream.
void finish(ListFileResult& result, ListingText* text) {
    if (result.outcome != worker::DriveOutcome::finished) return;
    int read_error = 0, error = 0;
    if (result.decode.result != 0) {
        if (text != nullptr)
            error = write_fault_line(
                *text, input_bit(8 * stream.coded_skip + result.fault_position) - text->first_bit,
                inflate::fault_text(result.decode.result, result.decode.invalid_symbol));
    } else {
        result.container.fault = finish_container(state.context, text, read_error, error);
        // The header comes first in the image data, and so does its fault.
        if (stream.header_fails)
            result.container.fault = "image data begin with no RFC 1950 header";
    }
    if (read_error != 0) {
        result.outcome = worker::DriveOutcome::read_failed;
        result.error = read_error;
    }
    if (error != 0) {
        result.outcome = worker::DriveOutcome::write_failed;
        result.error = error;
    }
}

// Decodes the stream that request names at the level, handing each batch of records and
// decoded bytes to take; the container's lines go to text (null: nowhere).
template <typename Take>
ListFileResult run_listing(const ListRequest& request, Listing level, ListingText* text,
                           Take take) {
    if (text != nullptr) text->first_bit = 8 * request.at;
    if (const int error = begin_stream(request, level, text); error != 0)
        return ListFileResult{worker::DriveOutcome::read_failed, error, {}, 0, 0, {}};
    if (text != nullptr) {
        text->first_bit = records_origin(8 * stream.coded_skip);
        text->png_source = stream.png ? &source : nullptr;
        text->coded_skip = stream.coded_skip;
    }
    const worker::DriveResult driven =
        inflate::run_decoder(state, refill, [&take](std::span<const std::uint8_t> decoded, bool) {
            sum_decoded(decoded);
            return take(inflate::take_records(state), decoded);
        });
    ListFileResult result = result_of(driven);
    finish(result, text);
    return result;
}

}  // namespace

ListFileResult list_stream(const ListRequest& request, Listing level, ListingText& text) {
    start_listing(text);
    return run_listing(
        request, level, &text,
        [&text](std::span<const ListRecord> made, std::span<const std::uint8_t> decoded) {
            if (const int error = take_decoded(text, decoded); error != 0) return error;
            return write_listed(text, made);
        });
}

ListFileResult token_stream(const ListRequest& request, TokenOutput& tokens) {
    return run_listing(
        request, Listing::ITEMS, nullptr,
        [&tokens](std::span<const ListRecord> made, std::span<const std::uint8_t> decoded) {
            return write_tokens(tokens, made, decoded);
        });
}

ListFileResult page_stream(const ListRequest& request, PageText& page) {
    if (const int error = begin_stream(request, Listing::EXPLAIN, nullptr); error != 0)
        return ListFileResult{worker::DriveOutcome::read_failed, error, {}, 0, 0, {}};
    const worker::StreamContext& context = state.context;
    const worker::DriveResult driven = inflate::run_decoder(
        state,
        [&page](worker::StreamContext& refilled) {
            // The decoder asks for more only once it has taken every byte of the last buffer.
            // A failed write stays in page, and the next take reports it.
            if (refilled.in_begin != nullptr)
                write_page_bytes(page, PAGE_INPUT, std::span(refilled.in_begin, refilled.in_end));
            return refill(refilled);
        },
        [&page](std::span<const std::uint8_t> decoded, bool) {
            sum_decoded(decoded);
            int error = write_page_records(page, inflate::take_records(state));
            if (error == 0) error = write_page_bytes(page, PAGE_DECODED, decoded);
            return error;
        });
    // Of the last buffer, the bytes up to the one that holds the stream's last bit.
    if (driven.outcome == worker::DriveOutcome::finished && context.in_begin != nullptr)
        write_page_bytes(page, PAGE_INPUT, std::span(context.in_begin, context.in_pos));
    ListFileResult result = result_of(driven);
    finish(result, nullptr);
    return result;
}

}  // namespace listing
