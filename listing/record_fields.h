// The default listing's line of each kind of record, as its named fields: the one table from
// which the text line and the JSON object are both written.
#pragma once

#include <cstdint>

#include "inflate/list_record.h"

namespace listing {

struct ListingText;

// Appends record's line, positions counted from the listing's first bit; the records that
// only an explained listing has lines for have none here. A statistics record's text is the
// kit's statistics line (deflate/statistics_line.h); its JSON object is made of its fields.
void write_record_line(ListingText& listing, const inflate::ListRecord& record);

// Appends the fault line: "fault @P <text>".
void write_fault_fields(ListingText& listing, std::uint64_t position, const char* text);

}  // namespace listing
