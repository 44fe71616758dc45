// One function per kind of record, each naming its fields once.
#include "listing/record_fields.h"

#include "deflate/listing_words.h"
#include "inflate/decode_outcome.h"

namespace listing {

namespace {

using inflate::RecordKind;

// A fault that the decoder read through: " ! <text>", or "fault":"<text>".
void add_read_through(FieldLine& line, std::int32_t fault) {
    add_string(line, deflate::FAULT_LINE, inflate::fault_text(fault, {}), FieldText::BARE).before =
        "! ";
}

// Every line but the statistics line starts with its kind's word in the text.
void start_record_line(FieldLine& line, std::string_view kind) {
    start_line(line, kind, false);
    add_label(line, kind);
}

// An item's line starts with its position.
void start_item_line(FieldLine& line, std::string_view kind, std::uint64_t position) {
    start_line(line, kind, false);
    add_position(line, position);
    add_label(line, kind);
}

void block_fields(FieldLine& line, const inflate::BlockRecord& block, std::uint64_t position) {
    start_record_line(line, deflate::BLOCK_LINE);
    add_position(line, position);
    add_number(line, deflate::BLOCK_LINE, block.number, FieldText::BARE).leads = true;
    add_number(line, deflate::FINAL_FIELD, block.final ? 1 : 0, FieldText::NAMED);
    add_number(line, deflate::TYPE_FIELD, block.type, FieldText::NAMED);
}

void stored_fields(FieldLine& line, const inflate::StoredRecord& stored, std::uint64_t position) {
    start_record_line(line, deflate::STORED_LINE);
    add_position(line, position);
    add_number(line, deflate::LEN_FIELD, stored.len, FieldText::NAMED);
    add_number(line, deflate::NLEN_FIELD, stored.nlen, FieldText::NAMED);
    if (stored.nlen_read_through) add_read_through(line, inflate::ERR_STORED_LENGTH);
}

void header_fields(FieldLine& line, const inflate::HeaderRecord& header, std::uint64_t position) {
    start_record_line(line, deflate::HEADER_LINE);
    add_position(line, position);
    add_number(line, deflate::HLIT_FIELD, header.litlen_count, FieldText::NAMED);
    add_number(line, deflate::HDIST_FIELD, header.distance_count, FieldText::NAMED);
    add_number(line, deflate::HCLEN_FIELD, header.code_length_count, FieldText::NAMED);
}

// "lengths <table> @P 0-143:8 ...": the distance lengths alone show no position, for theirs
// says nothing of where they fall.
void lengths_fields(FieldLine& line, const inflate::LengthsRecord& lengths,
                    std::uint64_t position) {
    start_record_line(line, deflate::LENGTHS_LINE);
    const std::string_view table =
        lengths.kind == RecordKind::CODE_LENGTHS     ? deflate::CODE_LENGTH_TABLE
        : lengths.kind == RecordKind::LITLEN_LENGTHS ? deflate::LITLEN_TABLE
                                                     : deflate::DISTANCE_TABLE;
    add_string(line, "table", table, FieldText::BARE);
    if (lengths.kind != RecordKind::DISTANCE_LENGTHS) add_position(line, position);
    if (lengths.kind == RecordKind::CODE_LENGTHS) {
        // In the order they are stored: "16:3 17:3 18:3 0:3 ...".
        add_field(line, "symbols", FieldValue::STORED_ORDER_SYMBOLS, FieldText::HIDDEN, 0,
                  lengths.count);
        add_field(line, "lengths", FieldValue::STORED_ORDER_LENGTHS, FieldText::BARE, 0,
                  lengths.count, lengths.lengths);
    } else {
        add_field(line, "lengths", FieldValue::LENGTH_RUNS, FieldText::BARE, 0, lengths.count,
                  lengths.lengths);
    }
}

void literal_fields(FieldLine& line, const inflate::LiteralRecord& literal,
                    std::uint64_t position) {
    start_item_line(line, deflate::LITERAL_LINE, position);
    add_number(line, "value", literal.byte, FieldText::BARE);
    if (literal.byte >= ' ' && literal.byte <= '~')
        add_field(line, "char", FieldValue::BYTE, FieldText::BARE, literal.byte);
    add_code(line, deflate::BITS_FIELD, literal.code, FieldText::NAMED);
}

void match_fields(FieldLine& line, const inflate::MatchRecord& match, std::uint64_t position) {
    start_item_line(line, deflate::MATCH_LINE, position);
    add_number(line, "length", match.length, FieldText::BARE);
    add_number(line, "distance", match.distance, FieldText::BARE);
    line.match = match;
    add_field(line, deflate::BITS_FIELD, FieldValue::MATCH_BITS, FieldText::NAMED);
    if (match.distance_read_through) add_read_through(line, inflate::ERR_DISTANCE_TOO_FAR);
}

void end_fields(FieldLine& line, const inflate::EndOfBlockRecord& end, std::uint64_t position) {
    start_item_line(line, deflate::END_LINE, position);
    add_code(line, deflate::BITS_FIELD, end.code, FieldText::NAMED);
}

void statistics_fields(FieldLine& line, const inflate::StatisticsRecord& statistics) {
    start_line(line, "statistics", false);
    add_number(line, deflate::TYPE_FIELD, statistics.type, FieldText::HIDDEN);
    add_number(line, "h_size", statistics.header_bytes, FieldText::HIDDEN);
    add_number(line, "c_size", statistics.data_bytes, FieldText::HIDDEN);
    add_number(line, "d_size", statistics.decoded_bytes, FieldText::HIDDEN);
}

}  // namespace

bool record_fields(FieldLine& line, const inflate::ListRecord& record, std::uint64_t first_bit) {
    const std::uint64_t position = first_bit + record.position;
    line.count = 0;
    inflate::visit_record(
        record,
        inflate::Overloaded{
            [&](const inflate::BlockRecord& block) { block_fields(line, block, position); },
            [&](const inflate::StoredRecord& stored) { stored_fields(line, stored, position); },
            [&](const inflate::HeaderRecord& header) { header_fields(line, header, position); },
            [&](const inflate::LengthsRecord& lengths) { lengths_fields(line, lengths, position); },
            [&](const inflate::LiteralRecord& literal) { literal_fields(line, literal, position); },
            [&](const inflate::MatchRecord& match) { match_fields(line, match, position); },
            [&](const inflate::EndOfBlockRecord& end) { end_fields(line, end, position); },
            [&](const inflate::StatisticsRecord& statistics) {
                statistics_fields(line, statistics);
            },
        });
    return line.count != 0;
}

void fault_fields(FieldLine& line, std::uint64_t position, const char* text) {
    start_record_line(line, deflate::FAULT_LINE);
    add_position(line, position);
    add_string(line, "text", text, FieldText::BARE);
}

}  // namespace listing
