// The explained listing's lines about a dynamic block's code description: the header's counts
// as stored and as meant, the code-length code's lengths as stored, each code-length symbol's
// run and where its lengths land, and the codes of each table.
#pragma once

#include <cstdint>

#include "inflate/list_record.h"

namespace listing {

struct ListingText;

// "  @P HLIT 11101 = 29 (286 codes)" and the two counts after it.
void explain_header(ListingText& listing, const inflate::HeaderRecord& header, std::uint64_t bit);

// The lengths of the code-length code as stored, "  @P code-length 16 011 = 3", then the codes
// of each of the three tables: "  code litlen 0 length=8 code=00110000".
void explain_lengths(ListingText& listing, const inflate::LengthsRecord& lengths,
                     std::uint64_t bit);

// "  @P 16 bits=1110 +01 = 4 times length 5 (litlen 33-36)" and the like.
void explain_code_length_symbol(ListingText& listing, const inflate::CodeLengthSymbolRecord& symbol,
                                std::uint64_t bit);

}  // namespace listing
