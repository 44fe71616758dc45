// The memo of where the raw looks' walks through fixed-code blocks went: started for each
// scan, and given the places of each walk that failed.
#include "blockstart/fixed_walk.h"

namespace blockstart {

void start_fault_memo(FaultMemo& memo) {
    memo.scan += 1;
    // After 2^32 scans, places of the first would pass for this one's.
    if (memo.scan == 0) {
        memo.places.fill({});
        memo.scan = 1;
    }
    memo.pending_count = 0;
    memo.pending_offset = ~std::uint64_t{0};
}

void thin_passed_places(MemoWalk& walk) {
    for (std::size_t i = 0; 2 * i < walk.passed_count; ++i)
        walk.passed[i] = walk.passed[2 * i];
    walk.passed_count = (walk.passed_count + 1) / 2;
    walk.keep_mask = 2 * walk.keep_mask + 1;
}

void keep_passed_places(FaultMemo& memo, std::span<const FaultMemo::Place> passed_places) {
    for (const FaultMemo::Place& passed : passed_places) {
        FaultMemo::Place& place = memo_place(memo, passed.bit);
        if (place.bit != passed.bit || place.scan != passed.scan || place.decoded < passed.decoded)
            place = passed;
    }
}

}  // namespace blockstart
