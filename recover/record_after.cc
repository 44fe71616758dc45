// The record read at the stream's end through the window, and the verdict that certifies.
#include "recover/record_after.h"

#include <span>

#include "container/container_formats.h"

namespace recover {

std::optional<container::RecordCheck> record_after(InputWindow& window,
                                                   const container::ContainerHead& head,
                                                   std::uint64_t first_bit, std::uint64_t end_byte,
                                                   std::uint64_t keep, std::uint32_t checksum,
                                                   std::uint64_t size) {
    // The largest record is a zip data descriptor with zip64 sizes.
    if (!extend_window(window, keep, end_byte + container::ZIP_DESCRIPTOR_MAX_SIZE) ||
        end_byte < window.start || end_byte > window_end(window))
        return std::nullopt;
    const std::span<const std::uint8_t> after(window.bytes + (end_byte - window.start),
                                              window.bytes + window.size);
    return container::check_container_record(head, after,
                                             {checksum, size, end_byte - first_bit / 8});
}

bool certifies(const container::RecordCheck& check) {
    return check.verdict.checksum == container::Verdict::matches &&
           check.verdict.size != container::Verdict::differs &&
           check.verdict.coded_size != container::Verdict::differs;
}

}  // namespace recover
