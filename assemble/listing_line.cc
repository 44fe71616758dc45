// The listing's lines read back: a cursor over the text, one reader per kind of line.
#include "assemble/listing_line.h"

#include <cstdint>
#include <span>

#include "deflate/listing_words.h"

namespace assemble {

namespace {

using deflate::CODE_LENGTH_ORDER;
using deflate::CODE_LENGTH_SYMBOLS;
using deflate::MAX_CODE_LENGTH;
using deflate::MAX_CODE_LENGTH_CODE_LENGTH;

// Each reason is a string literal with static storage, so a reader can return the pointer itself
// and read_listing_line's caller may keep it.
constexpr const char* NOT_A_LINE = "not a line of a listing";
constexpr const char* BAD_NUMBER = "a number is missing or too large";
constexpr const char* EXTRA_TEXT = "unexpected text at the line's end";
// The listing's numbers are 32-bit: block numbers, lengths, distances, LEN.
constexpr std::uint64_t LARGEST_NUMBER = UINT32_MAX;

// The text still to read. Every reader takes from its front and none puts text back, so a step
// that fails may leave part of a word already taken.
struct Cursor {
    std::string_view rest;
};

bool starts(const Cursor& at, std::string_view word) { return at.rest.starts_with(word); }

// Takes word when the text goes on with it.
bool take(Cursor& at, std::string_view word) {
    if (!starts(at, word)) return false;
    at.rest.remove_prefix(word.size());
    return true;
}

// Only the space character is passed over; a tab stays in the text as part of whatever follows.
void skip_spaces(Cursor& at) {
    while (!at.rest.empty() && at.rest.front() == ' ')
        at.rest.remove_prefix(1);
}

// Takes the text up to the next space (or the end).
std::string_view take_word(Cursor& at) {
    // An empty word comes back, with the cursor unmoved, when the text is empty or starts with a
    // space.
    std::size_t n = 0;
    while (n < at.rest.size() && at.rest[n] != ' ')
        ++n;
    const std::string_view word = at.rest.substr(0, n);
    at.rest.remove_prefix(n);
    return word;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// At least one digit is needed, and reading stops at the first character that is not one. Leading
// zeros are taken: "007" reads 7.
bool take_decimal(Cursor& at, std::uint32_t& value) {
    if (at.rest.empty() || !is_digit(at.rest.front())) return false;
    std::uint64_t number = 0;
    while (!at.rest.empty() && is_digit(at.rest.front())) {
        number = number * 10 + static_cast<unsigned>(at.rest.front() - '0');
        // The check after each digit keeps number below ten times 2^32, well inside 64 bits, so
        // "4294967296" is refused at its last digit instead of wrapping. On refusal value keeps
        // what it held.
        if (number > LARGEST_NUMBER) return false;
        at.rest.remove_prefix(1);
    }
    value = static_cast<std::uint32_t>(number);
    return true;
}

// Whether the text goes on with word and then separator.
bool starts_with(const Cursor& at, std::string_view word, char separator) {
    // A character must follow word, and it must be separator: "finale=1" does not start with
    // "final" and '=', and neither does a text that ends right after "final".
    return at.rest.starts_with(word) && at.rest.size() > word.size() &&
           at.rest[word.size()] == separator;
}

// Takes word and the space after it when the text goes on with them.
bool take_word_of(Cursor& at, std::string_view word) {
    if (!starts_with(at, word, ' ')) return false;
    at.rest.remove_prefix(word.size() + 1);
    return true;
}

// Takes "name=" when the text goes on with it.
bool take_name(Cursor& at, std::string_view name) {
    if (!starts_with(at, name, '=')) return false;
    at.rest.remove_prefix(name.size() + 1);
    return true;
}

// "name=" and a decimal number.
bool take_field(Cursor& at, std::string_view name, std::uint32_t& value) {
    // Spaces before the name are passed over, but none between "=" and the number: "final= 1" is
    // refused.
    skip_spaces(at);
    return take_name(at, name) && take_decimal(at, value);
}

// A position "@0000000A.3" where there is one: derived, never read.
void skip_position(Cursor& at) {
    // The position runs to the next space and its text is never checked.
    skip_spaces(at);
    if (starts(at, "@")) take_word(at);
    skip_spaces(at);
}

// The cursor is taken by value, so the caller's does not move: a reader can test for the end and
// then go on from the same place.
bool at_end(Cursor at) {
    skip_spaces(at);
    return at.rest.empty();
}

// An item's derived tail: "bits=...", and a read-through fault's " ! text", which the
// assembler judges again from the values.
bool item_tail_ends(Cursor at) {
    // The bits= value may be any word. A tail passes when nothing is left, or when what is left
    // starts with "! "; the fault text after it is not read.
    skip_spaces(at);
    if (take_name(at, deflate::BITS_FIELD)) take_word(at);
    skip_spaces(at);
    return at.rest.empty() || at.rest.starts_with("! ");
}

// " s:l" or " s-t:l" runs over symbols 0, 1, ... in order, each length at most longest.
const char* read_length_runs(Cursor& at, ListingLine& line, unsigned longest) {
    // next is the symbol the next run must start at, so the runs must cover 0, 1, 2, ... with no
    // gap. For " 0-143:8 144:9" the first run fills 0 to 143, next becomes 144, the second fills
    // 144, and count is 145.
    std::uint32_t next = 0;
    while (!at_end(at)) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::uint32_t length = 0;
        skip_spaces(at);
        if (!take_decimal(at, first)) return BAD_NUMBER;
        last = first;
        // A "-" with no number after it is a bad number; without a "-", last stays equal to first
        // and the run is one symbol.
        if (take(at, "-") && !take_decimal(at, last)) return BAD_NUMBER;
        if (!take(at, ":") || !take_decimal(at, length)) return "a length is not symbol:length";
        // first != next catches a gap or a step back; last < first catches a run such as "5-3".
        if (first != next || last < first) return "the lengths skip or repeat a symbol";
        // Tested before the loop writes, so line.lengths is never written at or past MOST_LENGTHS,
        // and the uint32 loop cannot wrap.
        if (last >= MOST_LENGTHS) return "more lengths than the alphabet has symbols";
        if (length > longest) return "a code length above 15";
        for (std::uint32_t s = first; s <= last; ++s)
            line.lengths[s] = static_cast<std::uint8_t>(length);
        next = last + 1;
    }
    // A lengths line with no runs gives count 0.
    line.count = next;
    return nullptr;
}

// " 16:3 17:3 18:3 0:3 ...": the code-length code's lengths in the order they are stored.
const char* read_code_length_lengths(Cursor& at, ListingLine& line) {
    // All CODE_LENGTH_SYMBOLS entries are cleared first, so a symbol that a shorter line leaves
    // out reads as length 0 when the assembler takes every symbol's length.
    std::uint32_t count = 0;
    for (std::uint8_t& length : std::span(line.lengths, CODE_LENGTH_SYMBOLS))
        length = 0;
    while (!at_end(at)) {
        std::uint32_t symbol = 0;
        std::uint32_t length = 0;
        skip_spaces(at);
        if (!take_decimal(at, symbol) || !take(at, ":") || !take_decimal(at, length))
            return "a length is not symbol:length";
        // The count is tested first so that CODE_LENGTH_ORDER is never indexed past its end when a
        // line gives one length too many. Entries must follow that order from its start, so count
        // is how many the line gives.
        if (count == CODE_LENGTH_SYMBOLS || symbol != CODE_LENGTH_ORDER[count])
            return "the code-length lengths are not in the order they are stored";
        if (length > MAX_CODE_LENGTH_CODE_LENGTH) return "a code-length code length above 7";
        // Stored by symbol, not by place: an entry "0:3" goes to lengths[0] wherever it stands in
        // the order.
        line.lengths[symbol] = static_cast<std::uint8_t>(length);
        ++count;
    }
    line.count = count;
    return nullptr;
}

// "literal V 'c'": the character, where given, must be V's.
const char* read_literal(Cursor& at, ListingLine& line) {
    skip_spaces(at);
    if (!take_decimal(at, line.byte)) return BAD_NUMBER;
    if (line.byte > 255) return "a literal above 255";
    skip_spaces(at);
    // The quoted character is only checked when three characters form 'c'. It is compared as an
    // unsigned char, so "literal 65 'A'" passes and "literal 66 'A'" is refused; without the
    // quotes the text goes on to the tail.
    if (at.rest.size() >= 3 && at.rest[0] == '\'' && at.rest[2] == '\'') {
        if (static_cast<unsigned char>(at.rest[1]) != line.byte)
            return "the literal's character is not its value";
        at.rest.remove_prefix(3);
    }
    return item_tail_ends(at) ? nullptr : EXTRA_TEXT;
}

// "@P 16 bits=1110 +01 = 4 times length 5 (...)": the symbol, and the run after "=".
const char* read_code_length_symbol(Cursor& at, ListingLine& line) {
    // The symbol must be below CODE_LENGTH_SYMBOLS. Everything between it and " = ", such as its
    // bits= field, is passed over unread.
    if (!take_decimal(at, line.symbol) || line.symbol >= CODE_LENGTH_SYMBOLS) return BAD_NUMBER;
    const std::size_t equals = at.rest.find(" = ");
    if (equals == std::string_view::npos) return "a code-length symbol without its meaning";
    at.rest.remove_prefix(equals + 3);
    // A plain length gives one length. For 16, 17 and 18 the run is the number right after " = ",
    // so "= 4 times length 5" gives 4; its range is judged later, when the given symbols are
    // matched to the lengths.
    line.run = 1;
    if (line.symbol >= deflate::REPEAT_PREVIOUS && !take_decimal(at, line.run)) return BAD_NUMBER;
    return nullptr;
}

// "@P padding 5 bits=00000", "@P trailing 5 bits=00000": the bits as the number they make.
const char* read_bits_field(Cursor& at, ListingLine& line) {
    skip_spaces(at);
    // Padding and trailing bits only fill out a byte, so more than 7 is refused.
    if (!take_decimal(at, line.bit_count) || line.bit_count > 7) return "a bit count above 7";
    skip_spaces(at);
    if (!take_name(at, deflate::BITS_FIELD)) return "bits= is missing";
    const std::string_view bits = take_word(at);
    // The digits are read first to last as the most significant to the least: "bits=101" with a
    // count of 3 gives 5. A count of 0 takes an empty word.
    if (bits.size() != line.bit_count) return "bits= does not hold the count of bits";
    line.bits = 0;
    for (const char bit : bits) {
        if (bit != '0' && bit != '1') return "bits= holds a digit that is not 0 or 1";
        line.bits = line.bits << 1 | static_cast<unsigned>(bit - '0');
    }
    return at_end(at) ? nullptr : EXTRA_TEXT;
}

// -1 marks a character that is not a hexadecimal digit; upper and lower case both count.
int hex_digit(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* read_data(Cursor& at, ListingLine& line) {
    skip_spaces(at);
    const std::string_view hex = take_word(at);
    // The length is tested before any byte is written, which keeps the writes inside line.bytes.
    // An empty word passes and gives count 0.
    if (hex.size() % 2 != 0 || hex.size() / 2 > MOST_DATA_BYTES)
        return "data is not whole bytes in hexadecimal";
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]);
        const int low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) return "data is not whole bytes in hexadecimal";
        // The first digit of each pair is the high half: "A5" gives 0xA5.
        line.bytes[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
    }
    line.count = static_cast<std::uint32_t>(hex.size() / 2);
    return at_end(at) ? nullptr : EXTRA_TEXT;
}

