// The real containers that rawrecover's damage figures damage: the bench's gzip text members
// as whole files, PNG files of several IDAT chunks and zip entries from the machine's jars,
// each checked by the checksums it records; and, for each, the items of its intact stream as
// deflatelist lists them, from which the bytes that a damaged range reaches are worked out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class ContainerKind { gzip, zip, png };

const char* container_name(ContainerKind kind);

// "@0000001A.3", as deflatelist and rawrecover write a bit's place, as the bit it names.
std::uint64_t bit_of_position(const std::string& position);

// A piece of the container's stream in its file: gzip and zip have one, PNG one per IDAT.
struct Segment {
    std::uint64_t file_offset;
    std::uint64_t length;
};

struct DamageInput {
    ContainerKind kind;
    std::string name;                // where it came from, for messages
    std::vector<std::uint8_t> file;  // the whole container, intact
    std::vector<Segment> segments;   // the stream's bytes in the file, joined in order
    std::uint64_t raw_begin = 0;     // the raw DEFLATE stream within the joined bytes (PNG:
    std::uint64_t raw_end = 0;       // after the RFC 1950 header, before its Adler-32)
    std::vector<std::uint8_t> raw;   // the joined bytes from raw_begin to raw_end
    std::vector<std::uint8_t> data;  // decoded by rawinflate, the container's checksum met
};

// The file offset of the joined stream's byte at joined, which lies in a segment.
std::uint64_t file_offset_of(const DamageInput& input, std::uint64_t joined);
// The joined index of the file byte at offset, if the stream holds it.
std::optional<std::uint64_t> joined_index_of(const DamageInput& input, std::uint64_t offset);

// The last count members of the bench's member list (the smallest), read whole from the
// gzip files they came from.
std::vector<DamageInput> gzip_damage_inputs(const std::filesystem::path& inputs, std::size_t count,
                                            const std::filesystem::path& scratch);
// The first count PNG files under root, in path order, of at least two IDAT chunks and
// min_coded bytes of image data, every chunk's CRC matching.
std::vector<DamageInput> png_damage_inputs(const std::filesystem::path& root, std::size_t count,
                                           std::uint64_t min_coded,
                                           const std::filesystem::path& scratch);
// The first count zip entries of method 8 with their sizes in the local header and at least
// min_coded coded bytes, from the jars in folder in path order, at most per_jar from each:
// the local header and the data, as a file of their own.
std::vector<DamageInput> zip_damage_inputs(const std::filesystem::path& folder, std::size_t count,
                                           std::size_t per_jar, std::uint64_t min_coded,
                                           const std::filesystem::path& scratch);

// An item of the intact raw stream: a literal, a match, or a stored block's bytes.
struct StreamItem {
    std::uint64_t bit;       // its first coded bit
    std::uint64_t end_bit;   // past its last
    std::uint32_t length;    // output bytes
    std::uint32_t distance;  // 0 for literals and stored bytes
    std::uint32_t block;     // index into StreamItems::header_bits
    bool stored;
};

struct StreamItems {
    std::vector<StreamItem> items;
    // Each block's header (dynamic: its code description too), as [first, end) bits.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> header_bits;
};

// deflatelist's listing of input.raw, checked to add up to input.data.
StreamItems list_items(const DamageInput& input, const std::filesystem::path& scratch);

// Which of the data's bytes the damaged raw bytes [first, end) reach: those decoded from an
// item whose coded bits overlap them (every item of a block whose header they overlap), and
// every byte copied from such a byte, directly or through other copies.
std::vector<bool> reached_bytes(const StreamItems& items, std::uint64_t data_size,
                                std::uint64_t first, std::uint64_t end);
