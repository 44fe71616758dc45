// Each damaged stream through the recovery library in turn, on the calling thread: its
// memory, every buffer of it, is one record (recover::RecoveryMemory) that the program keeps
// static and passes down.
#include "scan/damaged_recovery.h"

#include <cerrno>

#include "files/program_files.h"

namespace scan {

namespace {

// rawrecover's default fill byte, '?', so that the output equals what it writes.
constexpr std::uint8_t RECOVERY_FILL = 0x3F;

// Records a failed write of path; false when one was.
bool kept_write(DamagedRecovery& files, int error, const char* path) {
    if (error == 0 || files.write_error != 0) return error == 0;
    files.write_error = error;
    files.failed_path = path;
    return false;
}

// Recovers line's stream into files' paths. False after a failure.
bool recover_line(recover::RecoveryMemory& memory, std::FILE* input, const StreamLine& line,
                  DamagedRecovery& files) {
    std::FILE* const output = files::open_output_file(files.recovered_path);
    if (output == nullptr) return kept_write(files, errno, files.recovered_path);
    std::FILE* const map = files::open_output_file(files.map_path);
    if (map == nullptr) {
        const int error = errno;
        std::fclose(output);
        return kept_write(files, error, files.map_path);
    }
    recover::RecoveredOutput& out = memory.output;
    recover::start_output(out, output, map, RECOVERY_FILL);
    // An entry whose local header is lost is read as the raw stream where its data begin.
    const bool raw = line.kind == StreamKind::raw || has_reason(line.why, Reason::local_header);
    const recover::PassResult result =
        recover::recover_input(memory, nullptr,
                               {input, raw ? line.offset : line.container, raw, true})
            .result;
    recover::finish_map(out);
    const bool written = result.outcome != worker::DriveOutcome::write_failed;
    if (result.outcome == worker::DriveOutcome::read_failed) files.read_error = result.error;
    // Both closed whatever failed; the first failure is the one told.
    const int output_error = files::close_output_file(output);
    const int map_error = out.map_error != 0 ? out.map_error : files::close_output_file(map);
    if (out.map_error != 0) std::fclose(map);
    return kept_write(files, written ? output_error : result.error, files.recovered_path) &&
           kept_write(files, map_error, files.map_path) && files.read_error == 0;
}

}  // namespace

void recover_damaged(recover::RecoveryMemory& memory, std::FILE* input, const char* folder,
                     std::span<const StreamLine> damaged, DamagedRecovery& files) {
    files.read_error = 0;
    files.write_error = 0;
    files.failed_path = nullptr;
    for (const StreamLine& line : damaged) {
        decoded_file_path(files.recovered_path, folder, line, RECOVERED_SUFFIX);
        decoded_file_path(files.map_path, folder, line, MAP_SUFFIX);
        if (!recover_line(memory, input, line, files)) return;
    }
}

}  // namespace scan
