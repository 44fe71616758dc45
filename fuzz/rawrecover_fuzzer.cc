// Fuzz harness for rawrecover: arbitrary bytes through the real driver, the decoder and the
// search for pick-up points. Whatever the input, the output holds exactly the bytes the
// counts give, the map's runs add up to the unknown and suspect counts, and a stream that
// rawinflate decodes without a fault comes out as rawinflate's output, all known.
#include <cinttypes>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "inflate/decoder_driver.h"
#include "recover/recovery_driver.h"

using namespace fuzz_files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    std::FILE* input = open_memory_input(stream);
    MemoryOutput output = open_memory_output(), map = open_memory_output();
    static recover::InputWindow window;
    static recover::RecoveredOutput out;
    recover::start_window(window, input);
    recover::start_output(out, output.stream, map.stream, '?');
    const recover::RecoveryResult result = recover::recover_stream(window, out, nullptr);
    recover::finish_map(out);
    std::fclose(input);
    const std::vector<std::uint8_t> recovered = close_memory_output(output),
                                    runs = close_memory_output(map);
    require(result.outcome == worker::DriveOutcome::finished,
            "a memory file failed to read or write");
    require(recovered.size() == out.written, "the output is not the size the counts give");
    require(out.unknown + out.suspect <= out.written, "more unknown and suspect bytes than bytes");

    std::uint64_t unknown = 0, suspect = 0, last_end = 0;
    const std::string text(runs.begin(), runs.end());
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        char kind[8];
        std::uint64_t offset = 0, count = 0;
        require(std::sscanf(text.c_str() + at, "%7s %" SCNu64 " %" SCNu64, kind, &offset, &count) ==
                        3 &&
                    offset >= last_end && offset + count <= out.written && count != 0,
                "a map line out of order or out of the output");
        last_end = offset + count;
        (std::string(kind) == "unknown" ? unknown : suspect) += count;
    }
    require(unknown == out.unknown && suspect == out.suspect,
            "the map's runs do not add up to the counts");

    input = open_memory_input(stream);
    MemoryOutput inflated = open_memory_output();
    const inflate::DecodeFileResult decoded = inflate::decode_file(input, inflated.stream, nullptr);
    std::fclose(input);
    const std::vector<std::uint8_t> reference = close_memory_output(inflated);
    if (decoded.decode.result == 0 && decoded.decode.read_through == 0)
        require(result.places_skipped == 0 && out.unknown == 0 && out.suspect == 0 &&
                    recovered == reference,
                "an intact stream did not come out as rawinflate's output");
    return 0;
}
