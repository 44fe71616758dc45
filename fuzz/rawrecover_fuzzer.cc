// Fuzz harness for rawrecover: arbitrary bytes through the whole recovery, the container at
// the offset, the decoder and the damage pass with its pick-up points. Whatever the input,
// the output holds exactly the bytes the counts give and the map's runs add up to them; a
// stream that rawinflate decodes without a fault comes out as rawinflate's output, all known,
// where the damage pass saw no damage in it; and the same stream in a gzip member is
// certified, and with its CRC changed, what a repair takes is certified too.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "container/checksums.h"
#include "fuzz/fuzz_files.h"
#include "inflate/decoder_driver.h"
#include "recover/evidence.h"
#include "recover/recovery_passes.h"

using namespace fuzz_files;

namespace {

struct Recovered {
    recover::Recovery recovery;
    std::vector<std::uint8_t> output;
    std::uint64_t unknown, suspect, unverified;
};

Recovered recover_bytes(std::span<const std::uint8_t> bytes, bool raw, bool repair = false) {
    std::FILE* const input = open_memory_input(bytes);
    MemoryOutput output = open_memory_output(), map = open_memory_output();
    static recover::RecoveryMemory memory;
    recover::RecoveredOutput& out = memory.output;
    recover::start_output(out, output.stream, map.stream, '?');
    Recovered got{recover::recover_input(memory, nullptr, {input, 0, raw, repair}), {}, 0, 0, 0};
    recover::finish_map(out);
    std::fclose(input);
    got.output = close_memory_output(output);
    const std::vector<std::uint8_t> runs = close_memory_output(map);
    require(got.recovery.result.outcome == worker::DriveOutcome::finished,
            "a memory file failed to read or write");
    require(got.output.size() == out.written, "the output is not the size the counts give");
    require(out.unknown + out.suspect + out.unverified <= out.written,
            "more bytes not known than bytes");
    std::uint64_t last_end = 0;
    const std::string text(runs.begin(), runs.end());
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        char kind[12];
        std::uint64_t offset = 0, count = 0;
        require(std::sscanf(text.c_str() + at, "%11s %" SCNu64 " %" SCNu64, kind, &offset,
                            &count) == 3 &&
                    offset >= last_end && offset + count <= out.written && count != 0,
                "a map line out of order or out of the output");
        last_end = offset + count;
        const std::string name(kind);
        (name == "unknown"   ? got.unknown
         : name == "suspect" ? got.suspect
                             : got.unverified) += count;
    }
    require(got.unknown == out.unknown && got.suspect == out.suspect &&
                got.unverified == out.unverified,
            "the map's runs do not add up to the counts");
    return got;
}

bool holds_run(std::span<const std::uint8_t> bytes) {
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        length = i > 0 && bytes[i] == bytes[i - 1] ? length + 1 : 1;
        if (length >= recover::RUN_BYTES) return true;
    }
    return false;
}

void put_le32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int k = 0; k < 4; ++k)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    const Recovered raw = recover_bytes(stream, true);
    recover_bytes(stream, false);  // whatever container the bytes may start with

    std::FILE* input = open_memory_input(stream);
    MemoryOutput inflated = open_memory_output();
    const inflate::DecodeFileResult decoded = inflate::decode_file(input, inflated.stream, nullptr);
    std::fclose(input);
    const std::vector<std::uint8_t> reference = close_memory_output(inflated);
    if (decoded.decode.result != 0 || decoded.decode.read_through != 0) return 0;
    // Where the search saw nothing (no run, no parse that no encoder makes), an intact
    // stream is rawinflate's output, all known.
    if (!holds_run(stream) && raw.recovery.result.places_skipped == 0)
        require(raw.recovery.whole && raw.output == reference,
                "an intact stream did not come out as rawinflate's output");
    // The same stream in a gzip member whose trailer holds its data's CRC-32 and size; the
    // bytes rawinflate left after the stream are dropped, so that the trailer follows it.
    if (decoded.stream_bytes > size) return 0;
    std::vector<std::uint8_t> member = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0xFF};
    member.insert(member.end(), data, data + decoded.stream_bytes);
    put_le32(member, container::crc32(reference));
    put_le32(member, static_cast<std::uint32_t>(reference.size()));
    const Recovered wrapped = recover_bytes(member, false);
    require(wrapped.recovery.whole && wrapped.recovery.check == recover::Check::ok &&
                wrapped.output == reference,
            "an intact gzip member was not certified with its data");
    // Its CRC changed in one bit, a short member is searched for a change to its stream:
    // whatever is taken, the record certifies.
    if (member.size() > 512) return 0;
    member[member.size() - 8] ^= 1;
    const Recovered searched = recover_bytes(member, false, true);
    require(!searched.recovery.repair.taken ||
                (searched.recovery.whole && searched.recovery.check == recover::Check::ok),
            "a repair was taken that the record does not certify");
    return 0;
}