// A line of the explained form: two spaces, then a position and a field, or a word.
const char* read_explained_line(Cursor at, ListingLine& line) {
    // read_listing_line has already taken the two leading spaces; any more are passed over here.
    skip_spaces(at);
    // The form is exact, with single spaces: "length 258 = symbol 284".
    if (take_word_of(at, deflate::LENGTH_LINE)) {
        line.kind = LineKind::length_symbol;
        if (!take_decimal(at, line.length) || !take(at, " = ") ||
            !take(at, deflate::SYMBOL_FIELD) || !take(at, " ") || !take_decimal(at, line.symbol))
            return "a length line is not \"length L = symbol S\"";
        return nullptr;
    }
    // These lines are derived from the values; they give nothing, and line.kind stays skipped.
    for (const std::string_view derived :
         {deflate::CODE_LINE, deflate::CHAR_LINE, deflate::DISTANCE_LINE, deflate::COST_LINE})
        if (starts_with(at, derived, ' ')) return nullptr;
    if (!starts(at, "@")) return NOT_A_LINE;
    skip_position(at);
    // After the position, a digit marks a code-length symbol line; any other line names itself
    // with a word.
    if (!at.rest.empty() && is_digit(at.rest.front())) {
        line.kind = LineKind::code_length_symbol;
        return read_code_length_symbol(at, line);
    }
    const std::string_view word = take_word(at);
    if (word == deflate::PADDING_LINE) {
        line.kind = LineKind::padding;
        return read_bits_field(at, line);
    }
    if (word == deflate::TRAILING_LINE) {
        line.kind = LineKind::trailing;
        return read_bits_field(at, line);
    }
    if (word == deflate::DATA_LINE) {
        line.kind = LineKind::data;
        return read_data(at, line);
    }
    // Lines that explain header fields and the code-length table are derived too and are skipped.
    for (const std::string_view derived :
         {deflate::BFINAL_WORD, deflate::BTYPE_WORD, deflate::HLIT_WORD, deflate::HDIST_WORD,
          deflate::HCLEN_WORD, deflate::LEN_WORD, deflate::NLEN_WORD, deflate::CODE_LENGTH_TABLE})
        if (word == derived) return nullptr;
    return NOT_A_LINE;
}

}  // namespace

