// What a stream's listing writes its lines with, as text or as JSON Lines: its state, the
// buffer of whole lines, so that a listing of millions of items costs few writes, and
// write_fields, through which every line of fields goes (record_fields and explain_lines say
// which lines there are).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "container/coded_source.h"
#include "listing/explain_lines.h"
#include "listing/field_line.h"

namespace listing {

// A line is never longer than this: the longest is a literal/length lengths line of 286
// runs, "lengths litlen @" and a position, then " s:l" of up to 8 characters each.
// A line of JSON is shorter: its lengths take at most 3 characters each.
inline constexpr std::size_t LONGEST_LINE = 40 + 286 * 8;
inline constexpr std::size_t TEXT_BUFFER_SIZE = 65536;

// Each line as the listing's text, or as one JSON object.
enum class LineForm : std::uint8_t { TEXT, JSON };

// Zeroed, it writes the listing of every record as text; its fields are set before the first
// records and stay as they are to the end.
struct ListingText {
    std::FILE* file;
    // What the records' positions count from: 8 times the input offset of the stream's
    // first byte, so that every position matches a hex dump of the whole input.
    std::uint64_t first_bit;
    LineForm form;
    // The records come from Listing::EXPLAIN: each line is followed by the lines that explain
    // it. blocks_only leaves out the lines of items (and of a stored block's data), whose
    // records explaining still counts.
    bool explain;
    bool blocks_only;
    // A PNG's coded bytes, which its image data chunks part: an explained listing places a
    // stored block's data lines through them. Null for any other stream. coded_skip: the coded
    // bytes before the records' bit 0.
    const container::CodedSource* png_source;
    std::uint64_t coded_skip;
    // The first failed write's error number, after which the buffer is dropped as it fills.
    int write_error;
    ExplainState explained;
    std::size_t used;
    char text[TEXT_BUFFER_SIZE + LONGEST_LINE];
};

// Readies listing for a new stream: nothing written, nothing explained yet.
void start_listing(ListingText& listing);

// Appends one line made elsewhere (a container's), length at most LONGEST_LINE, and its
// newline. Returns 0, or the error number of a failed write.
int write_line(ListingText& listing, const char* line, std::size_t length);

// Writes out what the buffer holds. Returns 0, or the error number of a failed write.
int flush_listing(ListingText& listing);

// Writes out the buffer, which holds at least TEXT_BUFFER_SIZE characters, a failed write kept
// in listing.write_error.
void write_full_buffer(ListingText& listing);

// Where the next line goes: a full buffer is written out first. The line is LONGEST_LINE
// characters at most, and close_line ends it. Inline: a full listing opens a line for every
// few bytes of decoded text.
inline char* open_line(ListingText& listing) {
    if (listing.used >= TEXT_BUFFER_SIZE) write_full_buffer(listing);
    return listing.text + listing.used;
}
inline void close_line(ListingText& listing, const char* end) {
    listing.used = static_cast<std::size_t>(end - listing.text);
}

// Appends the field line that describe(out) names to out, a TextOut or a JsonOut as the
// listing's form is: a JSON object of kind, or text, two spaces before it for an explanation's
// line. describe is a generic lambda, compiled for each writer.
template <typename Describe>
void write_fields(ListingText& listing, std::string_view kind, bool indented, Describe&& describe) {
    char* const at = open_line(listing);
    if (listing.form == LineForm::JSON) {
        JsonOut out{open_json_object(at, kind)};
        describe(out);
        close_line(listing, out.end());
    } else {
        TextOut out{indented ? put_text(at, "  ") : at};
        describe(out);
        close_line(listing, out.end());
    }
}

}  // namespace listing
