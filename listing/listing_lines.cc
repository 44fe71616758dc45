// The listing's lines, put together by hand rather than by printf: a full listing has a line
// for every few bytes of decoded text.
#include "listing/listing_lines.h"

#include <cerrno>
#include <cstring>

#include "deflate/alphabet.h"
#include "deflate/bit_position.h"
#include "deflate/statistics_line.h"
#include "inflate/decode_outcome.h"
#include "listing/decimal_text.h"
#include "listing/json_lines.h"
#include "listing/line_text.h"

namespace listing {

namespace {

using deflate::put_position;
using inflate::CodeBits;
using inflate::ListRecord;
using inflate::RecordKind;

// " s:l" per symbol, or " s-t:l" for a run of equal lengths over symbols s to t.
char* put_length_runs(char* at, const std::uint16_t* lengths, std::uint32_t count) {
    for (std::uint32_t first = 0; first < count;) {
        std::uint32_t last = first;
        while (last + 1 < count && lengths[last + 1] == lengths[first])
            ++last;
        *at++ = ' ';
        at = put_decimal(at, first);
        if (last != first) {
            *at++ = '-';
            at = put_decimal(at, last);
        }
        *at++ = ':';
        at = put_decimal(at, lengths[first]);
        first = last + 1;
    }
    return at;
}

// The code-length code's lengths in the order they are stored, each as symbol:length.
char* put_code_length_lengths(char* at, const std::uint16_t* lengths, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned symbol = deflate::CODE_LENGTH_ORDER[i];
        *at++ = ' ';
        at = put_decimal(at, symbol);
        *at++ = ':';
        at = put_decimal(at, lengths[symbol]);
    }
    return at;
}

// " ! " and the decoder's text of a fault that it read through.
char* put_read_through(char* at, std::int32_t fault) {
    at = put_text(at, " ! ");
    return put_text(at, inflate::fault_text(fault, {}));
}

// One record's line at at, its newline included. Returns the end of what it wrote.
char* put_record(char* at, const ListRecord& record, std::uint64_t first_bit) {
    const std::uint64_t position = first_bit + record.position;
    const std::uint32_t* const value = record.value;
    switch (record.kind) {
    case RecordKind::BLOCK:
        at = put_text(at, "block ");
        at = put_decimal(at, value[0]);
        *at++ = ' ';
        at = put_position(at, position);
        at = put_text(at, " final=");
        at = put_decimal(at, value[1]);
        at = put_text(at, " type=");
        at = put_decimal(at, value[2]);
        break;
    case RecordKind::STORED:
        at = put_text(at, "stored ");
        at = put_position(at, position);
        at = put_text(at, " len=");
        at = put_decimal(at, value[0]);
        at = put_text(at, " nlen=");
        at = put_decimal(at, value[1]);
        if (record.fault_read_through != 0) at = put_read_through(at, inflate::ERR_STORED_LENGTH);
        break;
    case RecordKind::HEADER:
        at = put_text(at, "header ");
        at = put_position(at, position);
        at = put_text(at, " hlit=");
        at = put_decimal(at, value[0]);
        at = put_text(at, " hdist=");
        at = put_decimal(at, value[1]);
        at = put_text(at, " hclen=");
        at = put_decimal(at, value[2]);
        break;
    case RecordKind::CODE_LENGTHS:
        at = put_text(at, "lengths code-length ");
        at = put_position(at, position);
        at = put_code_length_lengths(at, record.lengths, value[0]);
        break;
    case RecordKind::LITLEN_LENGTHS:
        at = put_text(at, "lengths litlen ");
        at = put_position(at, position);
        at = put_length_runs(at, record.lengths, value[0]);
        break;
    case RecordKind::DISTANCE_LENGTHS:
        at = put_text(at, "lengths distance");
        at = put_length_runs(at, record.lengths, value[0]);
        break;
    case RecordKind::LITERAL:
        at = put_position(at, position);
        at = put_text(at, " literal ");
        at = put_decimal(at, value[0]);
        if (value[0] >= ' ' && value[0] <= '~') {
            *at++ = ' ';
            *at++ = '\'';
            *at++ = static_cast<char>(value[0]);
            *at++ = '\'';
        }
        at = put_text(at, " bits=");
        at = put_code(at, record.code[0]);
        break;
    case RecordKind::MATCH:
        at = put_position(at, position);
        at = put_text(at, " match ");
        at = put_decimal(at, value[0]);
        *at++ = ' ';
        at = put_decimal(at, value[1]);
        at = put_text(at, " bits=");
        at = put_match_bits(at, record);
        if (record.fault_read_through != 0)
            at = put_read_through(at, inflate::ERR_DISTANCE_TOO_FAR);
        break;
    case RecordKind::END_OF_BLOCK:
        at = put_position(at, position);
        at = put_text(at, " end bits=");
        at = put_code(at, record.code[0]);
        break;
    case RecordKind::STATISTICS: {
        // The statistics line brings its own newline.
        char line[deflate::STATISTICS_LINE_SIZE];
        const std::size_t length = deflate::statistics_line_text(
            line, deflate::BlockSizes{value[0], value[1], value[2], value[3]});
        std::memcpy(at, line, length);
        return at + length;
    }
    case RecordKind::CODE_LENGTH_SYMBOL:
    case RecordKind::STREAM_END:
        // Only an explained listing has lines for these.
        return at;
    }
    *at++ = '\n';
    return at;
}

int write_text(ListingText& listing) {
    errno = 0;
    const std::size_t written = std::fwrite(listing.text, 1, listing.used, listing.file);
    const bool complete = written == listing.used;
    listing.used = 0;
    if (complete) return 0;
    return errno != 0 ? errno : EIO;
}

bool is_item(RecordKind kind) {
    return kind == RecordKind::LITERAL || kind == RecordKind::MATCH ||
           kind == RecordKind::END_OF_BLOCK;
}

}  // namespace

