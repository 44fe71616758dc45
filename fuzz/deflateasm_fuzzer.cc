// Fuzz harness for deflateasm: arbitrary bytes as a listing, assembled through the assembler
// library. A listing it takes gives a stream that rawinflate's decoder decodes to its final
// block, with no fault it could read through, taking every byte, to as many bytes as the
// listing's items and stored data make; anything else it refuses at a line of the listing.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "assemble/stream_assembly.h"
#include "fuzz/fuzz_files.h"
#include "inflate/decoder_driver.h"

using namespace fuzz_files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    silence_standard_output();
    static assemble::Assembly assembly;
    std::FILE* const listing = open_memory_input({data, size});
    const assemble::FileAssembly assembled = assemble::assemble_file(listing, assembly);
    std::fclose(listing);
    require(assembled.read_error == 0, "a memory file failed to read");
    if (!assembled.assembled) {
        require(assembly.refusal.line >= 1 && assembly.refusal.line <= assembly.line + 1 &&
                    assembly.refusal.reason[0] != '\0',
                "a refusal names no line of the listing or no reason");
        return 0;
    }

    const std::vector<std::uint8_t>& stream = assembly.sink.bytes;
    std::FILE* const input = open_memory_input(stream);
    MemoryOutput decoded = open_memory_output();
    const inflate::DecodeFileResult result = inflate::decode_file(input, decoded.stream, nullptr);
    std::fclose(input);
    const std::vector<std::uint8_t> bytes = close_memory_output(decoded);
    require(result.outcome == worker::DriveOutcome::finished && result.decode.result == 0,
            "an assembled stream does not decode to its final block");
    require(result.decode.read_through == 0,
            "an assembled stream holds a fault that a decoder reads through");
    require(result.stream_bytes == stream.size(),
            "an assembled stream does not end with its final block");
    require(bytes.size() == assembly.output_size,
            "an assembled stream does not decode to the listing's bytes");
    return 0;
}
