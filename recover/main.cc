// rawrecover [--at <hex offset>] [--raw] [--fill <hex byte>] [--map <file>] <input> <output>:
// reads the DEFLATE stream (RFC 1951) inside the container at the offset, or a raw stream,
// finds the damage in it, picks decoding up again after each place, writes a fill byte for
// every byte that cannot be known, and checks what the container records.
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "container/container_head.h"
#include "files/command_line.h"
#include "files/hex_number.h"
#include "files/program_files.h"
#include "files/run_end.h"
#include "recover/recovery_passes.h"

namespace {

using namespace files;

constexpr int EXIT_DAMAGED = 1;

constexpr const char* PROGRAM = "rawrecover";
constexpr const char* USAGES[] = {
    "rawrecover [--at <hex offset>] [--raw] [--repair] [--fill <hex byte>] [--map <file>] "
    "<input> <output>"};
// '?': a byte that stands out in text, where most recovered streams come from.
constexpr std::uint8_t DEFAULT_FILL = 0x3F;

enum Option : int { AT, RAW, REPAIR, FILL, MAP };

constexpr OptionEntry OPTIONS[] = {
    {"--at", OptionValue::next, "<hex offset>", AT,
     "where the container (or with --raw the stream) starts (default 0)"},
    {"--raw", OptionValue::none, nullptr, RAW, "the input is raw DEFLATE, in no container"},
    {"--repair", OptionValue::none, nullptr, REPAIR,
     "undo one flipped bit or changed byte that the container's checksum certifies"},
    {"--fill", OptionValue::next, "<hex byte>", FILL,
     "written for every byte that cannot be known (default 3F)"},
    {"--map", OptionValue::next, "<file>", MAP,
     "the runs of unknown, suspect and unverified bytes, one a line"},
};

constexpr CommandLineRules RULES = {PROGRAM, OPTIONS, OptionPlace::anywhere, 2, 2, USAGES};

struct CommandLine {
    CommandLineWalk walk;
    std::uint64_t at;
    bool raw;
    bool repair;
    std::uint8_t fill;
    const char* map;  // --map, or null
};

CommandLine read_command_line(int argc, char** argv) {
    CommandLine line{start_walk(argc, argv), 0, false, false, DEFAULT_FILL, nullptr};
    for (FoundOption option; next_option(line.walk, RULES, option);) {
        switch (static_cast<Option>(option.id)) {
        case AT:
            if (const std::optional<std::uint64_t> at = files::hex_number(option.value))
                line.at = *at;
            else
                refuse_value(line.walk, option.value, "not an offset in hexadecimal");
            break;
        case RAW:
            line.raw = true;
            break;
        case REPAIR:
            line.repair = true;
            break;
        case FILL: {
            const std::optional<std::uint64_t> byte = files::hex_number(option.value);
            if (byte && *byte <= 0xFF)
                line.fill = static_cast<std::uint8_t>(*byte);
            else
                refuse_value(line.walk, option.value, "not a byte in hexadecimal");
            break;
        }
        case MAP:
            line.map = option.value;
            break;
        }
    }
    return line;
}

// "repaired @P bit B" or "repaired @P byte XX to YY", P the byte's offset in the file; or how
// many changes the checksum certified where it was more than one.
void print_repair(std::FILE* lines, const recover::RepairOutcome& repair) {
    if (repair.taken) {
        const recover::FileByteChange& change = repair.change;
        const unsigned changed = static_cast<unsigned>(change.from ^ change.to);
        if (std::popcount(changed) == 1)
            std::fprintf(lines, "repaired @%08" PRIX64 " bit %d\n", change.file_offset,
                         std::countr_zero(changed));
        else
            std::fprintf(lines, "repaired @%08" PRIX64 " byte %02X to %02X\n", change.file_offset,
                         change.from, change.to);
    } else if (repair.accepted > 1) {
        std::fprintf(lines, "not repaired: %u changes fit the checksum\n",
                     static_cast<unsigned>(repair.accepted));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = read_command_line(argc, argv);
    if (line.walk.request != Request::run) return answer_request(line.walk, RULES, USAGES[0]);
    const char* const input_path = line.walk.operands[0];
    const char* const output_path = line.walk.operands[1];
    const char* const input_name = input_file_name(input_path);
    const char* const output_name = output_file_name(output_path);
    std::FILE* const input = open_input_reported(PROGRAM, input_path);
    if (input == nullptr) return EXIT_FAILURE_LINE;
    // Both outputs are refused before either is created.
    if (reports_input_file(PROGRAM, output_path, output_name, input)) return EXIT_FAILURE_LINE;
    if (line.map != nullptr && reports_input_file(PROGRAM, line.map, line.map, input))
        return EXIT_FAILURE_LINE;
    std::FILE* const output = open_output_reported(PROGRAM, output_path, input);
    if (output == nullptr) return EXIT_FAILURE_LINE;
    std::FILE* map = nullptr;
    if (line.map != nullptr && (map = open_output_reported(PROGRAM, line.map, input)) == nullptr)
        return EXIT_FAILURE_LINE;

    // The recovery's memory, every buffer of it: this program's one static record.
    static constinit recover::RecoveryMemory memory{};
    recover::RecoveredOutput& out = memory.output;
    recover::start_output(out, output, map, line.fill);
    std::FILE* const lines = lines_stream(output);
    const recover::Recovery recovery =
        recover::recover_input(memory, lines, {input, line.at, line.raw, line.repair});
    const recover::PassResult& result = recovery.result;
    recover::finish_map(out);
    std::fclose(input);
    const int write_error = result.outcome == worker::DriveOutcome::write_failed ? result.error : 0;
    const std::uint64_t known = out.written - out.unknown - out.suspect - out.unverified;
    const char* const kind =
        recovery.head ? container::container_kind_name(recovery.head->kind) : "raw";
    if (write_error == 0 && lines != nullptr) print_repair(lines, recovery.repair);
    if (write_error == 0 && lines != nullptr)
        std::fprintf(lines,
                     "recovered %" PRIu64 " bytes: %" PRIu64 " known, %" PRIu64 " unknown, %" PRIu64
                     " suspect, %" PRIu64 " unverified; %" PRIu64
                     " bits skipped in %u places; %s check=%s\n",
                     out.written, known, out.unknown, out.suspect, out.unverified,
                     result.bits_skipped, static_cast<unsigned>(result.places_skipped), kind,
                     recover::check_name(recovery.check));
    const int read_error = result.outcome == worker::DriveOutcome::read_failed ? result.error : 0;
    const int status = end_run(PROGRAM, {output, output_name, write_error}, input_name, read_error,
                               {map, line.map, out.map_error});
    if (status != 0) return status;
    return recovery.whole ? 0 : EXIT_DAMAGED;
}
