// The memory of one scanning thread, in one record that the thread's caller owns and passes
// down: two scans, each with a workspace of its own, can run on one thread.
#pragma once

#include "blockstart/block_start_check.h"
#include "scan/container_rules.h"
#include "scan/decoded_files.h"
#include "scan/raw_rules.h"
#include "scan/scan_input.h"
#include "scan/trial_decoder.h"

namespace scan {

// About 1.4 MiB: allocate it, one for each thread that scans, and start its input before the
// first scan. What a call leaves in it is valid only as long as the function that gives it
// says (last_trial_first_bytes: until the next trial); the look's scratch and memo carry
// nothing from one scan to another that changes an answer.
struct Workspace {
    ScanInput input;                   // the file and the window moved through it
    TrialMemory trial;                 // the trial decoder's state and buffers
    blockstart::LookScratch look;      // the look at block starts
    blockstart::FaultMemo fault_memo;  // where the raw looks of this scan passed, then failed
    DecodedFiles files;                // the candidate's decoded file, and the first failure
    RawMemory raw;                     // a raw stream's first bytes, coded and decoded
    ZipDirectoryPlace zip_directory;   // the last central directory walked
};

}  // namespace scan
