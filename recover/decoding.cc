// The decoder's static memory.
#include "recover/decoding.h"

namespace recover {

DecodingMemory& decoding_memory() {
    static DecodingMemory memory;
    return memory;
}

}  // namespace recover
