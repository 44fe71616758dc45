// One function per kind of record, each naming its fields once, and the walk over records;
// together, so that each record's line is compiled into the walk.
#include "listing/record_fields.h"

#include <cstring>

#include "deflate/listing_words.h"
#include "deflate/statistics_line.h"
#include "inflate/decode_outcome.h"
#include "listing/listing_lines.h"

namespace listing {

namespace {

using inflate::RecordKind;

// A fault that the decoder read through: "! <text>", or "fault":"<text>".
template <typename Out>
void read_through_field(Out& out, std::int32_t fault) {
    out.string(deflate::FAULT_LINE, inflate::fault_text(fault, {}), {.before = "! "});
}

void write_block(ListingText& listing, const inflate::BlockRecord& block, std::uint64_t position) {
    write_fields(listing, deflate::BLOCK_LINE, false, [&](auto& out) {
        out.label(deflate::BLOCK_LINE);
        out.numbered_position(deflate::BLOCK_LINE, block.number, position);
        out.number(deflate::FINAL_FIELD, block.final ? 1u : 0u, NAMED);
        out.number(deflate::TYPE_FIELD, block.type, NAMED);
    });
}

void write_stored(ListingText& listing, const inflate::StoredRecord& stored,
                  std::uint64_t position) {
    write_fields(listing, deflate::STORED_LINE, false, [&](auto& out) {
        out.label(deflate::STORED_LINE);
        out.position(position);
        out.number(deflate::LEN_FIELD, stored.len, NAMED);
        out.number(deflate::NLEN_FIELD, stored.nlen, NAMED);
        if (stored.nlen_read_through) read_through_field(out, inflate::ERR_STORED_LENGTH);
    });
}

void write_header(ListingText& listing, const inflate::HeaderRecord& header,
                  std::uint64_t position) {
    write_fields(listing, deflate::HEADER_LINE, false, [&](auto& out) {
        out.label(deflate::HEADER_LINE);
        out.position(position);
        out.number(deflate::HLIT_FIELD, header.litlen_count, NAMED);
        out.number(deflate::HDIST_FIELD, header.distance_count, NAMED);
        out.number(deflate::HCLEN_FIELD, header.code_length_count, NAMED);
    });
}

// "lengths <table> @P 0-143:8 ...": the distance lengths alone show no position, for theirs
// says nothing of where they fall. The code-length code's lengths go in the order they are
// stored: "16:3 17:3 18:3 0:3 ...".
void write_lengths(ListingText& listing, const inflate::LengthsRecord& lengths,
                   std::uint64_t position) {
    const std::string_view table =
        lengths.kind == RecordKind::CODE_LENGTHS     ? deflate::CODE_LENGTH_TABLE
        : lengths.kind == RecordKind::LITLEN_LENGTHS ? deflate::LITLEN_TABLE
                                                     : deflate::DISTANCE_TABLE;
    write_fields(listing, deflate::LENGTHS_LINE, false, [&](auto& out) {
        out.label(deflate::LENGTHS_LINE);
        out.string("table", table);
        if (lengths.kind != RecordKind::DISTANCE_LENGTHS) out.position(position);
        if (lengths.kind == RecordKind::CODE_LENGTHS)
            out.stored_order_lengths("symbols", "lengths", lengths.lengths, lengths.count);
        else
            out.length_runs("lengths", lengths.lengths, lengths.count);
    });
}

void write_literal(ListingText& listing, const inflate::LiteralRecord& literal,
                   std::uint64_t position) {
    write_fields(listing, deflate::LITERAL_LINE, false, [&](auto& out) {
        out.position(position);
        out.label(deflate::LITERAL_LINE);
        out.number("value", literal.byte);
        if (literal.byte >= ' ' && literal.byte <= '~') out.byte("char", literal.byte);
        code_field(out, deflate::BITS_FIELD, literal.code, NAMED);
    });
}

void write_match(ListingText& listing, const inflate::MatchRecord& match, std::uint64_t position) {
    write_fields(listing, deflate::MATCH_LINE, false, [&](auto& out) {
        out.position(position);
        out.label(deflate::MATCH_LINE);
        out.number("length", match.length);
        out.number("distance", match.distance);
        out.digits(
            deflate::BITS_FIELD, [&match](char* at) { return put_match_bits(at, match); }, NAMED);
        if (match.distance_read_through) read_through_field(out, inflate::ERR_DISTANCE_TOO_FAR);
    });
}

void write_end(ListingText& listing, const inflate::EndOfBlockRecord& end, std::uint64_t position) {
    write_fields(listing, deflate::END_LINE, false, [&](auto& out) {
        out.position(position);
        out.label(deflate::END_LINE);
        code_field(out, deflate::BITS_FIELD, end.code, NAMED);
    });
}

// The text keeps the line the kit's programs share, so that only JSON comes to the fields.
void write_statistics(ListingText& listing, const inflate::StatisticsRecord& statistics) {
    if (listing.form == LineForm::TEXT) {
        char text[deflate::STATISTICS_LINE_SIZE];
        const std::size_t length =
            deflate::statistics_line_text(text, {statistics.type, statistics.header_bytes,
                                                 statistics.data_bytes, statistics.decoded_bytes});
        char* const at = open_line(listing);
        std::memcpy(at, text, length);
        close_line(listing, at + length);
        return;
    }
    write_fields(listing, "statistics", false, [&](auto& out) {
        out.number(deflate::TYPE_FIELD, statistics.type, HIDDEN);
        out.number("h_size", statistics.header_bytes, HIDDEN);
        out.number("c_size", statistics.data_bytes, HIDDEN);
        out.number("d_size", statistics.decoded_bytes, HIDDEN);
    });
}

bool is_item(RecordKind kind) {
    return kind == RecordKind::LITERAL || kind == RecordKind::MATCH ||
           kind == RecordKind::END_OF_BLOCK;
}

// A record's line in the default listing; the records that only an explained listing has
// lines for have none.
void write_record_line(ListingText& listing, const inflate::ListRecord& record) {
    const std::uint64_t position = listing.first_bit + record.position;
    inflate::visit_record(
        record,
        inflate::Overloaded{
            [&](const inflate::BlockRecord& block) { write_block(listing, block, position); },
            [&](const inflate::StoredRecord& stored) { write_stored(listing, stored, position); },
            [&](const inflate::HeaderRecord& header) { write_header(listing, header, position); },
            [&](const inflate::LengthsRecord& lengths) {
                write_lengths(listing, lengths, position);
            },
            [&](const inflate::LiteralRecord& literal) {
                write_literal(listing, literal, position);
            },
            [&](const inflate::MatchRecord& match) { write_match(listing, match, position); },
            [&](const inflate::EndOfBlockRecord& end) { write_end(listing, end, position); },
            [&](const inflate::StatisticsRecord& statistics) {
                write_statistics(listing, statistics);
            },
        });
}

}  // namespace

int take_decoded(ListingText& listing, std::span<const std::uint8_t> decoded) {
    if (listing.explain) explain_decoded(listing, decoded);
    return listing.write_error;
}

// Flattened: every record kind's line is compiled into the walk, as the lines made by hand
// were, rather than left to the compiler's guess, which called some lines' writers at a cost
// of up to a tenth of the listing.
[[gnu::flatten]] int write_records(ListingText& listing,
                                   std::span<const inflate::ListRecord> records) {
    for (const inflate::ListRecord& record : records) {
        if (!listing.blocks_only || !is_item(record.kind)) write_record_line(listing, record);
        if (listing.explain) explain_record(listing, record);
        if (listing.write_error != 0) break;
    }
    return listing.write_error;
}

int write_fault_line(ListingText& listing, std::uint64_t position, const char* text) {
    if (listing.explain) close_data_line(listing);
    write_fields(listing, deflate::FAULT_LINE, false, [&](auto& out) {
        out.label(deflate::FAULT_LINE);
        out.position(listing.first_bit + position);
        out.string("text", text);
    });
    return listing.write_error;
}

}  // namespace listing
