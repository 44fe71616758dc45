// The parser's driver and the static state it owns.
#include "parse/parse_driver.h"

#include <algorithm>
#include <cstring>

#include "files/program_files.h"
#include "parse/chain_matches.h"
#include "parse/path_search.h"
#include "parse/tree_matches.h"
#include "worker/stream_context.h"

namespace parse {

namespace {

// Nodes one search may visit. Each visit is one comparison; past the depth the older
// nodes leave the tree. On the benchmark's documentation text, 16 codes 0.6 % larger and
// 4,096 no smaller, in either mode.
constexpr std::uint32_t TREE_DEPTH = 48;

constexpr std::size_t OUTPUT_SIZE = worker::BUFFER_SIZE;

ParseState state;
std::uint8_t output_buffer[OUTPUT_SIZE];

struct TokenWriter {
    std::FILE* file;
    std::size_t used;
    int error;
};

void write_tokens(TokenWriter& writer, const Token* const path, const std::uint32_t count) {
    for (std::uint32_t t = 0; t < count && writer.error == 0; ++t) {
        if (writer.used == OUTPUT_SIZE) {
            writer.error = files::write_bytes(writer.file, {output_buffer, writer.used});
            writer.used = 0;
        }
        tokens::store_token(output_buffer + writer.used, path[t]);
        writer.used += sizeof(Token);
    }
}

// Fills the input area as far as it goes; returns 0 or the error number of a failed read.
int fill_input(std::FILE* input) {
    while (!state.input_ended && state.filled < INPUT_SIZE) {
        std::size_t count = 0;
        const std::size_t wanted = INPUT_SIZE - state.filled;
        if (const int error = files::read_block(input, state.input + state.filled, wanted, count);
            error != 0)
            return error;
        state.filled += static_cast<std::uint32_t>(count);
        if (count < wanted) state.input_ended = true;
    }
    return 0;
}

// Finds the matches of the positions from start on, up to the segment's end: SEGMENT bytes,
// the end of the input, LOOKAHEAD bytes before the end of what is read, or the point where
// the match store might overflow. Returns the segment's end.
// The end of the segment that starts at start, before the match store is weighed: SEGMENT
// bytes, the end of the input, or LOOKAHEAD bytes before the end of what is read.
std::uint32_t segment_end(const std::uint32_t start) {
    const std::uint32_t readable = state.input_ended ? state.filled : state.filled - LOOKAHEAD;
    return std::min(readable, start + SEGMENT);
}

std::uint32_t find_segment_matches(const std::uint32_t start) {
    const std::uint32_t end = segment_end(start);
    std::uint32_t stored = 0;
    std::uint32_t position = start;
    // The end and distance of the last match as good as taken.
    std::uint32_t taken_end = start;
    std::uint16_t taken_distance = 0;
    for (; position < end && stored + MOST_MATCHES_PER_POSITION <= MATCH_STORE; ++position) {
        state.match_begin[position - start] = stored;
        const std::uint32_t after = state.filled - position;
        if (after < MIN_MATCH) continue;
        Match* const out = state.matches + stored;
        const std::uint32_t found =
            insert_and_find(state, position, std::min(after, MAX_MATCH), out);
        if (position + MIN_MATCH <= taken_end) {
            out[0] = Match{static_cast<std::uint16_t>((taken_end - position) | WHOLE_ONLY),
                           taken_distance};
            stored += 1;
            continue;
        }
        if (position >= taken_end && found > 0 && out[found - 1].length >= TAKEN_LENGTH) {
            taken_end = position + out[found - 1].length;
            taken_distance = out[found - 1].distance;
        }
        stored += found;
    }
    state.match_begin[position - start] = stored;
    return position;
}

// Runs the passes over the segment and returns the tokens of the cheapest in state.kept.
// The first segment's cost passes start from the lazy pass's counts; a later segment's
// start from the costs the segment before it ended with, which have had more passes to
// settle (0.4 % smaller on the benchmark's documentation text).
std::uint32_t parse_segment(const Segment segment, const bool first, ParseResult& result) {
    std::uint32_t kept = lazy_path(state, segment, state.kept);
    std::uint64_t kept_bits =
        path_bits(state.kept, kept, first ? &state.costs : nullptr, state.length_scratch);
    result.pass_bits[0] += kept_bits;
    for (unsigned pass = 1; pass < result.passes; ++pass) {
        const std::uint32_t count = cheapest_path(state, segment, state.path);
        const std::uint64_t bits = path_bits(state.path, count, &state.costs, state.length_scratch);
        result.pass_bits[pass] += bits;
        if (bits < kept_bits) {
            kept_bits = bits;
            kept = count;
            std::copy_n(state.path, count, state.kept);
        }
    }
    result.kept_bits += kept_bits;
    return kept;
}

}  // namespace

ParseResult parse_file(std::FILE* input, std::FILE* output, const ParseMode mode) {
    state.tree_depth = TREE_DEPTH;
    state.filled = 0;
    state.base = 0;
    state.input_ended = false;
    clear_tree(state);

    ParseResult result{};
    result.outcome = ParseOutcome::finished;
    result.passes = mode == ParseMode::lazy ? 1 : MOST_PASSES;
    TokenWriter writer{output, 0, 0};
    std::uint32_t start = 0;
    for (;;) {
        if (const int error = fill_input(input); error != 0) {
            result.outcome = ParseOutcome::read_failed;
            result.error = error;
            break;
        }
        if (start == state.filled) break;
        std::uint32_t end = 0;
        std::uint32_t count = 0;
        if (mode == ParseMode::lazy) {
            end = segment_end(start);
            count = chained_lazy_path(state, start, end, state.kept);
            const std::uint64_t bits = path_bits(state.kept, count, nullptr, state.length_scratch);
            result.pass_bits[0] += bits;
            result.kept_bits += bits;
        } else {
            end = find_segment_matches(start);
            count =
                parse_segment({state.input + start, end - start}, result.input_size == 0, result);
        }
        write_tokens(writer, state.kept, count);
        if (writer.error != 0) break;
        result.input_size += end - start;
        result.token_count += count;

        // Keep the window's worth of history before the next segment.
        const std::uint32_t dropped = end > WINDOW ? end - WINDOW : 0;
        std::memmove(state.input, state.input + dropped, state.filled - dropped);
        state.filled -= dropped;
        state.base += dropped;
        shift_tree(state, dropped);
        start = end - dropped;
    }
    if (writer.error == 0 && writer.used > 0)
        writer.error = files::write_bytes(output, {output_buffer, writer.used});
    if (writer.error != 0) {
        result.outcome = ParseOutcome::write_failed;
        result.error = writer.error;
    }
    return result;
}

}  // namespace parse
