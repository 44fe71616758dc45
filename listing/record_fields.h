// The default listing's line of each kind of record, as its named fields: the one table from
// which the text line and the JSON object are both written.
#pragma once

#include <cstdint>

#include "inflate/list_record.h"
#include "listing/field_line.h"

namespace listing {

// Fills line with record's fields, positions counted from first_bit. Returns false for the
// records that only an explained listing has lines for. A statistics record's fields are
// those of the kit's statistics line (deflate/statistics_line.h), whose text that line keeps.
bool record_fields(FieldLine& line, const inflate::ListRecord& record, std::uint64_t first_bit);

// The fault line: "fault @P <text>".
void fault_fields(FieldLine& line, std::uint64_t position, const char* text);

}  // namespace listing
