// Finding the real containers for the damage figures, checking them, and the items of their
// intact streams.
#include "bench/damage_inputs.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bench/input_names.h"
#include "bench/text_sources.h"
#include "container/checksums.h"
#include "container/container_formats.h"
#include "tests/support/gzip_member.h"
#include "tests/support/program_runner.h"

using namespace test_support;

namespace {

// This is added to the position that deflatelist reports for a stored block, so that the stored
// item's bits begin at its first data byte.
constexpr std::uint64_t STORED_HEADER_BITS = 32;  // LEN and NLEN
// 8 << 20 is 8 MiB; larger PNGs are skipped without being read.
constexpr std::uint64_t PNG_MAX_FILE_SIZE = 8 << 20;

// The stream's joined bytes and the raw part of them, set from the segments.
void join_segments(DamageInput& input, std::uint64_t head, std::uint64_t trailer) {
    // The segments are concatenated in order, and raw_begin and raw_end index into that joined
    // stream; for example, segments of 100 and 50 bytes with a head of 2 and a trailer of 4 give
    // raw_begin 2, raw_end 146 and 144 raw bytes.
    std::vector<std::uint8_t> joined;
    for (const Segment& segment : input.segments) {
        const auto first = input.file.begin() + static_cast<std::ptrdiff_t>(segment.file_offset);
        joined.insert(joined.end(), first, first + static_cast<std::ptrdiff_t>(segment.length));
    }
    input.raw_begin = head;
    input.raw_end = joined.size() - trailer;
    input.raw.assign(joined.begin() + static_cast<std::ptrdiff_t>(head),
                     joined.end() - static_cast<std::ptrdiff_t>(trailer));
}

// rawinflate's output for the input's raw stream; nothing when it fails.
std::optional<std::vector<std::uint8_t>> inflate(std::span<const std::uint8_t> raw,
                                                 const std::filesystem::path& scratch) {
    // Every call reuses, and then removes, the same two scratch files.
    const std::string stream = (scratch / "input.raw").string();
    const std::string decoded = (scratch / "input.out").string();
    write_file(stream, std::vector<std::uint8_t>(raw.begin(), raw.end()));
    const ProgramResult run = run_program(RAWINFLATE_PROGRAM, {stream, decoded});
    std::optional<std::vector<std::uint8_t>> data;
    // On a nonzero exit the decoded file is not read, and the result stays empty.
    if (run.exit_status == 0) data = read_file(decoded);
    std::filesystem::remove(stream);
    std::filesystem::remove(decoded);
    return data;
}

// The PNG's IDAT chunks as segments when every chunk up to IEND is whole and its CRC matches.
std::optional<std::vector<Segment>> idat_segments(std::span<const std::uint8_t> file) {
    if (file.size() < container::PNG_HEAD_SIZE || !container::is_png_head(file.data()))
        return std::nullopt;
    std::vector<Segment> segments;
    std::uint64_t at = sizeof container::PNG_SIGNATURE;
    // The walk goes on while a whole chunk header still fits; running out of file before IEND ends
    // in nullopt below.
    while (at + container::PNG_CHUNK_HEADER_SIZE <= file.size()) {
        const auto chunk = container::png_chunk_header(&file[at]);
        if (!chunk) return std::nullopt;
        const std::uint64_t data = at + container::PNG_CHUNK_HEADER_SIZE;
        // end is where the next chunk begins: its header, its data and its CRC.
        const std::uint64_t end = data + chunk->length + container::PNG_CHUNK_CRC_SIZE;
        if (end > file.size()) return std::nullopt;
        // The CRC covers the type and the data.
        if (container::crc32(file.subspan(at + 4, 4 + chunk->length)) !=
            container::big_endian_32(&file[data + chunk->length]))
            return std::nullopt;
        if (chunk->type == container::PNG_IDAT) {
            // The previous IDAT's data end, plus its CRC and the next chunk header, must land
            // exactly on this chunk's data, so the IDATs form a single run.
            if (!segments.empty() && segments.back().file_offset + segments.back().length +
                                             container::PNG_CHUNK_CRC_SIZE +
                                             container::PNG_CHUNK_HEADER_SIZE !=
                                         data)
                return std::nullopt;  // other chunks between the IDATs: not one run
            segments.push_back({data, chunk->length});
        }
        // IEND ends the walk even when no IDAT was seen; callers reject lists with fewer than two
        // segments.
        if (chunk->type == container::PNG_IEND) return segments;
        at = end;
    }
    return std::nullopt;
}

}  // namespace

