// The default listing's line of each kind of record, as its named fields: the one table from
// which the text line and the JSON object are both written; and the walk that writes each
// record's line and, explained, the lines after it (explain_lines).
#pragma once

#include <cstdint>
#include <span>

#include "inflate/list_record.h"

namespace listing {

struct ListingText;

// Hands an explained listing the bytes decoded since the last, before the records handed over
// with them: it shows a stored block's data from them, the rest of one begun earlier at once.
// Returns 0, or the error number of a failed write.
int take_decoded(ListingText& listing, std::span<const std::uint8_t> decoded);

// Appends the lines of records, positions counted from the listing's first bit, writing out
// every full buffer. A statistics record's text is the kit's statistics line
// (deflate/statistics_line.h); its JSON object is made of its fields. Returns 0, or the error
// number of a failed write.
int write_records(ListingText& listing, std::span<const inflate::ListRecord> records);

// Appends "fault @P <text>", after the data line of a stored block that the input cut short.
// Returns 0, or the error number of a failed write.
int write_fault_line(ListingText& listing, std::uint64_t position, const char* text);

}  // namespace listing
