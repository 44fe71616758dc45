// The token writer: 4-byte tokens gathered in a buffer that fills on a token boundary.
#include "listing/token_output.h"

#include "files/program_files.h"
#include "tokens/token.h"

namespace listing {

namespace {

int put_token(TokenOutput& output, const tokens::Token token) {
    if (output.used == sizeof output.bytes) {
        if (const int error = flush_tokens(output); error != 0) return error;
    }
    tokens::store_token(output.bytes + output.used, token);
    output.used += sizeof(tokens::Token);
    return 0;
}

// The stored bytes that decoded holds, as literals.
int put_stored_bytes(TokenOutput& output, std::span<const std::uint8_t> decoded) {
    const std::uint64_t end = output.delivered + decoded.size();
    for (; output.stored_left > 0 && output.stored_next < end; --output.stored_left)
        if (const int error =
                put_token(output, {0, decoded[output.stored_next++ - output.delivered]});
            error != 0)
            return error;
    return 0;
}

}  // namespace

void begin_tokens(TokenOutput& output, std::FILE* file) {
    output.file = file;
    output.used = 0;
    output.accounted = output.delivered = output.stored_next = output.stored_left = 0;
}

int write_tokens(TokenOutput& output, std::span<const inflate::ListRecord> records,
                 std::span<const std::uint8_t> decoded) {
    // A record after a stored block in the same hand-over means that the block's bytes are
    // all in decoded, so the tokens keep the stream's order.
    int error = put_stored_bytes(output, decoded);
    for (const inflate::ListRecord& record : records) {
        if (error != 0) return error;
        inflate::visit_record(
            record, inflate::Overloaded{
                        [&](const inflate::LiteralRecord& literal) {
                            error = put_token(output, {0, literal.byte});
                            output.accounted += 1;
                        },
                        [&](const inflate::MatchRecord& match) {
                            error = put_token(output, {static_cast<std::uint16_t>(match.distance),
                                                       static_cast<std::uint16_t>(match.length)});
                            output.accounted += match.length;
                        },
                        [&](const inflate::StoredRecord& stored) {
                            output.stored_next = output.accounted;
                            output.stored_left = stored.len;
                            output.accounted += stored.len;
                            error = put_stored_bytes(output, decoded);
                        },
                    });
    }
    output.delivered += decoded.size();
    return error;
}

int flush_tokens(TokenOutput& output) {
    const int error = files::write_bytes(output.file, {output.bytes, output.used});
    output.used = 0;
    return error;
}

}  // namespace listing
