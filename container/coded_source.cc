// Reading coded bytes through their container, and the container at an offset.
#include "container/coded_source.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "container/checksums.h"
#include "files/file_offset.h"
#include "files/program_files.h"

namespace container {

namespace {

// Reads size bytes of the file, the prefix first, fewer only at its end.
int read_file_bytes(CodedSource& source, std::uint8_t* into, std::size_t size, std::size_t& count) {
    const std::size_t held = std::min(size, source.prefix.size());
    std::copy_n(source.prefix.data(), held, into);
    source.prefix = source.prefix.subspan(held);
    std::size_t read = 0;
    const int error =
        held < size ? files::read_block(source.file, into + held, size - held, read) : 0;
    count = held + read;
    source.file_offset += count;
    return error;
}

// Reads the CRC after an image data chunk's data and checks it against the running one.
int check_chunk_crc(CodedSource& source) {
    std::uint8_t crc_bytes[PNG_CHUNK_CRC_SIZE];
    std::size_t count = 0;
    if (const int error = read_file_bytes(source, crc_bytes, sizeof crc_bytes, count); error != 0)
        return error;
    const std::uint32_t recorded = big_endian_32(crc_bytes);
    // A repair may take a CRC that differs by the change it found in the CRC itself.
    const bool matches = count == sizeof crc_bytes &&
                         (recorded == source.chunk_crc ||
                          (source.forgive_crc_difference != 0 &&
                           (recorded ^ source.chunk_crc) == source.forgive_crc_difference));
    if (!matches) ++source.bad_chunks;
    if (source.chunk_count <= MAX_CHUNK_PLACES) {
        source.chunks[source.chunk_count - 1].crc_matches = matches;
        source.chunks[source.chunk_count - 1].crc_difference = recorded ^ source.chunk_crc;
    }
    if (count < sizeof crc_bytes) source.image_data_ended = true;
    return 0;
}

// Passes a chunk that is not image data, by seeking where the input can, else by reading.
int skip_chunk(CodedSource& source, std::uint32_t length) {
    std::uint64_t past = std::uint64_t{length} + PNG_CHUNK_CRC_SIZE;
    const std::size_t held =
        static_cast<std::size_t>(std::min<std::uint64_t>(past, source.prefix.size()));
    source.prefix = source.prefix.subspan(held);
    source.file_offset += held;
    past -= held;
    if (past == 0) return 0;
    if (files::seek_to_offset(source.file, source.file_offset + past)) {
        source.file_offset += past;
        return 0;
    }
    std::uint8_t skip[4096];
    for (std::uint64_t left = past; left > 0;) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof skip));
        std::size_t count = 0;
        if (const int error = read_file_bytes(source, skip, size, count); error != 0) return error;
        if (count < size) {
            source.image_data_ended = true;
            return 0;
        }
        left -= size;
    }
    return 0;
}

// Reads on from the 8 bytes in head, which are no chunk's head, to the next image data or end
// chunk's head: a length below 2^31 and the type. found is nothing where the file ends first.
// The bytes read past the head found are handed over again, as the prefix.
int find_next_chunk(CodedSource& source, std::uint8_t* head, std::optional<PngChunk>& found) {
    std::uint8_t* const scan = source.search_window;
    std::uint8_t* const again = source.search_again;
    std::memcpy(scan, head, PNG_CHUNK_HEADER_SIZE);
    std::size_t held = PNG_CHUNK_HEADER_SIZE;
    std::uint64_t scan_offset = source.file_offset - held;  // of scan[0]
    for (;;) {
        for (std::size_t i = 1; i + PNG_CHUNK_HEADER_SIZE <= held; ++i) {
            const std::uint32_t type = big_endian_32(scan + i + 4);
            if ((type != PNG_IDAT && type != PNG_IEND) || (scan[i] & 0x80) != 0) continue;
            found = png_chunk_header(scan + i);
            if (!found) continue;
            std::memcpy(head, scan + i, PNG_CHUNK_HEADER_SIZE);
            // What was read after the head found comes again before the file's next byte.
            const std::size_t after = i + PNG_CHUNK_HEADER_SIZE;
            const std::size_t rest = held - after;
            std::memcpy(again, scan + after, rest);
            std::memcpy(again + rest, source.prefix.data(),
                        std::min(source.prefix.size(), CHUNK_SEARCH_AGAIN - rest));
            source.prefix =
                std::span(again, rest + std::min(source.prefix.size(), CHUNK_SEARCH_AGAIN - rest));
            source.file_offset = scan_offset + after;
            return 0;
        }
        // Keep the last bytes, which may begin a head, and read on.
        const std::size_t keep = std::min<std::size_t>(held, PNG_CHUNK_HEADER_SIZE - 1);
        std::memmove(scan, scan + held - keep, keep);
        scan_offset += held - keep;
        held = keep;
        std::size_t count = 0;
        if (const int error =
                read_file_bytes(source, scan + held, CHUNK_SEARCH_BYTES - held, count);
            error != 0)
            return error;
        if (count == 0) return 0;
        held += count;
    }
}

