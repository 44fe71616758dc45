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
}

void keep_passed_places(const MemoWalk& walk) {
    for (std::size_t i = 0; i < walk.passed_count; ++i) {
        const FaultMemo::Place& passed = walk.passed[i];
        FaultMemo::Place& place = memo_place(*walk.memo, passed.bit);
        if (place.bit != passed.bit || place.scan != passed.scan || place.decoded < passed.decoded)
            place = passed;
    }
}

}  // namespace blockstart
