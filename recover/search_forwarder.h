// Temporary, until the nearby and the weighed search take the caller's DecodingMemory and their
// own memory record: the decoding memory they still reach for, and the evidence they read. It
// goes once their entry points take the memory from recover_input.
#pragma once

#include "recover/decoding.h"
#include "recover/evidence.h"

namespace recover {

DecodingMemory& decoding_memory();
inline inflate::DecoderState& decoder_state() { return decoding_memory().state; }

}  // namespace recover