const char* container_name(ContainerKind kind) {
    switch (kind) {
    case ContainerKind::gzip:
        return "gzip";
    case ContainerKind::zip:
        return "zip";
    case ContainerKind::png:
        return "png";
    }
    return "?";
}

// The form is "@" followed by a hex byte offset, a dot and a decimal bit; "@1a.3" gives 0x1a * 8 +
// 3 = 211, while a string shorter than 4 characters, or one with no "@" or dot, throws.
std::uint64_t bit_of_position(const std::string& position) {
    const std::size_t dot = position.find('.');
    if (position.size() < 4 || position[0] != '@' || dot == std::string::npos)
        throw std::runtime_error("not a bit position: " + position);
    return std::stoull(position.substr(1, dot - 1), nullptr, 16) * 8 +
           std::stoull(position.substr(dot + 1));
}

// The index in the joined stream is walked down segment by segment; with segments {100, 50} and
// {170, 30}, index 60 becomes 10 in the second segment, which is file offset 180.
std::uint64_t file_offset_of(const DamageInput& input, std::uint64_t joined) {
    for (const Segment& segment : input.segments) {
        if (joined < segment.length) return segment.file_offset + joined;
        joined -= segment.length;
    }
    throw std::runtime_error("a place past the stream of " + input.name);
}

// This is the inverse of file_offset_of, and offsets in the gaps between segments (chunk headers,
// CRCs) give nullopt; with the segments above, offset 175 gives 50 + 5 = 55.
std::optional<std::uint64_t> joined_index_of(const DamageInput& input, std::uint64_t offset) {
    std::uint64_t joined = 0;
    for (const Segment& segment : input.segments) {
        if (offset >= segment.file_offset && offset < segment.file_offset + segment.length)
            return joined + offset - segment.file_offset;
        joined += segment.length;
    }
    return std::nullopt;
}

std::vector<DamageInput> gzip_damage_inputs(const std::filesystem::path& inputs, std::size_t count,
                                            const std::filesystem::path& scratch) {
    std::vector<std::string> sources;
    std::ifstream list(inputs / MEMBER_LIST);
    std::string name;
    std::uint64_t size = 0;
    for (std::string source; list >> name >> size >> source;)
        sources.push_back(source);
    // Only the last count entries are kept, in list order, or all of them when count is larger.
    sources.erase(sources.begin(),
                  sources.end() - static_cast<std::ptrdiff_t>(std::min(count, sources.size())));
    std::vector<DamageInput> found;
    for (const std::string& source : sources) {
        DamageInput input{ContainerKind::gzip, source, read_file(source), {}, 0, 0, {}, {}};
        const std::optional<GzipMember> member = parse_gzip_member(input.file);
        // A listed member that no longer parses or verifies throws instead of being skipped.
        if (!member) throw std::runtime_error(source + " is no longer a gzip member");
        input.segments.push_back({member->data_offset, member->data_length});
        // A gzip member's raw stream is its whole data area, so it needs no head or trailer.
        join_segments(input, 0, 0);
        auto data = inflate(input.raw, scratch);
        if (!data || data->size() != member->last_trailer.isize ||
            container::crc32(*data) != member->last_trailer.crc32)
            throw std::runtime_error(source + " does not decode to its trailer's size and CRC-32");
        input.data = std::move(*data);
        found.push_back(std::move(input));
    }
    return found;
}

