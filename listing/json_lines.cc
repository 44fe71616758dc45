// The default listing's lines as JSON objects: the same fields as the text, under names.
#include "listing/json_lines.h"

#include "deflate/alphabet.h"
#include "inflate/decode_outcome.h"

namespace listing {

namespace {

using inflate::ListRecord;
using inflate::RecordKind;

// ',"lengths":[l,l,...]' of count lengths.
char* put_json_lengths(char* at, const char* name, const std::uint16_t* lengths,
                       std::uint32_t count) {
    *at++ = ',';
    *at++ = '"';
    at = put_text(at, name);
    at = put_text(at, "\":[");
    for (std::uint32_t s = 0; s < count; ++s) {
        if (s != 0) *at++ = ',';
        at = put_decimal(at, lengths[s]);
    }
    *at++ = ']';
    return at;
}

// The code-length code's lines: symbols and lengths in the order stored.
char* put_json_code_length_lengths(char* at, const std::uint16_t* lengths, std::uint32_t count) {
    std::uint16_t symbols[deflate::CODE_LENGTH_SYMBOLS];
    std::uint16_t stored[deflate::CODE_LENGTH_SYMBOLS];
    for (std::uint32_t i = 0; i < count; ++i) {
        symbols[i] = deflate::CODE_LENGTH_ORDER[i];
        stored[i] = lengths[symbols[i]];
    }
    at = put_json_lengths(at, "symbols", symbols, count);
    return put_json_lengths(at, "lengths", stored, count);
}

char* put_json_text(char* at, const char* name, const char* text) {
    *at++ = ',';
    *at++ = '"';
    at = put_text(at, name);
    *at++ = '"';
    *at++ = ':';
    return put_json_string(at, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

char* put_json_position(char* at, std::uint64_t position) {
    return put_json_number(at, "position", position);
}

}  // namespace

char* put_json_string(char* at, const std::uint8_t* bytes, std::size_t count) {
    constexpr char HEX_DIGITS[] = "0123456789abcdef";
    *at++ = '"';
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte >= 0x20 && byte < 0x7F) {
            if (byte == '"' || byte == '\\') *at++ = '\\';
            *at++ = static_cast<char>(byte);
            continue;
        }
        *at++ = '\\';
        switch (byte) {
        case '\b':
            *at++ = 'b';
            break;
        case '\f':
            *at++ = 'f';
            break;
        case '\n':
            *at++ = 'n';
            break;
        case '\r':
            *at++ = 'r';
            break;
        case '\t':
            *at++ = 't';
            break;
        default:
            at = put_text(at, "u00");
            *at++ = HEX_DIGITS[byte >> 4];
            *at++ = HEX_DIGITS[byte & 0xF];
        }
    }
    *at++ = '"';
    return at;
}

char* put_json_record(char* at, const ListRecord& record, std::uint64_t first_bit) {
    const std::uint64_t position = first_bit + record.position;
    const std::uint32_t* const value = record.value;
    switch (record.kind) {
    case RecordKind::BLOCK:
        at = open_json_object(at, "block");
        at = put_json_position(at, position);
        at = put_json_number(at, "block", value[0]);
        at = put_json_number(at, "final", value[1]);
        at = put_json_number(at, "type", value[2]);
        break;
    case RecordKind::STORED:
        at = open_json_object(at, "stored");
        at = put_json_position(at, position);
        at = put_json_number(at, "len", value[0]);
        at = put_json_number(at, "nlen", value[1]);
        if (record.fault_read_through != 0)
            at = put_json_text(at, "fault", inflate::fault_text(inflate::ERR_STORED_LENGTH, {}));
        break;
    case RecordKind::HEADER:
        at = open_json_object(at, "header");
        at = put_json_position(at, position);
        at = put_json_number(at, "hlit", value[0]);
        at = put_json_number(at, "hdist", value[1]);
        at = put_json_number(at, "hclen", value[2]);
        break;
    case RecordKind::CODE_LENGTHS:
        at = open_json_object(at, "lengths");
        at = put_text(at, ",\"table\":\"code-length\"");
        at = put_json_position(at, position);
        at = put_json_code_length_lengths(at, record.lengths, value[0]);
        break;
    case RecordKind::LITLEN_LENGTHS:
        at = open_json_object(at, "lengths");
        at = put_text(at, ",\"table\":\"litlen\"");
        at = put_json_position(at, position);
        at = put_json_lengths(at, "lengths", record.lengths, value[0]);
        break;
    case RecordKind::DISTANCE_LENGTHS:
        at = open_json_object(at, "lengths");
        at = put_text(at, ",\"table\":\"distance\"");
        at = put_json_lengths(at, "lengths", record.lengths, value[0]);
        break;
    case RecordKind::LITERAL:
        at = open_json_object(at, "literal");
        at = put_json_position(at, position);
        at = put_json_number(at, "value", value[0]);
        if (value[0] >= ' ' && value[0] <= '~') {
            const auto byte = static_cast<std::uint8_t>(value[0]);
            at = put_text(at, ",\"char\":");
            at = put_json_string(at, &byte, 1);
        }
        at = put_json_binary(at, "bits", record.code[0].bits, record.code[0].length);
        break;
    case RecordKind::MATCH:
        at = open_json_object(at, "match");
        at = put_json_position(at, position);
        at = put_json_number(at, "length", value[0]);
        at = put_json_number(at, "distance", value[1]);
        at = put_text(at, ",\"bits\":\"");
        at = put_match_bits(at, record);
        *at++ = '"';
        if (record.fault_read_through != 0)
            at = put_json_text(at, "fault", inflate::fault_text(inflate::ERR_DISTANCE_TOO_FAR, {}));
        break;
    case RecordKind::END_OF_BLOCK:
        at = open_json_object(at, "end");
        at = put_json_position(at, position);
        at = put_json_binary(at, "bits", record.code[0].bits, record.code[0].length);
        break;
    case RecordKind::STATISTICS:
        at = open_json_object(at, "statistics");
        at = put_json_number(at, "type", value[0]);
        at = put_json_number(at, "h_size", value[1]);
        at = put_json_number(at, "c_size", value[2]);
        at = put_json_number(at, "d_size", value[3]);
        break;
    case RecordKind::CODE_LENGTH_SYMBOL:
    case RecordKind::STREAM_END:
        return at;
    }
    return close_json_object(at);
}

char* put_json_fault(char* at, std::uint64_t position, const char* text) {
    at = open_json_object(at, "fault");
    at = put_json_position(at, position);
    at = put_json_text(at, "text", text);
    return close_json_object(at);
}

}  // namespace listing
