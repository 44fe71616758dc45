// The listing's buffer of whole lines, written out as it fills.
#include "listing/listing_lines.h"

#include <cerrno>
#include <cstring>

namespace listing {

namespace {

// Empties the buffer whether or not the write completes; a short write yields errno, or EIO when
// fwrite set none.
int write_text(ListingText& listing) {
    errno = 0;
    const std::size_t written = std::fwrite(listing.text, 1, listing.used, listing.file);
    const bool complete = written == listing.used;
    listing.used = 0;
    if (complete) return 0;
    return errno != 0 ? errno : EIO;
}

}  // namespace

void start_listing(ListingText& listing) {
    listing.used = 0;
    listing.write_error = 0;
    listing.explained = {};
}

void write_full_buffer(ListingText& listing) {
    const int error = write_text(listing);
    // Only the first failure is kept, so later ones never hide it.
    if (listing.write_error == 0) listing.write_error = error;
}

int write_line(ListingText& listing, const char* line, std::size_t length) {
    // Writing out only once TEXT_BUFFER_SIZE is reached relies on the LONGEST_LINE spare
    // characters past it for this line.
    if (listing.used >= TEXT_BUFFER_SIZE) {
        // Returned to the caller; listing.write_error is left as it was.
        if (const int error = write_text(listing); error != 0) return error;
    }
    std::memcpy(listing.text + listing.used, line, length);
    listing.used += length;
    listing.text[listing.used++] = '\n';
    return 0;
}

int flush_listing(ListingText& listing) {
    if (listing.used != 0) {
        const int error = write_text(listing);
        if (listing.write_error == 0) listing.write_error = error;
    }
    // Returns the earliest failure, even one from a write before this flush.
    return listing.write_error;
}

}  // namespace listing
