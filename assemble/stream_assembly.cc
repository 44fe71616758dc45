// The assembler: each line's values checked against the rules a strict decoder applies, then
// coded. Every check happens at the line that breaks it, so that a refusal names that line.
#include "assemble/stream_assembly.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "deflate/canonical_code.h"
#include "deflate/code_rules.h"
#include "deflate/symbol_lookup.h"
#include "files/program_files.h"

namespace assemble {

namespace {

using deflate::CODE_LENGTH_ORDER;
using deflate::CODE_LENGTH_SYMBOLS;
using deflate::DISTANCE_BASE;
using deflate::DISTANCE_EXTRA;
using deflate::DISTANCE_SYMBOLS;
using deflate::END_OF_BLOCK;
using deflate::FIRST_LENGTH_SYMBOL;
using deflate::LENGTH_BASE;
using deflate::LENGTH_EXTRA;
using deflate::MAX_CODE_LENGTH;

// The three count fields in the order they are written; each field holds its count less the fewest
// that take_header allows.
constexpr unsigned COUNT_FIELD_BITS[] = {5, 5, 4};  // HLIT, HDIST, HCLEN
// Each code-length length takes 3 bits, so it can be at most 7.
constexpr unsigned CODE_LENGTH_LENGTH_BITS = 3;
using deflate::STORED_LENGTH_BITS;
// 258 is also symbol 284 with its 5 extra bits all ones: 227 + 31.
constexpr unsigned SYMBOL_284 = 284;
// 258 − 227 = 31, which fits in symbol 284's 5 extra bits.
constexpr unsigned SYMBOL_284_EXTRA_258 = 31;
// One read's size. A line may run across two reads; assemble_file joins its parts.
constexpr std::size_t READ_SIZE = 65536;

// Bits go out least significant first: held keeps the count pending bits, fewer than 8 between
// calls, and each whole byte moves to bytes. Nothing masks value, so it must hold no bits above
// count. Example: with 3 bits pending, putting 5 in 3 bits makes 6 pending bits and no byte.
void put_bits(BitSink& sink, std::uint32_t value, unsigned count) {
    sink.held |= std::uint64_t{value} << sink.count;
    sink.count += count;
    for (; sink.count >= 8; sink.count -= 8) {
        sink.bytes.push_back(static_cast<std::uint8_t>(sink.held));
        sink.held >>= 8;
    }
}

// The % 8 turns a byte that is already full into 0 instead of 8: count 0 gives 0, and count 3
// gives 5.
unsigned bits_to_byte(const BitSink& sink) { return (8 - sink.count) % 8; }

// The reason is formatted into the fixed buffer, which vsnprintf truncates if needed. refuse
// always returns false, so every check can end with "return refuse(...)".
[[gnu::format(printf, 3, 4)]] bool refuse(Assembly& assembly, std::uint64_t line,
                                          const char* format, ...) {
    assembly.refusal.line = line;
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(assembly.refusal.reason, sizeof assembly.refusal.reason, format, arguments);
    va_end(arguments);
    return false;
}

// Whether n lengths make a code the decoder takes; its name for the fault in why.
bool acceptable_lengths(const std::uint8_t* lengths, unsigned n, const char*& why) {
    // why is set before the test and only means something when the test fails: more than the full
    // code space is over-subscribed, and any other failing fill is incomplete.
    const deflate::CodeFill fill = deflate::code_fill(lengths, n);
    why = fill.filled_space > deflate::FULL_CODE_SPACE ? "over-subscribed" : "incomplete";
    return deflate::lengths_acceptable(fill.filled_space, fill.codes_used);
}

// Both tables are always filled to their full size, and symbols past the given counts get length
// 0, so no length left by an earlier block stays in use. A length of 0 is what every write tests
// as "no code".
void set_codes(Assembly& assembly, const std::uint8_t* litlen, unsigned litlen_count,
               const std::uint8_t* distance, unsigned distance_count) {
    for (unsigned s = 0; s < deflate::FIXED_LITLEN_SYMBOLS; ++s)
        assembly.litlen_length[s] = s < litlen_count ? litlen[s] : 0;
    for (unsigned s = 0; s < DISTANCE_SYMBOLS; ++s)
        assembly.distance_length[s] = s < distance_count ? distance[s] : 0;
    deflate::reversed_canonical_codes(assembly.litlen_length, deflate::FIXED_LITLEN_SYMBOLS,
                                      assembly.litlen_code);
    deflate::reversed_canonical_codes(assembly.distance_length, DISTANCE_SYMBOLS,
                                      assembly.distance_code);
}

void set_fixed_codes(Assembly& assembly) {
    std::uint8_t distance[DISTANCE_SYMBOLS];
    // In a fixed block every distance symbol gets the same fixed length.
    for (std::uint8_t& length : distance)
        length = deflate::FIXED_DISTANCE_LENGTH;
    set_codes(assembly, deflate::FIXED_LITLEN_LENGTHS.data(), deflate::FIXED_LITLEN_SYMBOLS,
              distance, DISTANCE_SYMBOLS);
}

// The padding before LEN, the explained bits where they are as many as the bits to the
// byte's end, and LEN and NLEN.
void open_stored(Assembly& assembly) {
    // After the padding no bits are pending, so LEN and NLEN start on a byte boundary, and
    // take_data can append raw bytes straight to sink.bytes. The explained padding bits are used
    // only when their count equals the padding needed; otherwise zeros go out. For len=5, NLEN is
    // 0xFFFA.
    const unsigned padding = bits_to_byte(assembly.sink);
    const bool given = assembly.padding_bits >= 0 && assembly.padding_count == padding;
    put_bits(assembly.sink, given ? static_cast<std::uint32_t>(assembly.padding_bits) : 0, padding);
    put_bits(assembly.sink, assembly.stored_length, STORED_LENGTH_BITS);
    put_bits(assembly.sink, ~assembly.stored_length & 0xFFFF, STORED_LENGTH_BITS);
    assembly.stored_open = true;
}

bool close_stored(Assembly& assembly) {
    // A stored block with no data lines, such as one with len=0, is opened here so that its
    // padding, LEN and NLEN still go out.
    if (!assembly.stored_open) open_stored(assembly);
    // The stage moves to between_blocks even when the byte count then fails.
    assembly.stage = Stage::between_blocks;
    if (assembly.stored_bytes == assembly.stored_length) return true;
    return refuse(
        assembly, assembly.stored_line,
        "stored block %u has len=%u, but its data lines hold %u bytes%s", assembly.block,
        assembly.stored_length, assembly.stored_bytes,
        assembly.stored_bytes == 0 ? " (data lines come with deflatelist --explain)" : "");
}

// The match was held back until the next line that matters, so that an explained "length 258 =
// symbol 284" line after it could choose the symbol.
bool write_match(Assembly& assembly) {
    assembly.match_waits = false;
    const std::uint32_t length = assembly.match_length;
    const unsigned index = deflate::LENGTH_INDEX[length];
    unsigned symbol = FIRST_LENGTH_SYMBOL + index;
    std::uint32_t extra = length - LENGTH_BASE[index];
    unsigned extra_bits = LENGTH_EXTRA[index];
    const bool uncoded = assembly.litlen_length[symbol] == 0;
    // 258 takes symbol 284 with extra 31 when the listing asked for 284, or when 258's usual
    // symbol has no code; in either case only if 284 has a code itself.
    if (length == deflate::MATCH_LENGTH_MAX && (assembly.length_symbol_284 || uncoded) &&
        assembly.litlen_length[SYMBOL_284] != 0) {
        symbol = SYMBOL_284;
        extra = SYMBOL_284_EXTRA_258;
        extra_bits = LENGTH_EXTRA[SYMBOL_284 - FIRST_LENGTH_SYMBOL];
    }
    // Cleared here so that one match's choice never carries over to the next.
    assembly.length_symbol_284 = false;
    if (assembly.litlen_length[symbol] == 0)
        return refuse(assembly, assembly.match_line,
                      "length %u (symbol %u) has no code in block %u", length, symbol,
                      assembly.block);
    const unsigned distance_symbol = deflate::distance_symbol(assembly.match_distance);
    if (assembly.distance_length[distance_symbol] == 0)
        return refuse(assembly, assembly.match_line,
                      "distance %u (symbol %u) has no code in block %u", assembly.match_distance,
                      distance_symbol, assembly.block);
    // The order is the stream's: length code, length extra bits, distance code, distance extra
    // bits.
    put_bits(assembly.sink, assembly.litlen_code[symbol], assembly.litlen_length[symbol]);
    put_bits(assembly.sink, extra, extra_bits);
    put_bits(assembly.sink, assembly.distance_code[distance_symbol],
             assembly.distance_length[distance_symbol]);
    put_bits(assembly.sink, assembly.match_distance - DISTANCE_BASE[distance_symbol],
             DISTANCE_EXTRA[distance_symbol]);
    return true;
}

bool begin_block(Assembly& assembly, const ListingLine& line) {
    const std::uint32_t number = line.value[0];
    // A block line is what ends a stored block's data, so an open stored block is closed and
    // checked first.
    if (assembly.stage == Stage::stored_data && !close_stored(assembly)) return false;
    if (assembly.stage != Stage::before_stream && assembly.stage != Stage::between_blocks)
        return refuse(assembly, assembly.line, "block %u begins before block %u ends", number,
                      assembly.block);
    if (assembly.stage == Stage::between_blocks && assembly.final)
        return refuse(assembly, assembly.line, "block %u follows the final block %u", number,
                      assembly.block);
    // Blocks must be numbered 1, 2, 3, ...: start_assembly sets block to 0, so the first block
    // must be 1.
    if (number != assembly.block + 1)
        return refuse(assembly, assembly.line, "block %u where block %u comes next", number,
                      assembly.block + 1);
    // All three values are judged before anything is written.
    if (line.value[1] > 1) return refuse(assembly, assembly.line, "final= is not 0 or 1");
    if (line.value[2] == deflate::RESERVED_BLOCK)
        return refuse(assembly, assembly.line, "reserved block type 3");
    if (line.value[2] > deflate::RESERVED_BLOCK)
        return refuse(assembly, assembly.line, "type= is not 0, 1 or 2");
    assembly.block = number;
    assembly.final = line.value[1] == 1;
    assembly.type = line.value[2];
    assembly.block_line = assembly.line;
    // final goes in the first bit and the type in the next two: final=1 type=2 gives 5.
    put_bits(assembly.sink, line.value[1] | line.value[2] << 1, deflate::BLOCK_HEADER_BITS);
    assembly.stage = Stage::block_header;
    // A fixed block has its codes already and takes items at once; stored and dynamic blocks wait
    // in block_header for their stored or header line.
    if (assembly.type == deflate::FIXED_BLOCK) {
        set_fixed_codes(assembly);
        assembly.stage = Stage::items;
    }
    return true;
}

bool begin_stored(Assembly& assembly, const ListingLine& line) {
    if (assembly.stage != Stage::block_header || assembly.type != deflate::STORED_BLOCK)
        return refuse(assembly, assembly.line, "a stored line outside a stored block's start");
    const std::uint32_t length = line.value[0];
    if (length > deflate::LONGEST_STORED_BLOCK)
        return refuse(assembly, assembly.line, "len=%u is above 65535", length);
    // NLEN must be the 16-bit complement of LEN: len=5 needs nlen=65530.
    if (line.value[1] != (~length & 0xFFFF))
        return refuse(assembly, assembly.line, "nlen=%u is not the complement of len=%u (%u)",
                      line.value[1], length, ~length & 0xFFFF);
    assembly.stored_length = length;
    assembly.stored_open = false;
    assembly.stored_bytes = 0;
    // -1 means that no padding line has come yet. Nothing is written here: a padding line may
    // still follow before the first data line opens the block.
    assembly.padding_bits = -1;
    assembly.stored_line = assembly.line;
    assembly.stage = Stage::stored_data;
    return true;
}

bool take_data(Assembly& assembly, const ListingLine& line) {
    if (assembly.stage != Stage::stored_data)
        return refuse(assembly, assembly.line, "a data line outside a stored block");
    // The first data line opens the block, so a padding line after it is refused.
    if (!assembly.stored_open) open_stored(assembly);
    // Tested before appending, so the bytes of the data lines never exceed len=.
    if (assembly.stored_bytes + line.value[0] > assembly.stored_length)
        return refuse(assembly, assembly.line, "the data lines hold more than len=%u bytes",
                      assembly.stored_length);
    assembly.sink.bytes.insert(assembly.sink.bytes.end(), line.bytes, line.bytes + line.value[0]);
    assembly.stored_bytes += line.value[0];
    // output_size counts decoded bytes, against which each match's distance is checked.
    assembly.output_size += line.value[0];
    return true;
}

bool take_header(Assembly& assembly, const ListingLine& line) {
    if (assembly.stage != Stage::block_header || assembly.type != deflate::DYNAMIC_BLOCK)
        return refuse(assembly, assembly.line, "a header line outside a dynamic block's start");
    const std::uint32_t fewest[] = {deflate::FEWEST_LITLEN_CODES, deflate::FEWEST_DISTANCE_CODES,
                                    deflate::FEWEST_CODE_LENGTH_CODES};
    const std::uint32_t most[] = {deflate::LITLEN_SYMBOLS, DISTANCE_SYMBOLS, CODE_LENGTH_SYMBOLS};
    const char* const names[] = {"hlit", "hdist", "hclen"};
    for (unsigned k = 0; k < 3; ++k) {
        // Each count is judged against its range before its field is written.
        if (line.value[k] < fewest[k] || line.value[k] > most[k])
            return refuse(assembly, assembly.line, "%s=%u is not %u to %u", names[k], line.value[k],
                          fewest[k], most[k]);
        put_bits(assembly.sink, line.value[k] - fewest[k], COUNT_FIELD_BITS[k]);
    }
    assembly.litlen_count = line.value[0];
    assembly.distance_count = line.value[1];
    assembly.code_length_count = line.value[2];
    assembly.code_length_lengths_read = false;
    assembly.litlen_given = false;
    assembly.given.count = 0;
    // Symbols past hclen keep length 0 and so get no code.
    for (std::uint8_t& length : assembly.code_length_lengths)
        length = 0;
    assembly.stage = Stage::description;
    return true;
}

bool take_code_length_lengths(Assembly& assembly, const ListingLine& line) {
    // The line must give exactly hclen lengths.
    if (line.value[0] != assembly.code_length_count)
        return refuse(assembly, assembly.line, "%u code-length lengths where hclen=%u",
                      line.value[0], assembly.code_length_count);
    std::uint32_t filled = 0;
    for (unsigned i = 0; i < assembly.code_length_count; ++i) {
        const unsigned symbol = CODE_LENGTH_ORDER[i];
        // The lengths are taken by symbol and written in stored order, 3 bits each.
        assembly.code_length_lengths[symbol] = line.lengths[symbol];
        filled += deflate::code_space(line.lengths[symbol], MAX_CODE_LENGTH);
        put_bits(assembly.sink, line.lengths[symbol], CODE_LENGTH_LENGTH_BITS);
    }
    // The lengths must fill the code space exactly; an over-subscribed or incomplete code-length
    // code is refused.
    if (!deflate::code_complete(filled, MAX_CODE_LENGTH))
        return refuse(assembly, assembly.line, "the code-length lengths are not a code: %s",
                      filled > deflate::FULL_CODE_SPACE ? "over-subscribed" : "incomplete");
    return true;
}

void take_code_length_symbol(Assembly& assembly, const ListingLine& line) {
    LengthCoding& given = assembly.given;
    // A symbol past the longest description can never match; counting it is enough.
    if (given.count < MOST_SEQUENCE_LENGTHS)
        given.symbols[given.count] = {
            static_cast<std::uint8_t>(line.value[0]),
            static_cast<std::uint8_t>(line.value[1] > 255 ? 0 : line.value[1])};
    ++given.count;
}

// The block's lengths are all read: checked as codes, described, and made its codes.
bool write_description(Assembly& assembly) {
    const char* why = nullptr;
    // The distance lengths follow the litlen lengths in one buffer, as a reader takes them.
    const std::uint8_t* const distance = assembly.sequence + assembly.litlen_count;
    if (!acceptable_lengths(assembly.sequence, assembly.litlen_count, why))
        return refuse(assembly, assembly.litlen_line, "the litlen lengths are not a code: %s", why);
    if (!acceptable_lengths(distance, assembly.distance_count, why))
        return refuse(assembly, assembly.line, "the distance lengths are not a code: %s", why);

    const std::span<const std::uint8_t> sequence(assembly.sequence,
                                                 assembly.litlen_count + assembly.distance_count);
    LengthCoding& chosen = assembly.chosen;
    const LengthCoding* coding = &assembly.given;
    // The listing's own code-length symbols are used only when they make exactly these lengths;
    // otherwise, and always for a plain listing with none, since an empty list makes no lengths,
    // the coding of fewest bits is chosen.
    const bool given_fits = assembly.given.count <= MOST_SEQUENCE_LENGTHS &&
                            codes_sequence(std::span(assembly.given.symbols, assembly.given.count),
                                           sequence, assembly.code_length_lengths);
    if (!given_fits) {
        if (!fewest_bits_coding(sequence, assembly.code_length_lengths, chosen)) {
            const std::uint32_t at = chosen.stuck_at;
            // The failing place is traced back to its table: with litlen_count 260, stuck_at 262
            // is distance symbol 2.
            const bool litlen = at < assembly.litlen_count;
            return refuse(assembly, litlen ? assembly.litlen_line : assembly.line,
                          "%s length %u of symbol %u cannot be coded with the code-length code",
                          litlen ? "litlen" : "distance", sequence[at],
                          litlen ? at : at - assembly.litlen_count);
        }
        coding = &chosen;
    }
    std::uint16_t codes[CODE_LENGTH_SYMBOLS];
    deflate::reversed_canonical_codes(assembly.code_length_lengths, CODE_LENGTH_SYMBOLS, codes);
    for (std::uint32_t i = 0; i < coding->count; ++i) {
        const LengthSymbol item = coding->symbols[i];
        put_bits(assembly.sink, codes[item.symbol], assembly.code_length_lengths[item.symbol]);
        // The repeat symbols add their run less the shortest run: a 16 for a run of 6, where the
        // shortest run is 3, adds 3 in its extra bits.
        if (item.symbol >= deflate::REPEAT_PREVIOUS)
            put_bits(assembly.sink, item.run - deflate::repeat_shortest_run(item.symbol),
                     deflate::repeat_extra_bits(item.symbol));
    }
    // The lengths become the block's codes only after the description is written.
    set_codes(assembly, assembly.sequence, assembly.litlen_count, distance,
              assembly.distance_count);
    assembly.stage = Stage::items;
    return true;
}

bool take_lengths(Assembly& assembly, const ListingLine& line) {
    const bool litlen = line.kind == LineKind::litlen_lengths;
    // litlen_given flips from false to true with the litlen line, so the litlen line must come
    // first and the distance line second. The distance line completes the description.
    if (assembly.stage != Stage::description || assembly.litlen_given == litlen)
        return refuse(assembly, assembly.line,
                      "lengths out of order: header, code-length, litlen, distance");
    const std::uint32_t count = litlen ? assembly.litlen_count : assembly.distance_count;
    // Each line must give exactly as many lengths as hlit or hdist announced.
    if (line.value[0] != count)
        return refuse(assembly, assembly.line, "%u %s lengths where %s=%u", line.value[0],
                      litlen ? "litlen" : "distance", litlen ? "hlit" : "hdist", count);
    std::uint8_t* const to = assembly.sequence + (litlen ? 0 : assembly.litlen_count);
    for (std::uint32_t s = 0; s < count; ++s)
        to[s] = line.lengths[s];
    if (!litlen) return write_description(assembly);
    assembly.litlen_given = true;
    assembly.litlen_line = assembly.line;
    return true;
}

bool take_item(Assembly& assembly, const ListingLine& line) {
    if (assembly.stage != Stage::items)
        return refuse(assembly, assembly.line, "an item outside a Huffman-coded block");
    if (line.kind == LineKind::end) {
        if (assembly.litlen_length[END_OF_BLOCK] == 0)
            return refuse(assembly, assembly.line, "the end of block has no code in block %u",
                          assembly.block);
        put_bits(assembly.sink, assembly.litlen_code[END_OF_BLOCK],
                 assembly.litlen_length[END_OF_BLOCK]);
        // Only the end of block leaves items; the next block line or trailing line must follow.
        assembly.stage = Stage::between_blocks;
        return true;
    }
    if (line.kind == LineKind::literal) {
        const std::uint32_t byte = line.value[0];
        // The reader keeps literals at 255 or below, so byte always indexes a literal's entry.
        if (assembly.litlen_length[byte] == 0)
            return refuse(assembly, assembly.line, "literal %u has no code in block %u", byte,
                          assembly.block);
        put_bits(assembly.sink, assembly.litlen_code[byte], assembly.litlen_length[byte]);
        assembly.output_size += 1;
        return true;
    }
    const std::uint32_t length = line.value[0];
    const std::uint32_t distance = line.value[1];
    if (length < deflate::MATCH_LENGTH_MIN || length > deflate::MATCH_LENGTH_MAX)
        return refuse(assembly, assembly.line, "match length %u is not 3 to 258", length);
    if (distance < 1 || distance > deflate::LARGEST_DISTANCE)
        return refuse(assembly, assembly.line, "distance %u is not 1 to 32768", distance);
    // Counting from output_size, which already holds earlier matches' lengths, a distance may
    // reach back to the first byte and no further.
    if (distance > assembly.output_size)
        return refuse(assembly, assembly.line,
                      "distance %u reaches before the start of the output (%llu bytes)", distance,
                      static_cast<unsigned long long>(assembly.output_size));
    // The match waits: take_line writes it at the next line that is neither skipped nor a length
    // line, or end_assembly does at the end.
    assembly.match_waits = true;
    assembly.match_length = length;
    assembly.match_distance = distance;
    assembly.match_line = assembly.line;
    assembly.length_symbol_284 = false;
    // The length is added now so the next match's distance check counts these bytes.
    assembly.output_size += length;
    return true;
}

}  // namespace

// Fields not reset here, such as the padding and trailing counts, are read only after a line that
// sets them, because the -1 marks keep them unread until then.
void start_assembly(Assembly& assembly) {
    assembly.sink.bytes.clear();
    assembly.sink.held = 0;
    assembly.sink.count = 0;
    assembly.stage = Stage::before_stream;
    assembly.refusal = {};
    assembly.line = 0;
    assembly.output_size = 0;
    assembly.block = 0;
    assembly.final = false;
    assembly.block_line = 0;
    assembly.code_length_lengths_read = false;
    assembly.litlen_given = false;
    assembly.match_waits = false;
    assembly.stored_open = false;
    assembly.padding_bits = -1;
    assembly.trailing_bits = -1;
}

bool take_line(Assembly& assembly, std::string_view text) {
    ++assembly.line;
    ListingLine& line = assembly.parsed;
    // The reader's reason becomes the refusal, at the line just counted.
    if (const char* const why = read_listing_line(text, line); why != nullptr)
        return refuse(assembly, assembly.line, "%s", why);
    if (line.kind == LineKind::length_symbol) {
        // Only 258 has two symbols; any other length has the one its value gives.
        if (assembly.match_waits && line.value[0] == deflate::MATCH_LENGTH_MAX &&
            assembly.match_length == deflate::MATCH_LENGTH_MAX)
            assembly.length_symbol_284 = line.value[1] == SYMBOL_284;
        return true;
    }
    // A skipped line (a PNG chunk's boundary, say) may stand between a match and its length.
    if (line.kind == LineKind::skipped) return true;
    // Any other line means no length line is coming, so the waiting match is written now, before
    // this line's own bits.
    if (assembly.match_waits && !write_match(assembly)) return false;
    switch (line.kind) {
    case LineKind::skipped:
    case LineKind::length_symbol:
        return true;
    case LineKind::block:
        return begin_block(assembly, line);
    case LineKind::stored:
        return begin_stored(assembly, line);
    case LineKind::header:
        return take_header(assembly, line);
    case LineKind::code_length_lengths:
        // The code-length lengths come once per dynamic block, after its header.
        if (assembly.stage != Stage::description || assembly.code_length_lengths_read)
            return refuse(assembly, assembly.line,
                          "lengths out of order: header, code-length, litlen, distance");
        assembly.code_length_lengths_read = true;
        return take_code_length_lengths(assembly, line);
    case LineKind::litlen_lengths:
    case LineKind::distance_lengths:
        // This order test comes first; take_lengths tests the stage and which table comes next.
        if (!assembly.code_length_lengths_read)
            return refuse(assembly, assembly.line,
                          "lengths out of order: header, code-length, litlen, distance");
        return take_lengths(assembly, line);
    case LineKind::code_length_symbol:
        // Code-length symbols must come after the code-length lengths and before the litlen
        // lengths line.
        if (assembly.stage != Stage::description || !assembly.code_length_lengths_read ||
            assembly.litlen_given)
            return refuse(assembly, assembly.line,
                          "a code-length symbol outside a block's code description");
        take_code_length_symbol(assembly, line);
        return true;
    case LineKind::literal:
    case LineKind::match:
    case LineKind::end:
        return take_item(assembly, line);
    case LineKind::fault:
        // %.*s is used because the fault text is a view with no terminating null.
        return refuse(assembly, assembly.line, "the listing holds a fault: %.*s",
                      static_cast<int>(line.text.size()), line.text.data());
    case LineKind::padding:
        // Padding counts only before the first data line opens the block.
        if (assembly.stage != Stage::stored_data || assembly.stored_open)
            return refuse(assembly, assembly.line, "padding outside a stored block's start");
        assembly.padding_bits = static_cast<std::int32_t>(line.value[1]);
        assembly.padding_count = line.value[0];
        return true;
    case LineKind::data:
        return take_data(assembly, line);
    case LineKind::trailing:
        // A trailing line may end a final stored block, so the open block is closed and checked
        // first.
        if (assembly.stage == Stage::stored_data && !close_stored(assembly)) return false;
        if (assembly.stage != Stage::between_blocks || !assembly.final)
            return refuse(assembly, assembly.line, "trailing bits before the final block's end");
        // Kept until end_assembly, which uses the bits only when their count matches the bits left
        // to the byte.
        assembly.trailing_bits = static_cast<std::int32_t>(line.value[1]);
        assembly.trailing_count = line.value[0];
        return true;
    }
    return true;
}

bool end_assembly(Assembly& assembly) {
    // The waiting match and an open stored block are finished first, since either may still be
    // refused.
    if (assembly.match_waits && !write_match(assembly)) return false;
    if (assembly.stage == Stage::stored_data && !close_stored(assembly)) return false;
    // An empty listing still gets a line to name: its first.
    const std::uint64_t last = assembly.line > 0 ? assembly.line : 1;
    if (assembly.stage == Stage::before_stream)
        return refuse(assembly, last, "the listing holds no block");
    if (assembly.stage != Stage::between_blocks)
        return refuse(assembly, last, "the listing ends inside block %u", assembly.block);
    // This refusal names the last block's own line, not the last line of the listing.
    if (!assembly.final)
        return refuse(assembly, assembly.block_line,
                      "the listing ends after block %u, which is not final", assembly.block);
    const unsigned trailing = bits_to_byte(assembly.sink);
    // The trailing bits fill the last byte: the listing's own bits when their count matches,
    // otherwise zeros.
    const bool given = assembly.trailing_bits >= 0 && assembly.trailing_count == trailing;
    put_bits(assembly.sink, given ? static_cast<std::uint32_t>(assembly.trailing_bits) : 0,
             trailing);
    return true;
}

FileAssembly assemble_file(std::FILE* input, Assembly& assembly) {
    start_assembly(assembly);
    std::vector<std::uint8_t> buffer(READ_SIZE);
    // partial holds the text after the last newline of a read, and is finished with the start of
    // the next read.
    std::string partial;  // a line that runs on past the bytes read
    for (;;) {
        std::size_t count = 0;
        if (const int error = files::read_block(input, buffer.data(), READ_SIZE, count); error != 0)
            return {false, error};
        // Each line is a view into buffer or partial, valid only while take_line reads it; a
        // refusal copies out the text it names.
        const std::string_view text(reinterpret_cast<const char*>(buffer.data()), count);
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos;
             start = end + 1) {
            std::string_view line = text.substr(start, end - start);
            if (!partial.empty()) {
                partial.append(line);
                line = partial;
            }
            // The first refused line stops the assembly; the refusal stays in assembly.refusal.
            if (!take_line(assembly, line)) return {false, 0};
            partial.clear();
        }
        partial.append(text.substr(start));
        // A read of fewer than READ_SIZE bytes is taken as the end of the input.
        if (count < READ_SIZE) break;
    }
    // A last line with no newline after it is still taken.
    if (!partial.empty() && !take_line(assembly, partial)) return {false, 0};
    return {end_assembly(assembly), 0};
}

}  // namespace assemble
