// The intact pass, the quick way for a stream that is intact, which the container's record
// then certifies.
#include "recover/intact_pass.h"

namespace recover {

// Each statistics record moves end_bit to its position and, while the list has room, keeps the
// block's sizes; past MAX_INTACT_BLOCKS decoding and writing go on, but full keeps the result from
// counting as ended.
PassResult intact_pass(RecoveryMemory& memory, const StreamRequest& request) {
    PassResult result{};
    IntactBlocks& intact = memory.intact;
    RecoveredOutput& out = memory.output;
    intact.count = 0;
    start_decoding(out, false);
    std::uint64_t end_bit = request.first_bit;
    bool full = false;
    // The window keeps nothing behind the bytes in hand: nothing looks back.
    std::uint64_t keep = NONE;
    const auto take = [&](std::span<const std::uint8_t> bytes, bool) {
        for (const ListRecord& record : inflate::take_records(memory.decoding.state)) {
            inflate::visit_record(record, [&](const inflate::StatisticsRecord& statistics) {
                end_bit = statistics.position;
                if (intact.count == MAX_INTACT_BLOCKS) {
                    full = true;
                    return;
                }
                intact.blocks[intact.count++] =
                    deflate::BlockSizes{statistics.type, statistics.header_bytes,
                                        statistics.data_bytes, statistics.decoded_bytes};
            });
        }
        return write_recovered(out, bytes);
    };
    const Decoded decoded =
        decode_from(memory.decoding, memory.window, {request.first_bit, nullptr, false},
                    Listing::BLOCKS, RECORD_CAPACITY, keep, take);
    result.outcome = decoded.driven.outcome;
    result.error = decoded.driven.error;
    // ended needs all three: the driver finished, the list held every block, and the decoder's
    // result was zero.
    result.ended = decoded.driven.outcome == worker::DriveOutcome::finished && !full &&
                   decoded.report.outcome.result == 0;
    result.end_bit = end_bit;
    return result;
}

// Outcome and error are copied before any early return, so a failed read or write reaches the
// caller; the record is judged only for an ended pass, and ended and end_bit are set even when the
// check then fails.
bool certified_intact_pass(RecoveryMemory& memory, const Stream& stream, Recovery& recovery) {
    const PassResult intact = intact_pass(memory, stream.request);
    recovery.result.outcome = intact.outcome;
    recovery.result.error = intact.error;
    if (intact.outcome != worker::DriveOutcome::finished || !intact.ended) return false;
    recovery.check = judge_record(stream, memory.window, memory.output, true, intact.end_bit).check;
    recovery.result.ended = true;
    recovery.result.end_bit = intact.end_bit;
    return recovery.check == Check::ok;
}

// count never passes MAX_INTACT_BLOCKS, so a full list prints only its first blocks.
void print_intact_lines(std::FILE* lines, const IntactBlocks& intact) {
    for (std::size_t i = 0; i < intact.count; ++i)
        deflate::print_statistics_line(lines, intact.blocks[i]);
}

}  // namespace recover
