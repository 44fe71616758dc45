// The lines of a stream's listing, made from the records a listing decoder hands its driver:
// one line per block header, code description, stored block, item and statistics line, and
// the fault line. Written through a buffer of whole lines, so that a listing of millions of
// items costs few writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "inflate/list_record.h"

namespace listing {

// A line is never longer than this: the longest is a literal/length lengths line of 286
// runs, "lengths litlen @" and a position, then " s:l" of up to 8 characters each.
inline constexpr std::size_t LONGEST_LINE = 40 + 286 * 8;
inline constexpr std::size_t TEXT_BUFFER_SIZE = 65536;

struct ListingText {
    std::FILE* file;
    // What the records' positions count from: 8 times the input offset of the stream's
    // first byte, so that every position matches a hex dump of the whole input.
    std::uint64_t first_bit;
    std::size_t used;
    char text[TEXT_BUFFER_SIZE + LONGEST_LINE];
};

// Appends the lines of records, writing out every full buffer. Returns 0, or the error
// number of a failed write.
int write_records(ListingText& listing, std::span<const inflate::ListRecord> records);

// Appends one line made elsewhere (a container's), length at most LONGEST_LINE, and its
// newline. Returns 0, or the error number of a failed write.
int write_line(ListingText& listing, const char* line, std::size_t length);

// Appends "fault @P <text>". Returns 0, or the error number of a failed write.
int write_fault_line(ListingText& listing, std::uint64_t position, const char* text);

// Writes out what the buffer holds. Returns 0, or the error number of a failed write.
int flush_listing(ListingText& listing);

}  // namespace listing
