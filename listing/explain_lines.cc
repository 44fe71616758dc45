// The explained listing's lines of a block's fields, a stored block's bytes, the items and
// the block's costs; a dynamic block's code description has its own (code_description_lines).
#include "listing/explain_lines.h"

#include <algorithm>

#include "deflate/alphabet.h"
#include "deflate/listing_words.h"
#include "listing/code_description_lines.h"
#include "listing/field_line.h"
#include "listing/listing_lines.h"

namespace listing {

namespace {

using inflate::BlockRecord;
using inflate::CodeLengthSymbolRecord;
using inflate::EndOfBlockRecord;
using inflate::HeaderRecord;
using inflate::LengthsRecord;
using inflate::LiteralRecord;
using inflate::MatchRecord;
using inflate::Overloaded;
using inflate::StatisticsRecord;
using inflate::StoredRecord;
using inflate::StreamEndRecord;

// The widths of the header's fields, RFC 1951 sections 3.2.3 and 3.2.4.
constexpr unsigned BFINAL_BITS = 1;
// BFINAL takes one bit and BTYPE the next two, so the type's line is placed BFINAL_BITS after the
// block's first bit.
constexpr unsigned BTYPE_BITS = 2;
constexpr unsigned LEN_BITS = deflate::STORED_LENGTH_BITS;

// Indexed by BTYPE's two bits, so each value 0 to 3 has a name.
constexpr std::string_view BLOCK_TYPE_NAMES[] = {"stored", "fixed", "dynamic", "reserved"};

// "  @P BFINAL 1 (last block)", "  @P BTYPE 10 (dynamic)".
void explain_block(ListingText& listing, const BlockRecord& block, std::uint64_t bit) {
    // Starts the block's fixed-code cost at its header's bits. Literals, matches, stored bytes and
    // the end of block add to it, and explain_statistics reports it.
    ExplainState& explained = listing.explained;
    explained.block_start = block.position;
    explained.fixed_bits = deflate::BLOCK_HEADER_BITS;
    const std::uint32_t final = block.final ? 1 : 0;
    write_fields(listing, "bfinal", true, [&](auto& out) {
        out.position(bit);
        out.label(deflate::BFINAL_WORD);
        binary_field(out, deflate::BITS_FIELD, final, BFINAL_BITS);
        out.number("value", final, HIDDEN);
        out.label(block.final ? "(last block)" : "(more blocks follow)");
    });
    write_fields(listing, "btype", true, [&](auto& out) {
        out.position(bit + BFINAL_BITS);
        out.label(deflate::BTYPE_WORD);
        binary_field(out, deflate::BITS_FIELD, block.type, BTYPE_BITS);
        out.number("value", block.type, HIDDEN);
        out.string("name", BLOCK_TYPE_NAMES[block.type], {.before = "(", .after = ")"});
    });
}

// "  @P LEN 0000000000000101 = 5": a field read as a number.
void write_number_field(ListingText& listing, std::string_view word, std::string_view kind,
                        std::uint64_t bit, std::uint32_t value, unsigned width) {
    write_fields(listing, kind, true,
                 [&](auto& out) { stored_number_fields(out, bit, word, value, width); });
}

// "  @P padding 5 bits=00000", "  @P trailing 5 bits=00000": bits that say nothing.
void write_bits_line(ListingText& listing, std::string_view kind, std::uint64_t bit,
                     std::uint32_t count, std::uint32_t bits) {
    write_fields(listing, kind, true, [&](auto& out) {
        out.position(bit);
        out.label(kind);
        out.number("count", count);
        binary_field(out, deflate::BITS_FIELD, bits, count, NAMED);
    });
}

// The input's bit of a stored block's byte at the records' bit: through a PNG's chunks, whose
// boundaries move the records' origin for the lines of the records after them only.
std::uint64_t data_input_bit(const ListingText& listing, std::uint64_t bit) {
    // Without a PNG, the records' bit is offset only by first_bit. Through a PNG, the byte is
    // mapped to its file offset and the bit within the byte is dropped, since stored data is
    // byte-aligned.
    if (listing.png_source == nullptr) return listing.first_bit + bit;
    return 8 * container::file_offset_of(*listing.png_source, listing.coded_skip + bit / 8);
}

// Writes the data line being filled: "  @P data 48656c...".
void write_data_line(ListingText& listing) {
    ExplainState& explained = listing.explained;
    // The line's position is that of its first byte, taken when the line was started.
    const std::uint64_t bit = data_input_bit(listing, explained.line_bit);
    write_fields(listing, deflate::DATA_LINE, true, [&](auto& out) {
        out.position(bit);
        out.label(deflate::DATA_LINE);
        out.digits("hex", [&explained](char* at) {
            return put_hex_bytes(at, explained.line, explained.line_used);
        });
    });
    // An empty line tells take_stored_data to take the next byte's bit as the next line's start.
    explained.line_used = 0;
}

// Takes the bytes of a stored block's data that the decoded bytes handed over last hold:
// weighed as fixed-code literals, and shown in lines of DATA_LINE_BYTES from the block's first
// byte on.
void take_stored_data(ListingText& listing) {
    ExplainState& explained = listing.explained;
    // The output offset of the next stored byte within the decoded span handed over last.
    const std::uint64_t offset = explained.output_position - explained.decoded_first;
    // Nothing is done when the block's data are all taken or the span does not reach the next
    // byte; a later explain_decoded call resumes.
    if (explained.stored_left == 0 || offset >= explained.decoded_size) return;
    const auto count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(explained.stored_left, explained.decoded_size - offset));
    const std::uint8_t* const bytes = explained.decoded + offset;
    for (std::uint32_t k = 0; k < count; ++k)
        explained.fixed_bits += deflate::FIXED_LITLEN_LENGTHS[bytes[k]];
    explained.output_position += count;
    explained.stored_left -= count;
    for (std::uint32_t k = 0; k < count && !listing.blocks_only;) {
        // A new line starts at the bit of the byte that opens it.
        if (explained.line_used == 0) explained.line_bit = explained.data_bit + 8 * k;
        std::uint32_t taken = std::min(count - k, DATA_LINE_BYTES - explained.line_used);
        if (listing.png_source != nullptr) {
            // A line's bytes lie together in the input: it ends at a chunk boundary.
            const std::uint64_t line_start = data_input_bit(listing, explained.line_bit);
            std::uint32_t together = 0;
            // Counts the bytes whose input bits follow the line's start without a gap. The count
            // stops at a chunk boundary, where the input position jumps past the chunk's CRC and
            // the next head.
            while (together < taken &&
                   data_input_bit(listing, explained.data_bit + 8 * (k + together)) ==
                       line_start + 8 * (explained.line_used + together))
                ++together;
            // When even the first byte breaks the run, the partial line is written and the byte is
            // tried again. The line is empty then, so the byte starts a new line, together is at
            // least 1, and the loop goes on.
            if (together == 0) {
                write_data_line(listing);
                continue;
            }
            taken = together;
        }
        std::copy_n(bytes + k, taken, explained.line + explained.line_used);
        explained.line_used += taken;
        k += taken;
        // A line that is neither full nor at the block's end waits for the bytes of the next
        // decoded span.
        if (explained.line_used == DATA_LINE_BYTES || explained.stored_left == 0)
            write_data_line(listing);
    }
    // data_bit advances over every byte taken, even when no lines are shown, so later spans keep
    // their positions.
    explained.data_bit += 8 * std::uint64_t{count};
}

void explain_stored(ListingText& listing, const StoredRecord& stored, std::uint64_t bit) {
    // The padding lies just before the byte boundary where LEN starts, so its line is placed
    // padding_count bits back.
    if (stored.padding_count != 0)
        write_bits_line(listing, deflate::PADDING_LINE, bit - stored.padding_count,
                        stored.padding_count, stored.padding);
    write_number_field(listing, deflate::LEN_WORD, deflate::LEN_FIELD, bit, stored.len, LEN_BITS);
    write_number_field(listing, deflate::NLEN_WORD, deflate::NLEN_FIELD, bit + LEN_BITS,
                       stored.nlen, LEN_BITS);
    ExplainState& explained = listing.explained;
    // A fixed block would end with an end-of-block code, so its cost is added here for the stored
    // block.
    explained.fixed_bits += deflate::FIXED_LITLEN_LENGTHS[deflate::END_OF_BLOCK];
    explained.stored_left = stored.len;
    // The data start after LEN and NLEN, 32 bits in. This bit is in the records' terms, and
    // data_input_bit turns it into an input bit.
    explained.data_bit = stored.position + 2 * LEN_BITS;
    explained.line_used = 0;
    // Takes whatever of the block's data the decoded span already holds.
    take_stored_data(listing);
}

// "  char '\n'": a literal outside ' ' to '~', which its line shows by its value alone.
void explain_literal(ListingText& listing, const LiteralRecord& literal) {
    ExplainState& explained = listing.explained;
    // The cost and the output position count every literal, printable or not.
    explained.fixed_bits += deflate::FIXED_LITLEN_LENGTHS[literal.byte];
    explained.output_position += 1;
    if (listing.blocks_only || (literal.byte >= ' ' && literal.byte <= '~')) return;
    write_fields(listing, deflate::CHAR_LINE, true, [&](auto& out) {
        out.label(deflate::CHAR_LINE);
        out.number("value", literal.byte, HIDDEN);
        out.byte("char", literal.byte);
    });
}

// "  length 16 = symbol 266 (base 15 + extra 1)", "(base 3)" for a symbol without extra bits.
void write_arithmetic(ListingText& listing, std::string_view kind, std::uint32_t value,
                      std::uint32_t symbol, std::uint32_t base, unsigned extra_bits) {
    // Without extra bits the base closes the parenthesis and the extra is hidden: "length 3 =
    // symbol 257 (base 3)".
    const bool extra = extra_bits != 0;
    write_fields(listing, kind, true, [&](auto& out) {
        out.label(kind);
        out.number("value", value);
        out.number(deflate::SYMBOL_FIELD, symbol, {.text = FieldText::SPOKEN, .before = "= "});
        out.number("base", base,
                   {.text = FieldText::SPOKEN, .before = "(", .after = extra ? "" : ")"});
        out.number(
            "extra", value - base,
            {.text = extra ? FieldText::SPOKEN : FieldText::HIDDEN, .before = "+ ", .after = ")"});
    });
}

void explain_match(ListingText& listing, const MatchRecord& match) {
    // Length symbols start at FIRST_LENGTH_SYMBOL, so its offset indexes the length tables.
    const std::uint32_t length_index = match.length_symbol - deflate::FIRST_LENGTH_SYMBOL;
    const unsigned length_extra = deflate::LENGTH_EXTRA[length_index];
    const unsigned distance_extra = deflate::DISTANCE_EXTRA[match.distance_symbol];
    ExplainState& explained = listing.explained;
    // The match's fixed-code cost: the length symbol's code and extra bits, then the distance
    // code's fixed length and its extra bits.
    explained.fixed_bits += deflate::FIXED_LITLEN_LENGTHS[match.length_symbol] + length_extra +
                            deflate::FIXED_DISTANCE_LENGTH + distance_extra;
    explained.output_position += match.length;
    if (listing.blocks_only) return;
    write_arithmetic(listing, deflate::LENGTH_LINE, match.length, match.length_symbol,
                     deflate::LENGTH_BASE[length_index], length_extra);
    write_arithmetic(listing, deflate::DISTANCE_LINE, match.distance, match.distance_symbol,
                     deflate::DISTANCE_BASE[match.distance_symbol], distance_extra);
}

// "  cost fixed=F dynamic=D stored=S chosen=T", dynamic "-" for a block that is not.
void explain_statistics(ListingText& listing, const StatisticsRecord& statistics) {
    const ExplainState& explained = listing.explained;
    // A stored block's cost for the same bytes is figured from where the block starts, since its
    // alignment depends on that bit.
    const std::uint64_t stored =
        deflate::stored_block_bits(explained.block_start, statistics.decoded_bytes);
    write_fields(listing, deflate::COST_LINE, true, [&](auto& out) {
        out.label(deflate::COST_LINE);
        out.number("fixed", explained.fixed_bits, NAMED);
        if (statistics.type == deflate::DYNAMIC_BLOCK)
            out.number("dynamic", statistics.position - explained.block_start, NAMED);
        else
            out.none("dynamic", NAMED);
        out.number("stored", stored, NAMED);
        out.string("chosen", BLOCK_TYPE_NAMES[statistics.type], NAMED);
    });
}

}  // namespace

