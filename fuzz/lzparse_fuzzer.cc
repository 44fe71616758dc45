// Fuzz harness for lzparse: any bytes, lazy or by cost, must give a token stream that
// replays to exactly those bytes, with every distance and length in range. The first byte
// of the fuzz input picks the mode (even: lazy); the rest is the file.
#include <cstdint>
#include <cstdio>
#include <span>

#include "fuzz/fuzz_files.h"
#include "parse/parse_driver.h"
#include "tests/support/token_replayer.h"

using namespace fuzz_files;
using namespace test_support;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const parse::ParseMode mode =
        data[0] % 2 == 0 ? parse::ParseMode::lazy : parse::ParseMode::optimal;
    const std::span<const std::uint8_t> file(data + 1, size - 1);

    std::FILE* const input = open_memory_input(file);
    MemoryOutput output = open_memory_output();
    const parse::ParseResult result = parse::parse_file(input, output.stream, mode);
    std::fclose(input);
    const std::vector<std::uint8_t> tokens = close_memory_output(output);

    require(result.outcome == parse::ParseOutcome::finished, "parsing a memory file failed");
    require(result.input_size == file.size(), "the parse did not count every input byte");
    const Replay replay = replay_tokens(tokens);
    require(replay.error.empty(), replay.error.c_str());
    require(replay.bytes.size() == file.size() &&
                std::equal(replay.bytes.begin(), replay.bytes.end(), file.begin()),
            "the tokens do not rebuild the input");
    return 0;
}
