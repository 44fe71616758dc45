// deflatelist's driver: runs the decoder at a listing level through the kit's driver loop,
// feeding it the input from the stream's first byte and turning its records into lines. Its
// decoder, buffers and records are static: one listing or page at a time in a process.
#pragma once

#include <cstdint>
#include <cstdio>

#include "inflate/decode_outcome.h"
#include "inflate/list_record.h"
#include "listing/listing_lines.h"
#include "listing/page_writer.h"
#include "worker/driver_loop.h"

namespace listing {

struct ListFileResult {
    worker::DriveOutcome outcome;   // finished, or the read or the listing's write that failed
    int error;                      // the error number of a failed read or write, else 0
    inflate::DecodeOutcome decode;  // how decoding ended, when finished
    // Where the part in which decode.result was found begins, in the records' bits (from the
    // stream's first byte); for the end of the input, the bit just past its last byte.
    std::uint64_t fault_position;
};

// Lists the raw DEFLATE stream that input holds from its current position, the records'
// lines going to text, whose form and choices the caller has set (an explained listing needs
// Listing::EXPLAIN). It stops at the first failed read or write; the lines made before
// it are written, and the caller writes the fault line and flushes text.
ListFileResult list_stream(std::FILE* input, inflate::Listing level, ListingText& text);

// As list_stream at the level of items, writing the page's chunks instead of lines: the
// records, the decoded bytes and the input bytes that the decoder took, each as it comes. The
// caller ends the page.
ListFileResult page_stream(std::FILE* input, PageText& page);

}  // namespace listing
