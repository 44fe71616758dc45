// The listing's buffer of whole lines, and each record's line written into it as text or JSON,
// from its fields (record_fields) and, explained, the lines after it (explain_lines).
#include "listing/listing_lines.h"

#include <cerrno>
#include <cstring>

#include "deflate/statistics_line.h"
#include "listing/record_fields.h"

namespace listing {

namespace {

using inflate::ListRecord;
using inflate::RecordKind;

int write_text(ListingText& listing) {
    errno = 0;
    const std::size_t written = std::fwrite(listing.text, 1, listing.used, listing.file);
    const bool complete = written == listing.used;
    listing.used = 0;
    if (complete) return 0;
    return errno != 0 ? errno : EIO;
}

// A record's line in the default listing. The statistics line keeps the text the kit's
// programs share; its JSON object comes from its fields as every other.
void write_record_line(ListingText& listing, const ListRecord& record) {
    FieldLine& line = listing.line;
    if (!record_fields(line, record, listing.first_bit)) return;
    if (record.kind == RecordKind::STATISTICS && listing.form == LineForm::TEXT) {
        const inflate::StatisticsRecord statistics = inflate::as_statistics(record);
        char text[deflate::STATISTICS_LINE_SIZE];
        const std::size_t length =
            deflate::statistics_line_text(text, {statistics.type, statistics.header_bytes,
                                                 statistics.data_bytes, statistics.decoded_bytes});
        char* const at = open_line(listing);
        std::memcpy(at, text, length);
        close_line(listing, at + length);
        return;
    }
    write_field_line(listing, line);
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

void write_field_line(ListingText& listing, const FieldLine& line) {
    char* const at = open_line(listing);
    close_line(listing,
               listing.form == LineForm::JSON ? put_json_line(at, line) : put_text_line(at, line));
}

int take_decoded(ListingText& listing, std::span<const std::uint8_t> decoded) {
    if (listing.explain) explain_decoded(listing, decoded);
    return listing.write_error;
}

int write_records(ListingText& listing, std::span<const ListRecord> records) {
    for (const ListRecord& record : records) {
        if (!listing.blocks_only || !is_item(record.kind)) write_record_line(listing, record);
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
    FieldLine& line = listing.line;
    fault_fields(line, listing.first_bit + position, text);
    write_field_line(listing, line);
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