// Moves a PNG's walk on to the next image data chunk with data; the image data end at the
// first other chunk after them, or where the chunks break off.
int next_image_chunk(CodedSource& source) {
    std::uint8_t head[PNG_CHUNK_HEADER_SIZE];
    while (!source.image_data_ended) {
        std::size_t count = 0;
        if (const int error = read_file_bytes(source, head, sizeof head, count); error != 0)
            return error;
        std::optional<PngChunk> chunk =
            count == sizeof head ? png_chunk_header(head) : std::nullopt;
        if (!chunk && count == sizeof head && source.image_data_begun) {
            // Damage took a chunk's head: the image data go on at the next image data chunk,
            // and the place where they broke off counts as a chunk that failed.
            if (const int error = find_next_chunk(source, head, chunk); error != 0) return error;
            if (chunk) {
                ++source.bad_chunks;
                if (source.chunk_count < MAX_CHUNK_PLACES)
                    source.chunks[source.chunk_count] = {source.coded_read, source.file_offset, 0,
                                                         false, 0};
                ++source.chunk_count;
            }
        }
        if (!chunk || (chunk->type != PNG_IDAT && source.image_data_begun)) {
            source.image_data_ended = true;
            return 0;
        }
        if (chunk->type != PNG_IDAT) {
            if (const int error = skip_chunk(source, chunk->length); error != 0) return error;
            continue;
        }
        source.image_data_begun = true;
        source.chunk_left = chunk->length;
        source.chunk_crc = crc32(std::span(head + 4, 4));
        if (source.chunk_count < MAX_CHUNK_PLACES)
            source.chunks[source.chunk_count] = {source.coded_read, source.file_offset,
                                                 chunk->length, true, 0};
        ++source.chunk_count;
        if (chunk->length != 0) return 0;
        if (const int error = check_chunk_crc(source); error != 0) return error;
    }
    return 0;
}

// The change a repair makes, on the coded bytes at coded offset first as they are read.
void apply_change(const CodedSource& source, std::uint8_t* bytes, std::uint64_t first,
                  std::size_t count) {
    if (source.change_at >= first && source.change_at - first < count)
        bytes[source.change_at - first] = source.change_to;
}

}  // namespace

int read_coded(CodedSource& source, std::uint8_t* into, std::size_t size, std::size_t& count) {
    count = 0;
    if (!source.png) {
        size = static_cast<std::size_t>(
            std::min<std::uint64_t>(size, source.limit - source.coded_read));
        const int error = read_file_bytes(source, into, size, count);
        apply_change(source, into, source.coded_read, count);
        source.coded_read += count;
        return error;
    }
    while (count < size && !source.image_data_ended) {
        if (source.chunk_left == 0) {
            if (const int error = next_image_chunk(source); error != 0) return error;
            continue;
        }
        std::size_t got = 0;
        const std::size_t want = std::min<std::size_t>(size - count, source.chunk_left);
        if (const int error = read_file_bytes(source, into + count, want, got); error != 0)
            return error;
        apply_change(source, into + count, source.coded_read, got);
        source.chunk_crc = crc32(std::span(into + count, got), source.chunk_crc);
        source.chunk_left -= static_cast<std::uint32_t>(got);
        source.coded_read += got;
        count += got;
        if (got < want) {
            // The file ends inside the chunk: its CRC fails, and nothing follows.
            ++source.bad_chunks;
            if (source.chunk_count <= MAX_CHUNK_PLACES)
                source.chunks[source.chunk_count - 1].crc_matches = false;
            source.image_data_ended = true;
        } else if (source.chunk_left == 0) {
            // A read ends with a chunk, so that a reader can hold whole chunks, judged.
            return check_chunk_crc(source);
        }
    }
    return 0;
}

