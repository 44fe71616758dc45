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

namespace listing {

namespace {

using deflate::put_position;
using inflate::CodeBits;
using inflate::ListRecord;
using inflate::RecordKind;

char* put_text(char* at, const char* text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(at, text, length);
    return at + length;
}

// The count low bits of value as binary digits, most significant first.
char* put_binary(char* at, std::uint32_t value, unsigned count) {
    for (unsigned k = count; k > 0; --k)
        *at++ = static_cast<char>('0' + ((value >> (k - 1)) & 1));
    return at;
}

// A Huffman code as read, first bit on the left: its value holds the first bit highest.
char* put_code(char* at, CodeBits code) { return put_binary(at, code.bits, code.length); }

// A match's bits: length code[+extra]/distance code[+extra], extras as the numbers they add.
char* put_match_bits(char* at, const ListRecord& record) {
    const std::uint32_t length_index = record.value[2] - deflate::FIRST_LENGTH_SYMBOL;
    const std::uint32_t distance_symbol = record.value[3];
    at = put_code(at, record.code[0]);
    if (const unsigned extra = deflate::LENGTH_EXTRA[length_index]; extra != 0) {
        *at++ = '+';
        at = put_binary(at, record.value[0] - deflate::LENGTH_BASE[length_index], extra);
    }
    *at++ = '/';
    at = put_code(at, record.code[1]);
    if (const unsigned extra = deflate::DISTANCE_EXTRA[distance_symbol]; extra != 0) {
        *at++ = '+';
        at = put_binary(at, record.value[1] - deflate::DISTANCE_BASE[distance_symbol], extra);
    }
    return at;
}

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

}  // namespace

int write_records(ListingText& listing, std::span<const ListRecord> records) {
    for (const ListRecord& record : records) {
        if (listing.used >= TEXT_BUFFER_SIZE) {
            if (const int error = write_text(listing); error != 0) return error;
        }
        char* const end = put_record(listing.text + listing.used, record, listing.first_bit);
        listing.used = static_cast<std::size_t>(end - listing.text);
    }
    return 0;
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
    if (listing.used >= TEXT_BUFFER_SIZE) {
        if (const int error = write_text(listing); error != 0) return error;
    }
    char* at = listing.text + listing.used;
    at = put_text(at, "fault ");
    at = put_position(at, listing.first_bit + position);
    *at++ = ' ';
    at = put_text(at, text);
    *at++ = '\n';
    listing.used = static_cast<std::size_t>(at - listing.text);
    return 0;
}

int flush_listing(ListingText& listing) { return listing.used == 0 ? 0 : write_text(listing); }

}  // namespace listing