void explain_decoded(ListingText& listing, std::span<const std::uint8_t> decoded) {
    ExplainState& explained = listing.explained;
    // Advances past the span handed over before, so decoded_first is the output offset of this
    // span's first byte; take_stored_data needs this.
    explained.decoded_first += explained.decoded_size;
    explained.decoded = decoded.data();
    explained.decoded_size = decoded.size();
    take_stored_data(listing);
}

// Flattened, as write_records is: an explained listing has a few lines for every item.
[[gnu::flatten]] void explain_record(ListingText& listing, const inflate::ListRecord& record) {
    // The record's input bit, passed to each line that has a position.
    const std::uint64_t bit = listing.first_bit + record.position;
    inflate::visit_record(
        record,
        Overloaded{
            [&](const BlockRecord& block) { explain_block(listing, block, bit); },
            [&](const StoredRecord& stored) { explain_stored(listing, stored, bit); },
            [&](const HeaderRecord& header) { explain_header(listing, header, bit); },
            [&](const LengthsRecord& lengths) { explain_lengths(listing, lengths, bit); },
            [&](const CodeLengthSymbolRecord& symbol) {
                explain_code_length_symbol(listing, symbol, bit);
            },
            [&](const LiteralRecord& literal) { explain_literal(listing, literal); },
            [&](const MatchRecord& match) { explain_match(listing, match); },
            [&](const EndOfBlockRecord&) {
                // The end of block adds its fixed code's length to the cost, with no line.
                listing.explained.fixed_bits +=
                    deflate::FIXED_LITLEN_LENGTHS[deflate::END_OF_BLOCK];
            },
            [&](const StatisticsRecord& statistics) { explain_statistics(listing, statistics); },
            [&](const StreamEndRecord& end) {
                // Trailing bits get a line only when there are any.
                if (end.bit_count != 0)
                    write_bits_line(listing, deflate::TRAILING_LINE, bit, end.bit_count, end.bits);
            },
        });
}

void close_data_line(ListingText& listing) {
    // Writes a data line left partly filled; when there is none, nothing is written.
    if (listing.explained.line_used != 0) write_data_line(listing);
}

}  // namespace listing
