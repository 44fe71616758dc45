// deflatelist's page: one self-contained HTML file, the build's embedded template (page.html)
// with the stream's data written between its head and its tail as it is decoded, in chunks
// of base64 that the page's script gathers. Only base64 and numbers that the program makes
// reach the markup: decoded bytes, input bytes and the input's name never appear as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "inflate/list_record.h"

namespace listing {

inline constexpr std::size_t PAGE_BUFFER_SIZE = 65536;
// Room past the buffer's end for one piece written before the buffer is checked: a chunk's
// tags, or the four characters of a base64 group.
inline constexpr std::size_t PAGE_PIECE_ROOM = 256;

// The kinds of chunk, as the page's script reads them from data-kind.
inline constexpr const char* PAGE_RECORDS = "records";  // the records, coded as page.html says
inline constexpr const char* PAGE_DECODED = "decoded";  // the decoded bytes
inline constexpr const char* PAGE_INPUT = "input";      // the stream's input bytes
inline constexpr const char* PAGE_NAME = "name";        // the input's name as given
inline constexpr const char* PAGE_FAULT = "fault";  // the fault text, when decoding ended at one
inline constexpr const char* PAGE_MAP = "map";  // rawrecover's map of the decoded bytes, as it is

struct PageText {
    std::FILE* file;
    std::uint64_t previous_end;  // each record's position counts from where the one before ended
    std::size_t used;
    std::uint8_t group[3];  // bytes waiting for the rest of their base64 group
    unsigned group_size;
    int error;  // the first failed write's error number; later writes are skipped
    char text[PAGE_BUFFER_SIZE + PAGE_PIECE_ROOM];
};

// Readies page for a fresh page and writes the template's head, then the constants that the
// page's script takes from the program: the record kinds, fault texts and RFC 1951's tables.
// Returns 0, or the error number of a failed write, as the functions below do.
int begin_page(PageText& page, std::FILE* file);

// One chunk of kind holding the records, or bytes as they are. A chunk of no records or
// no bytes is not written.
int write_page_records(PageText& page, std::span<const inflate::ListRecord> records);
int write_page_bytes(PageText& page, const char* kind, std::span<const std::uint8_t> bytes);

// What the page's summary needs beyond the records: where the stream starts in the input,
// in bits, and where the fault that ended decoding lies (relative to it), if there is one.
struct PageEnd {
    std::uint64_t first_bit;
    bool fault;
    std::uint64_t fault_position;
};

// The summary chunk and the template's tail; then everything is written out.
int end_page(PageText& page, const PageEnd& end);

}  // namespace listing