void start_plain_source(CodedSource& source, std::FILE* file, std::uint64_t offset,
                        std::span<const std::uint8_t> prefix, std::uint64_t limit) {
    source.file = file;
    source.prefix = prefix;
    source.change_at = NO_CHANGE;
    source.change_to = 0;
    source.forgive_crc_difference = 0;
    source.file_offset = offset;
    source.coded_read = 0;
    source.limit = limit;
    source.png = false;
    source.chunk_left = 0;
    source.image_data_begun = source.image_data_ended = false;
    source.bad_chunks = 0;
    source.chunk_count = 0;
}

void start_png_source(CodedSource& source, std::FILE* file, std::uint64_t offset,
                      std::span<const std::uint8_t> prefix) {
    start_plain_source(source, file, offset, prefix, ~std::uint64_t{0});
    source.png = true;
}

std::uint64_t file_offset_of(const CodedSource& source, std::uint64_t at) {
    if (!source.png) return source.file_offset - source.coded_read + at;
    const std::size_t kept =
        static_cast<std::size_t>(std::min<std::uint64_t>(source.chunk_count, MAX_CHUNK_PLACES));
    // The last chunk that begins at or before at.
    const ChunkPlace* const found = std::upper_bound(
        source.chunks, source.chunks + kept, at,
        [](std::uint64_t value, const ChunkPlace& chunk) { return value < chunk.coded_start; });
    if (found == source.chunks) return at;
    return (found - 1)->file_offset + (at - (found - 1)->coded_start);
}

namespace {

// The image data chunk whose head starts lead bytes before at, when its data begin with an
// RFC 1950 header at at or just before it: where the PNG source starts, else nothing.
std::optional<std::size_t> image_data_chunk_start(std::span<const std::uint8_t> bytes,
                                                  std::size_t lead) {
    for (const std::size_t before : {PNG_CHUNK_HEADER_SIZE, IMAGE_DATA_LEAD}) {
        if (lead < before || bytes.size() < lead - before + IMAGE_DATA_LEAD) continue;
        const std::uint8_t* const chunk = bytes.data() + lead - before;
        const std::optional<PngChunk> header = png_chunk_header(chunk);
        const std::uint8_t* const data = chunk + PNG_CHUNK_HEADER_SIZE;
        if (header && header->type == PNG_IDAT && header->length >= RFC1950_HEADER_SIZE &&
            is_rfc1950_header(data[0], data[1]))
            return lead - before;
    }
    return std::nullopt;
}

}  // namespace

PlacedContainer place_container(CodedSource& source, std::FILE* file, std::uint64_t at,
                                std::span<const std::uint8_t> bytes, std::size_t lead, bool raw) {
    PlacedContainer placed{std::nullopt, at, false};
    const std::span<const std::uint8_t> from_at = bytes.subspan(lead);
    // The chunk's head before the offset comes first: an RFC 1950 header at the offset is
    // the image data's own, whose stream goes on in the next chunks.
    const std::optional<std::size_t> chunk_start =
        raw ? std::nullopt : image_data_chunk_start(bytes, lead);
    if (chunk_start) {
        placed.head = ContainerHead{};
        placed.head->kind = ContainerKind::png;
        placed.head_offset = at - (lead - *chunk_start);
        placed.image_data_chunk = true;
        start_png_source(source, file, placed.head_offset, bytes.subspan(*chunk_start));
        return placed;
    }
    if (!raw) placed.head = read_container_head(from_at);
    const std::size_t skip = static_cast<std::size_t>(
        std::min<std::uint64_t>(placed.head ? placed.head->stream_start : 0, from_at.size()));
    const std::span<const std::uint8_t> prefix = from_at.subspan(skip);
    if (placed.head && placed.head->kind == ContainerKind::png) {
        start_png_source(source, file, at + skip, prefix);
        return placed;
    }
    const bool sized = placed.head && placed.head->kind == ContainerKind::zip &&
                       placed.head->coded_size_recorded && !placed.head->sizes_follow;
    start_plain_source(source, file, at + skip, prefix,
                       sized ? placed.head->coded_size : ~std::uint64_t{0});
    return placed;
}

}  // namespace container
