// The listing's buffer of whole lines, and each record's line written into it as text or JSON,
// from its fields (record_fields) and, explained, the lines after it (explain_lines).
#include "listing/listing_lines.h"

#include <cerrno>
#include <cstring>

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

void write_full_buffer(ListingText& listing) {
    const int error = write_text(listing);
    if (listing.write_error == 0) listing.write_error = error;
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
    write_fault_fields(listing, listing.first_bit + position, text);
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
