// streamscan --recover: what rawrecover makes of each damaged stream of the scan, its output
// and its map written beside the stream's decoded file in the folder.
#pragma once

#include <cstdio>
#include <span>

#include "recover/recovery_passes.h"
#include "scan/decoded_files.h"
#include "scan/stream_finder.h"

namespace scan {

// The files of the recovery in hand, and the first failure of all of them.
struct DamagedRecovery {
    char recovered_path[PATH_MAX + sizeof LONGEST_SUFFIX];
    char map_path[PATH_MAX + sizeof LONGEST_SUFFIX];
    int read_error;           // of the input, else 0
    int write_error;          // of making, writing or closing failed_path, else 0
    const char* failed_path;  // recovered_path or map_path where write_error is set, else null
};

// Recovers each damaged line's stream from input (positionable: the scan's file), in order,
// into <decoded file>.recovered and <decoded file>.map in folder, as rawrecover --at <at>
// --map does; the recovery's lines go nowhere. Stops at the first failure, which files
// records, its half-written file left where it is for the failure line to name.
void recover_damaged(recover::RecoveryMemory& memory, std::FILE* input, const char* folder,
                     std::span<const StreamLine> damaged, DamagedRecovery& files);

}  // namespace scan