std::vector<DamageInput> png_damage_inputs(const std::filesystem::path& root, std::size_t count,
                                           std::uint64_t min_coded,
                                           const std::filesystem::path& scratch) {
    std::vector<DamageInput> found;
    for (const std::filesystem::path& path : files_named(root, ".png")) {
        if (found.size() >= count) break;
        if (std::filesystem::file_size(path) > PNG_MAX_FILE_SIZE) continue;
        DamageInput input{
            ContainerKind::png, path.string(), read_file(path.string()), {}, 0, 0, {}, {}};
        auto segments = idat_segments(input.file);
        // Only PNGs whose stream is split across two or more IDAT chunks are kept.
        if (!segments || segments->size() < 2) continue;
        input.segments = std::move(*segments);
        std::uint64_t joined = 0;
        for (const Segment& segment : input.segments)
            joined += segment.length;
        // min_coded is compared with the whole zlib stream, header and trailer included.
        if (joined < min_coded) continue;
        const std::uint8_t* head = &input.file[input.segments.front().file_offset];
        if (!container::is_rfc1950_header(head[0], head[1])) continue;
        // The zlib header and Adler-32 trailer are cut off, so raw starts RFC1950_HEADER_SIZE
        // bytes into the joined stream.
        join_segments(input, container::RFC1950_HEADER_SIZE, container::RFC1950_TRAILER_SIZE);
        const Segment& last = input.segments.back();
        // The Adler-32 is read from the last IDAT alone, so a trailer split across chunks is
        // skipped.
        if (last.length < container::RFC1950_TRAILER_SIZE) continue;
        const std::uint32_t adler = container::big_endian_32(
            &input.file[last.file_offset + last.length - container::RFC1950_TRAILER_SIZE]);
        auto data = inflate(input.raw, scratch);
        // Unlike gzip members, a PNG that fails any check is skipped rather than thrown on.
        if (!data || container::adler32(*data) != adler) continue;
        input.data = std::move(*data);
        found.push_back(std::move(input));
    }
    return found;
}

std::vector<DamageInput> zip_damage_inputs(const std::filesystem::path& folder, std::size_t count,
                                           std::size_t per_jar, std::uint64_t min_coded,
                                           const std::filesystem::path& scratch) {
    std::vector<DamageInput> found;
    for (const std::filesystem::path& jar : files_named(folder, ".jar")) {
        const std::vector<std::uint8_t> bytes = read_file(jar.string());
        const std::span<const std::uint8_t> all(bytes);
        std::size_t taken = 0;
        // The scan looks for the local header signature anywhere in the jar and takes at most
        // per_jar entries from each jar and count in total.
        for (std::size_t at = 0; found.size() < count && taken < per_jar;) {
            const auto next = std::search(all.begin() + static_cast<std::ptrdiff_t>(at), all.end(),
                                          std::begin(container::ZIP_SIGNATURE),
                                          std::end(container::ZIP_SIGNATURE));
            if (next == all.end()) break;
            at = static_cast<std::size_t>(next - all.begin());
            const auto header = container::parse_zip_local_header(all.subspan(at));
            // The local header itself must hold the sizes, which rules out data descriptors and
            // zip64, and the entry must fit within the file.
            const bool fits = header && !header->sizes_follow && !header->zip64 &&
                              header->compressed_size >= min_coded &&
                              at + header->size + header->compressed_size <= all.size();
            if (!fits) {
                // A signature that does not lead to a usable entry moves the scan on by one byte.
                ++at;
                continue;
            }
            const std::uint64_t end = at + header->size + header->compressed_size;
            // The name is "jar:entry", and file holds only this entry's header and data, so its
            // one segment starts at header->size within that copy.
            DamageInput input{
                ContainerKind::zip,
                jar.string() + ":" +
                    std::string(all.begin() + static_cast<std::ptrdiff_t>(at + header->name_offset),
                                all.begin() + static_cast<std::ptrdiff_t>(at + header->name_offset +
                                                                          header->name_length)),
                std::vector<std::uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(at),
                                          all.begin() + static_cast<std::ptrdiff_t>(end)),
                {{header->size, header->compressed_size}},
                0,
                0,
                {},
                {}};
            // The scan moves past the entry before checking it, so an entry that fails is not
            // scanned again.
            at = end;
            join_segments(input, 0, 0);
            auto data = inflate(input.raw, scratch);
            if (!data || data->size() != header->uncompressed_size ||
                container::crc32(*data) != header->crc32)
                continue;
            input.data = std::move(*data);
            found.push_back(std::move(input));
            ++taken;
        }
        if (found.size() >= count) break;
    }
    return found;
}

