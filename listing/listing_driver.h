// deflatelist's driver: recognises the container at the offset, runs the decoder at a listing
// level through the kit's driver loop, feeding it the stream's coded bytes through their
// container (container/coded_source), and turns its records into lines, with the container's
// own lines before, between (a PNG's chunk boundaries) and after them. Its decoder, buffers
// and records are static: one listing or page at a time in a process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "container/container_head.h"
#include "inflate/decode_outcome.h"
#include "inflate/list_record.h"
#include "listing/listing_lines.h"
#include "listing/page_writer.h"
#include "listing/token_output.h"
#include "worker/driver_loop.h"

namespace listing {

struct ListRequest {
    std::FILE* input;  // standing lead bytes before at
    std::uint64_t at;  // --at
    std::size_t lead;  // at most container::IMAGE_DATA_LEAD
    bool raw;          // --raw: no container is looked for
};

// What the container says of the stream, once it ended.
struct ContainerResult {
    std::optional<container::ContainerHead> head;  // none: raw DEFLATE
    bool image_data_chunk;                         // a PNG entered at its first image data chunk
    // What the container's evidence says against the stream (a trailer that is missing or
    // differs from the decoded data, an image data chunk whose CRC fails), or null.
    const char* fault;
};

struct ListFileResult {
    worker::DriveOutcome outcome;   // finished, or the read or the listing's write that failed
    int error;                      // the error number of a failed read or write, else 0
    inflate::DecodeOutcome decode;  // how decoding ended, when finished
    // Where the part in which decode.result was found begins, in the records' bits (from the
    // stream's first byte); for the end of the input, the bit just past its last byte.
    std::uint64_t fault_position;
    std::uint64_t stream_bit;  // the input's bit where the stream's first byte starts
    ContainerResult container;
};

// Lists the stream that request names, the lines going to text, whose form and choices the
// caller has set (an explained listing needs Listing::EXPLAIN): the container's head lines,
// the records' lines (a PNG's chunk boundaries among them, where they fall), then the fault
// line, or the container's lines after the stream. It stops at the first failed read or
// write; the lines made before it are written, and the caller flushes text.
ListFileResult list_stream(const ListRequest& request, inflate::Listing level, ListingText& text);

// As list_stream at the explaining level, writing the page's chunks instead of lines: the
// records, the decoded bytes and the coded bytes that the decoder took, each as it comes. The
// caller ends the page.
ListFileResult page_stream(const ListRequest& request, PageText& page);

// As list_stream at the level of items, writing the literals and matches as tokens instead of
// lines. The caller flushes tokens.
ListFileResult token_stream(const ListRequest& request, TokenOutput& tokens);

}  // namespace listing
