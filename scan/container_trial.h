// The steps that the rules of every container kind share: the look before a trial, whether
// the trial's first block decoded, the entry's name on the line, and the record judged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "blockstart/block_start_check.h"
#include "container/container_head.h"
#include "scan/stream_finder.h"
#include "scan/trial_decoder.h"

namespace scan {

struct Workspace;

// Whether the look at the first blocks lets a stream start at offset, or the window does not
// hold offset. Most candidates fail there, and the look costs far less than a trial.
bool may_start_at(Workspace& workspace, std::uint64_t offset, blockstart::CheckedBlocks checked);

// Whether the trial decoded its first block, whatever followed: enough for a gzip or zip
// line.
bool first_block_decoded(const TrialDecode& trial);

// Copies the name that lies length bytes long at offset in header into found, cut at
// NAME_LIMIT.
void set_name(FoundStream& found, const std::uint8_t* header, std::size_t offset,
              std::size_t length);

// Judges the stream of trial against record and keeps both in why. True when every field
// recorded matches.
bool judge_stream(LineReasons& why, const container::ContainerRecord& record,
                  const TrialDecode& trial);

// The Adler-32 that an RFC 1950 trailer records, read from source on; nothing where the input
// ends first. Moves source on past the bytes read.
std::optional<std::uint32_t> read_adler32_trailer(ScanInput& input, StreamSource& source);

}  // namespace scan
