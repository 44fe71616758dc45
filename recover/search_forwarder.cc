// Temporary: the searches' own decoding memory, apart from the recovery's record (see the
// header). A decoding starts its decoder afresh, so the two need not be one.
#include "recover/search_forwarder.h"

namespace recover {

DecodingMemory& decoding_memory() {
    static DecodingMemory memory;
    return memory;
}

}  // namespace recover
