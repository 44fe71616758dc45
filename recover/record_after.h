// The record after a stream, judged: the container's record read through the window where the
// stream's coded bytes end, and checked against what a decoding of the stream gave.
#pragma once

#include <cstdint>
#include <optional>

#include "container/container_head.h"
#include "recover/input_window.h"

namespace recover {

// The record of the container that head describes after the stream whose coded bytes run from
// first_bit to end_byte, judged against the checksum and size of its output and its coded
// size. The window holds on to keep while it reads on. Nothing where the window cannot hold
// the record's bytes (window.error tells a read error) or they hold no record.
std::optional<container::RecordCheck> record_after(InputWindow& window,
                                                   const container::ContainerHead& head,
                                                   std::uint64_t first_bit, std::uint64_t end_byte,
                                                   std::uint64_t keep, std::uint32_t checksum,
                                                   std::uint64_t size);

// Whether the record certifies the stream: its checksum matches, and neither the size nor the
// coded size differs where it records them.
bool certifies(const container::RecordCheck& check);

}  // namespace recover
