// What a listing decoder tells its driver, part by part, as it reads a stream: plain records
// that the driver turns into lines. A decoder that lists nothing never writes one.
#pragma once

#include <cstdint>
#include <type_traits>

namespace inflate {

// How much a decoder tells. The decoder is compiled once per level, so that a decoder that
// lists nothing carries no listing code in its loops.
enum class Listing : std::uint8_t {
    NONE,    // rawinflate, the scanner
    BLOCKS,  // block headers, code descriptions, stored blocks, statistics
    ITEMS,   // all of BLOCKS, and every literal, match and end-of-block code
    // All of ITEMS, and what only a reader who follows every bit needs: each code-length
    // symbol of a dynamic header, and the bits after the final block. Other readers of ITEMS
    // see the records they always saw.
    EXPLAIN,
};

enum class RecordKind : std::uint8_t {
    BLOCK,             // value: block number, final bit, type
    STORED,            // value: LEN, NLEN, padding bits before LEN: their count and value
    HEADER,            // value: literal/length, distance and code-length code counts
    CODE_LENGTHS,      // lengths by symbol of the code-length code; value[0]: how many stored
    LITLEN_LENGTHS,    // lengths of the literal/length code; value[0]: their count
    DISTANCE_LENGTHS,  // lengths of the distance code; value[0]: their count (no position)
    LITERAL,           // value[0]: the byte; code[0]
    MATCH,             // value: length, distance, length symbol, distance symbol; code[0..1]
    END_OF_BLOCK,      // code[0]
    STATISTICS,        // value: the block's statistics line: type, h.size, c.size, d.size
    // EXPLAIN only. A code-length symbol as read: value: the symbol, the index of the first
    // length it gives (literal/length and distance lengths as one sequence), how many it
    // gives, their length; code[0] its code, code[1] its extra bits (as a number) and count.
    CODE_LENGTH_SYMBOL,
    // EXPLAIN only, after the final block: value: the count of bits left in the stream's
    // last byte, and their value.
    STREAM_END,
};

// A code as it was read: its bits, first bit most significant, and how many there are.
struct CodeBits {
    std::uint16_t bits;
    std::uint8_t length;
};

struct ListRecord {
    // The record's first bit, counted from the stream's first byte: 8 * byte + bit, bit 0
    // the byte's least significant.
    std::uint64_t position;
    // The three lengths records point at the decoder's own array, which stays as it is until
    // the driver resumes the worker: a decoder yields at once after making one.
    const std::uint16_t* lengths;
    std::uint32_t value[4];
    CodeBits code[2];  // literal/length (or end-of-block) code, distance code
    RecordKind kind;
    // MATCH: the distance reaches before the start of the output; STORED: NLEN is not the
    // complement of LEN. Both are read through, as rawinflate does.
    std::uint8_t fault_read_through;
};

// What each kind of record holds, by name. A record's values are read and written only
// through these views (as_ and write_ below, side by side), so that the order of value[] is
// known in one place.
struct BlockRecord {
    std::uint64_t position;
    std::uint32_t number;  // counted from 1 in this decoding
    bool final;
    std::uint32_t type;
};
struct StoredRecord {
    std::uint64_t position;
    std::uint32_t len;
    std::uint32_t nlen;
    std::uint32_t padding_count;  // the bits skipped before LEN
    std::uint32_t padding;        // and their value
    bool nlen_read_through;       // NLEN is no complement
};
struct HeaderRecord {
    std::uint64_t position;
    std::uint32_t litlen_count;
    std::uint32_t distance_count;
    std::uint32_t code_length_count;
};
// CODE_LENGTHS, LITLEN_LENGTHS and DISTANCE_LENGTHS.
struct LengthsRecord {
    std::uint64_t position;
    RecordKind kind;
    const std::uint16_t* lengths;
    std::uint32_t count;
};
struct LiteralRecord {
    std::uint64_t position;
    std::uint8_t byte;
    CodeBits code;
};
struct MatchRecord {
    std::uint64_t position;
    std::uint32_t length;
    std::uint32_t distance;
    std::uint32_t length_symbol;
    std::uint32_t distance_symbol;
    CodeBits length_code;
    CodeBits distance_code;
    bool distance_read_through;  // reaches before the start of the output
};
struct EndOfBlockRecord {
    std::uint64_t position;
    CodeBits code;
};
struct StatisticsRecord {
    std::uint64_t position;
    std::uint32_t type;
    std::uint32_t header_bytes;
    std::uint32_t data_bytes;
    std::uint32_t decoded_bytes;
};
struct CodeLengthSymbolRecord {
    std::uint64_t position;
    std::uint32_t symbol;
    std::uint32_t first;  // index of the first length it gives
    std::uint32_t count;  // how many
    std::uint32_t length;
    CodeBits code;
    CodeBits extra;  // the extra bits as a number, and their count
};
struct StreamEndRecord {
    std::uint64_t position;
    std::uint32_t bit_count;  // bits left in the stream's last byte
    std::uint32_t bits;       // and their value
};

inline BlockRecord as_block(const ListRecord& r) {
    return {r.position, r.value[0], r.value[1] != 0, r.value[2]};
}
inline void write_block(ListRecord& r, std::uint32_t number, bool final, std::uint32_t type) {
    r.value[0] = number;
    r.value[1] = final ? 1 : 0;
    r.value[2] = type;
}

inline StoredRecord as_stored(const ListRecord& r) {
    return {r.position, r.value[0], r.value[1], r.value[2], r.value[3], r.fault_read_through != 0};
}
inline void write_stored(ListRecord& r, std::uint32_t len, std::uint32_t nlen,
                         std::uint32_t padding_count, std::uint32_t padding,
                         bool nlen_read_through) {
    r.value[0] = len;
    r.value[1] = nlen;
    r.value[2] = padding_count;
    r.value[3] = padding;
    r.fault_read_through = nlen_read_through ? 1 : 0;
}

inline HeaderRecord as_header(const ListRecord& r) {
    return {r.position, r.value[0], r.value[1], r.value[2]};
}
inline void write_header(ListRecord& r, std::uint32_t litlen_count, std::uint32_t distance_count,
                         std::uint32_t code_length_count) {
    r.value[0] = litlen_count;
    r.value[1] = distance_count;
    r.value[2] = code_length_count;
}

inline LengthsRecord as_lengths(const ListRecord& r) {
    return {r.position, r.kind, r.lengths, r.value[0]};
}
inline void write_lengths(ListRecord& r, const std::uint16_t* lengths, std::uint32_t count) {
    r.lengths = lengths;
    r.value[0] = count;
}

inline LiteralRecord as_literal(const ListRecord& r) {
    return {r.position, static_cast<std::uint8_t>(r.value[0]), r.code[0]};
}
inline void write_literal(ListRecord& r, std::uint8_t byte) { r.value[0] = byte; }

inline MatchRecord as_match(const ListRecord& r) {
    return {r.position, r.value[0], r.value[1], r.value[2],
            r.value[3], r.code[0],  r.code[1],  r.fault_read_through != 0};
}
inline void write_match(ListRecord& r, std::uint32_t length, std::uint32_t distance,
                        std::uint32_t length_symbol, std::uint32_t distance_symbol,
                        CodeBits distance_code, bool read_through) {
    r.value[0] = length;
    r.value[1] = distance;
    r.value[2] = length_symbol;
    r.value[3] = distance_symbol;
    r.code[1] = distance_code;
    r.fault_read_through = read_through ? 1 : 0;
}

inline EndOfBlockRecord as_end_of_block(const ListRecord& r) { return {r.position, r.code[0]}; }

inline StatisticsRecord as_statistics(const ListRecord& r) {
    return {r.position, r.value[0], r.value[1], r.value[2], r.value[3]};
}
inline void write_statistics(ListRecord& r, std::uint32_t type, std::uint32_t header_bytes,
                             std::uint32_t data_bytes, std::uint32_t decoded_bytes) {
    r.value[0] = type;
    r.value[1] = header_bytes;
    r.value[2] = data_bytes;
    r.value[3] = decoded_bytes;
}

inline CodeLengthSymbolRecord as_code_length_symbol(const ListRecord& r) {
    return {r.position, r.value[0], r.value[1], r.value[2], r.value[3], r.code[0], r.code[1]};
}
inline void write_code_length_symbol(ListRecord& r, std::uint32_t symbol, std::uint32_t first,
                                     std::uint32_t count, std::uint32_t length, CodeBits code,
                                     CodeBits extra) {
    r.value[0] = symbol;
    r.value[1] = first;
    r.value[2] = count;
    r.value[3] = length;
    r.code[0] = code;
    r.code[1] = extra;
}

inline StreamEndRecord as_stream_end(const ListRecord& r) {
    return {r.position, r.value[0], r.value[1]};
}
inline void write_stream_end(ListRecord& r, std::uint32_t bit_count, std::uint32_t bits) {
    r.value[0] = bit_count;
    r.value[1] = bits;
}

// Calls f with the record's view, whatever its kind.
template <typename F>
decltype(auto) with_view(const ListRecord& r, F&& f) {
    switch (r.kind) {
    case RecordKind::BLOCK:
        return f(as_block(r));
    case RecordKind::STORED:
        return f(as_stored(r));
    case RecordKind::HEADER:
        return f(as_header(r));
    case RecordKind::CODE_LENGTHS:
    case RecordKind::LITLEN_LENGTHS:
    case RecordKind::DISTANCE_LENGTHS:
        return f(as_lengths(r));
    case RecordKind::LITERAL:
        return f(as_literal(r));
    case RecordKind::MATCH:
        return f(as_match(r));
    case RecordKind::END_OF_BLOCK:
        return f(as_end_of_block(r));
    case RecordKind::STATISTICS:
        return f(as_statistics(r));
    case RecordKind::CODE_LENGTH_SYMBOL:
        return f(as_code_length_symbol(r));
    case RecordKind::STREAM_END:
        break;
    }
    return f(as_stream_end(r));
}

// An overload set of lambdas, one per view a visitor takes:
//   visit_record(record, Overloaded{[&](const MatchRecord& m) {...},
//                                   [&](const BlockRecord& b) {...}});
template <typename... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <typename... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// Calls visitor with the record's view where it takes that view; records of the kinds it does
// not take pass by.
template <typename Visitor>
void visit_record(const ListRecord& r, Visitor&& visitor) {
    with_view(r, [&](const auto& view) {
        if constexpr (std::is_invocable_v<Visitor&, decltype(view)>) visitor(view);
    });
}

// The same, returning what the visitor returned, or fallback for a kind it does not take.
template <typename Result, typename Visitor>
Result visit_record(const ListRecord& r, Visitor&& visitor, Result fallback) {
    return with_view(r, [&](const auto& view) -> Result {
        if constexpr (std::is_invocable_v<Visitor&, decltype(view)>)
            return visitor(view);
        else
            return fallback;
    });
}

}  // namespace inflate
