// Reading a dynamic block's code description: the counts, the code-length code, and the
// run-length packed code lengths of the literal/length and distance codes.
#include "inflate/dynamic_header.h"

#include "deflate/alphabet.h"
#include "deflate/code_rules.h"
#include "inflate/bit_reader.h"
#include "inflate/decoder_state.h"
#include "inflate/huffman_table.h"

namespace inflate {

namespace {

using deflate::CODE_LENGTH_ORDER;
using deflate::CODE_LENGTH_SYMBOLS;
using deflate::DISTANCE_SYMBOLS;
using deflate::LITLEN_SYMBOLS;
constexpr std::int32_t REPEAT_PREVIOUS = deflate::REPEAT_PREVIOUS;

// The code space that the lengths of a code fill, from the balance that build_huffman_table
// left over; all of it for a code with no lengths.
std::uint32_t filled_space(std::int32_t balance) {
    return deflate::FULL_CODE_SPACE - static_cast<std::uint32_t>(balance);
}

// Whether the literal/length or distance code of n lengths in table, built with balance left
// over, is taken.
bool acceptable_code(std::int32_t balance, const HuffmanTable& table, unsigned n) {
    return deflate::lengths_acceptable(filled_space(balance), n - table.count[0]);
}

// A lengths record points at the header's array, which lives on in this frame only while
// the worker is suspended: the driver takes the record at once.
void list_lengths(DecoderState& state, RecordKind kind, std::uint64_t position,
                  const std::uint16_t* lengths, unsigned count) {
    ListRecord& record = new_record(state, kind, position);
    write_lengths(record, lengths, count);
    hand_over_output(state);
}

// EXPLAIN: a code-length symbol that gave count lengths of value from index on.
void list_code_length_symbol(DecoderState& state, std::uint64_t position, std::int32_t symbol,
                             CodeBits code, CodeBits extra, unsigned index, unsigned count,
                             std::uint16_t value) {
    ListRecord& record = new_record(state, RecordKind::CODE_LENGTH_SYMBOL, position);
    write_code_length_symbol(record, static_cast<std::uint32_t>(symbol), index, count, value, code,
                             extra);
}

}  // namespace

template <Listing LIST>
std::int32_t read_dynamic_header(DecoderState& state) {
    constexpr bool LISTING = LIST != Listing::NONE;
    state.fixed_tables_built = 0;
    const std::uint64_t header_position = LISTING ? next_bit_position(state) : 0;
    const unsigned nlen = get_bits(state, 5) + deflate::FEWEST_LITLEN_CODES;
    const unsigned ndist = get_bits(state, 5) + deflate::FEWEST_DISTANCE_CODES;
    const unsigned ncode = get_bits(state, 4) + deflate::FEWEST_CODE_LENGTH_CODES;
    if constexpr (LISTING) {
        ListRecord& record = new_record(state, RecordKind::HEADER, header_position);
        write_header(record, nlen, ndist, ncode);
        state.fault_position = header_position;
    }
    if (!deflate::counts_acceptable(nlen, ndist)) return ERR_TOO_MANY_CODES;

    // First the code-length code lengths by symbol, then the decoded sequence of literal/
    // length lengths followed by distance lengths.
    std::uint16_t lengths[LITLEN_SYMBOLS + DISTANCE_SYMBOLS] = {};
    const std::uint64_t code_lengths_position = LISTING ? next_bit_position(state) : 0;
    for (unsigned i = 0; i < ncode; ++i)
        lengths[CODE_LENGTH_ORDER[i]] = static_cast<std::uint16_t>(get_bits(state, 3));
    if constexpr (LISTING) {
        list_lengths(state, RecordKind::CODE_LENGTHS, code_lengths_position, lengths, ncode);
        state.fault_position = code_lengths_position;
    }
    const std::int32_t code_length_balance =
        build_huffman_table(state.litlen_table, lengths, CODE_LENGTH_SYMBOLS);
    if (!deflate::code_length_code_acceptable(filled_space(code_length_balance),
                                              CODE_LENGTH_SYMBOLS - state.litlen_table.count[0]))
        return ERR_CODE_LENGTH_CODE;

    // One sequence: a run may cross from the literal/length into the distance lengths.
    const unsigned total = nlen + ndist;
    const std::uint64_t litlen_position = LISTING ? next_bit_position(state) : 0;
    unsigned index = 0;
    while (index < total) {
        if constexpr (LISTING) state.fault_position = next_bit_position(state);
        CodeBits code;
        const std::int32_t symbol = decode_symbol(state, state.litlen_table, code);
        if (symbol < 0) {
            state.outcome.invalid_symbol = InvalidSymbolSite::CODE_LENGTH_CODE;
            return ERR_INVALID_SYMBOL;
        }
        if (symbol < REPEAT_PREVIOUS) {
            if constexpr (LIST == Listing::EXPLAIN)
                list_code_length_symbol(state, state.fault_position, symbol, code, {0, 0}, index, 1,
                                        static_cast<std::uint16_t>(symbol));
            lengths[index++] = static_cast<std::uint16_t>(symbol);
            continue;
        }
        // 16 repeats the previous length, 17 and 18 give zeros.
        std::uint16_t value = 0;
        if (symbol == REPEAT_PREVIOUS) {
            if (index == 0) return ERR_REPEAT_NO_PREVIOUS;
            value = lengths[index - 1];
        }
        const auto repeat = static_cast<unsigned>(symbol);
        const unsigned extra_count = deflate::repeat_extra_bits(repeat);
        const std::uint32_t extra = get_bits(state, extra_count);
        const unsigned run = deflate::repeat_shortest_run(repeat) + extra;
        if (index + run > total) return ERR_REPEAT_OVERRUN;
        if constexpr (LIST == Listing::EXPLAIN)
            list_code_length_symbol(
                state, state.fault_position, symbol, code,
                {static_cast<std::uint16_t>(extra), static_cast<std::uint8_t>(extra_count)}, index,
                run, value);
        for (const unsigned end = index + run; index < end; ++index)
            lengths[index] = value;
    }
    if constexpr (LISTING) {
        list_lengths(state, RecordKind::LITLEN_LENGTHS, litlen_position, lengths, nlen);
        list_lengths(state, RecordKind::DISTANCE_LENGTHS, litlen_position, lengths + nlen, ndist);
        state.fault_position = litlen_position;
    }

    return build_block_tables(state, lengths, nlen, lengths + nlen, ndist);
}

std::int32_t build_block_tables(DecoderState& state, const std::uint16_t* litlen_lengths,
                                unsigned nlen, const std::uint16_t* distance_lengths,
                                unsigned ndist) {
    const std::int32_t litlen_balance =
        build_huffman_table(state.litlen_table, litlen_lengths, nlen);
    if (!acceptable_code(litlen_balance, state.litlen_table, nlen)) return ERR_LITLEN_LENGTHS;
    // Without a code for it the block could never end; only a strict decoder says so here.
    if (state.strict != 0 && litlen_lengths[deflate::END_OF_BLOCK] == 0) return ERR_NO_END_OF_BLOCK;
    const std::int32_t distance_balance =
        build_huffman_table(state.distance_table, distance_lengths, ndist);
    if (!acceptable_code(distance_balance, state.distance_table, ndist))
        return ERR_DISTANCE_LENGTHS;
    return 0;
}

template std::int32_t read_dynamic_header<Listing::NONE>(DecoderState&);
template std::int32_t read_dynamic_header<Listing::BLOCKS>(DecoderState&);
template std::int32_t read_dynamic_header<Listing::ITEMS>(DecoderState&);
template std::int32_t read_dynamic_header<Listing::EXPLAIN>(DecoderState&);

}  // namespace inflate