// The kind is reset first, so every early return of null leaves a skipped line. The other fields
// keep what an earlier line left in them. A trailing '\r' is dropped so that lines ending in CR LF
// read the same.
const char* read_listing_line(std::string_view text, ListingLine& line) {
    line.kind = LineKind::skipped;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    Cursor at{text};
    // A blank line, or one of spaces only, is skipped.
    if (at_end(at)) return nullptr;
    // Two leading spaces mark the explained form; every other line is read as the plain form.
    if (take(at, "  ")) return read_explained_line(at, line);
    for (const std::string_view container : {"gzip ", "rfc1950 ", "zip ", "png "})
        if (starts(at, container)) return nullptr;
    // A line that starts with the type field's name and '=' is the statistics line and is skipped.
    if (starts_with(at, deflate::TYPE_FIELD, '=')) return nullptr;  // the statistics line

    // The block number comes first, before the position, then final= and type= in that order;
    // their ranges are judged by the assembler.
    if (take_word_of(at, deflate::BLOCK_LINE)) {
        line.kind = LineKind::block;
        if (!take_decimal(at, line.number)) return BAD_NUMBER;
        skip_position(at);
        if (!take_field(at, deflate::FINAL_FIELD, line.final) ||
            !take_field(at, deflate::TYPE_FIELD, line.type))
            return "a block line is not \"block N @P final=F type=T\"";
        return at_end(at) ? nullptr : EXTRA_TEXT;
    }
    if (take_word_of(at, deflate::STORED_LINE)) {
        line.kind = LineKind::stored;
        skip_position(at);
        if (!take_field(at, deflate::LEN_FIELD, line.len) ||
            !take_field(at, deflate::NLEN_FIELD, line.nlen))
            return "a stored line is not \"stored @P len=L nlen=M\"";
        return item_tail_ends(at) ? nullptr : EXTRA_TEXT;
    }
    if (take_word_of(at, deflate::HEADER_LINE)) {
        line.kind = LineKind::header;
        skip_position(at);
        if (!take_field(at, deflate::HLIT_FIELD, line.hlit) ||
            !take_field(at, deflate::HDIST_FIELD, line.hdist) ||
            !take_field(at, deflate::HCLEN_FIELD, line.hclen))
            return "a header line is not \"header @P hlit=A hdist=B hclen=C\"";
        return at_end(at) ? nullptr : EXTRA_TEXT;
    }
    // The table's name comes before the position; the code-length table is read in stored order,
    // while the other two tables are read as runs over their symbols.
    if (take_word_of(at, deflate::LENGTHS_LINE)) {
        const std::string_view table = take_word(at);
        skip_position(at);
        if (table == deflate::CODE_LENGTH_TABLE) {
            line.kind = LineKind::code_length_lengths;
            return read_code_length_lengths(at, line);
        }
        if (table != deflate::LITLEN_TABLE && table != deflate::DISTANCE_TABLE) return NOT_A_LINE;
        line.kind =
            table == deflate::LITLEN_TABLE ? LineKind::litlen_lengths : LineKind::distance_lengths;
        return read_length_runs(at, line, MAX_CODE_LENGTH);
    }
    // The fault text is a view into the caller's text and stays valid only as long as that text
    // does.
    if (take_word_of(at, deflate::FAULT_LINE)) {
        line.kind = LineKind::fault;
        skip_position(at);
        line.text = at.rest;
        return nullptr;
    }
    // Items; their position may be left out in a line written by hand.
    skip_position(at);
    const std::string_view word = take_word(at);
    if (word == deflate::LITERAL_LINE) {
        line.kind = LineKind::literal;
        return read_literal(at, line);
    }
    if (word == deflate::MATCH_LINE) {
        line.kind = LineKind::match;
        skip_spaces(at);
        // Exactly one space stands between length and distance; their ranges are judged by the
        // assembler.
        if (!take_decimal(at, line.length) || !take(at, " ") || !take_decimal(at, line.distance))
            return BAD_NUMBER;
        return item_tail_ends(at) ? nullptr : EXTRA_TEXT;
    }
    if (word == deflate::END_LINE) {
        line.kind = LineKind::end;
        return item_tail_ends(at) ? nullptr : EXTRA_TEXT;
    }
    return NOT_A_LINE;
}

}  // namespace assemble