StreamItems list_items(const DamageInput& input, const std::filesystem::path& scratch) {
    const std::string stream = (scratch / "listed.raw").string();
    const std::string listing = (scratch / "listed.txt").string();
    write_file(stream, input.raw);
    const ProgramResult run = run_program(DEFLATELIST_PROGRAM, {stream, listing});
    if (run.exit_status != 0) throw std::runtime_error("deflatelist failed on " + input.name);
    StreamItems listed;
    // offset adds up the items' output lengths and must finish equal to the decoded data's size.
    std::uint64_t offset = 0;
    // The item before the next line ends where that line's item begins.
    auto close_last = [&listed](std::uint64_t bit) {
        // An end_bit of 0, or a header end of 0, marks a range that is still open and is closed by
        // the next line's position.
        if (!listed.items.empty() && listed.items.back().end_bit == 0)
            listed.items.back().end_bit = bit;
        if (!listed.header_bits.empty() && listed.header_bits.back().second == 0)
            listed.header_bits.back().second = bit;
    };
    std::ifstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, second, third;
        words >> first >> second >> third;
        if (first == "block") {
            close_last(bit_of_position(third));
            // A block's header range runs from the block line's position to the first item that
            // follows it.
            listed.header_bits.push_back({bit_of_position(third), 0});
        } else if (first == "stored") {
            // A stored item's bits begin after LEN and NLEN, and closing the header at that point
            // puts them inside the header range.
            const std::uint64_t bit = bit_of_position(second) + STORED_HEADER_BITS;
            close_last(bit);
            const auto length = static_cast<std::uint32_t>(std::stoul(third.substr(4)));
            // The end of a stored item is known at once, so close_last never changes it; the item
            // belongs to the latest block.
            listed.items.push_back({bit, bit + 8 * std::uint64_t{length}, length, 0,
                                    static_cast<std::uint32_t>(listed.header_bits.size() - 1),
                                    true});
            offset += length;
        } else if (first.starts_with("@")) {
            close_last(bit_of_position(first));
            if (second == "end") continue;
            // A line that is not a match counts as one output byte with no distance.
            std::uint32_t length = 1;
            std::uint32_t distance = 0;
            if (second == "match") {
                std::string distance_word;
                words >> distance_word;
                length = static_cast<std::uint32_t>(std::stoul(third));
                distance = static_cast<std::uint32_t>(std::stoul(distance_word));
            }
            listed.items.push_back({bit_of_position(first), 0, length, distance,
                                    static_cast<std::uint32_t>(listed.header_bits.size() - 1),
                                    false});
            offset += length;
        }
    }
    std::filesystem::remove(stream);
    std::filesystem::remove(listing);
    if (offset != input.data.size())
        throw std::runtime_error("deflatelist's items of " + input.name +
                                 " do not add up to its data");
    return listed;
}

// Marks each output byte that damage to raw bytes [first, end) could change; bytes 10 to 11 become
// bits 80 to 88, which overlap an item at bits 85 to 95.
std::vector<bool> reached_bytes(const StreamItems& items, std::uint64_t data_size,
                                std::uint64_t first, std::uint64_t end) {
    const std::uint64_t from = first * 8;
    const std::uint64_t to = end * 8;
    auto overlaps = [from, to](std::uint64_t a, std::uint64_t b) { return a < to && b > from; };
    std::vector<bool> reached(data_size, false);
    std::uint64_t out = 0;
    for (const StreamItem& item : items.items) {
        const auto& header = items.header_bits[item.block];
        // Damage to the block header reaches every byte of the item, and so does damage to a coded
        // item's own bits.
        const bool whole = overlaps(header.first, header.second) ||
                           (!item.stored && overlaps(item.bit, item.end_bit));
        for (std::uint32_t i = 0; i < item.length; ++i, ++out) {
            if (item.stored)
                reached[out] = whole || overlaps(item.bit + 8 * i, item.bit + 8 * i + 8);
            else
                reached[out] = whole || (item.distance != 0 && reached[out - item.distance]);
        }
    }
    return reached;
}