void start_listing(ListingText& listing) {
    listing.used = 0;
    listing.write_error = 0;
    listing.explained = {};
}

char* open_line(ListingText& listing) {
    if (listing.used >= TEXT_BUFFER_SIZE) {
        const int error = write_text(listing);
        if (listing.write_error == 0) listing.write_error = error;
    }
    return listing.text + listing.used;
}

int take_decoded(ListingText& listing, std::span<const std::uint8_t> decoded) {
    if (listing.explain) explain_decoded(listing, decoded);
    return listing.write_error;
}

int write_records(ListingText& listing, std::span<const ListRecord> records) {
    for (const ListRecord& record : records) {
        if (!listing.blocks_only || !is_item(record.kind)) {
            char* const at = open_line(listing);
            close_line(listing, listing.form == LineForm::JSON
                                    ? put_json_record(at, record, listing.first_bit)
                                    : put_record(at, record, listing.first_bit));
        }
        if (listing.explain) explain_record(listing, record);
        if (listing.write_error != 0) break;
    }
    return listing.write_error;
}

int write_line(ListingText& listing, const char* line, std::size_t length) {
    if (listing.used >= TEXT_BUFFER_SIZE) {
        if (const int error = write_text(listing); error != 0) return error;
    }
    std::memcpy(listing.text + listing.used, line, length);
    listing.used += length;
    listing.text[listing.used++] = '\n';
    return 0;
}

int write_fault_line(ListingText& listing, std::uint64_t position, const char* text) {
    if (listing.explain) close_data_line(listing);
    char* at = open_line(listing);
    const std::uint64_t bit = listing.first_bit + position;
    if (listing.form == LineForm::JSON) {
        at = put_json_fault(at, bit, text);
    } else {
        at = put_text(at, "fault ");
        at = put_position(at, bit);
        *at++ = ' ';
        at = put_text(at, text);
        *at++ = '\n';
    }
    close_line(listing, at);
    return listing.write_error;
}

int flush_listing(ListingText& listing) {
    if (listing.used != 0) {
        const int error = write_text(listing);
        if (listing.write_error == 0) listing.write_error = error;
    }
    return listing.write_error;
}

}  // namespace listing
