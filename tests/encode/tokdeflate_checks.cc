// The helpers of the tokdeflate tests.
#include "tests/encode/tokdeflate_checks.h"

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Each token becomes four bytes, distance then value, each written as 16 bits with the low byte
// first: {5, 3} writes 05 00 03 00.
Bytes token_file(const std::vector<HandToken>& tokens) {
    Bytes file;
    for (const HandToken& token : tokens)
        for (const unsigned field : {unsigned{token.distance}, unsigned{token.value}}) {
            file.push_back(static_cast<std::uint8_t>(field));
            file.push_back(static_cast<std::uint8_t>(field >> 8));
        }
    return file;
}

// A literal appends its byte. A match copies value bytes one at a time from distance back, so the
// copy may overlap what it writes: {1, 4} after "a" gives "aaaaa".
Bytes replay(const std::vector<HandToken>& tokens) {
    Bytes data;
    for (const HandToken& token : tokens) {
        if (token.distance == 0) {
            data.push_back(static_cast<std::uint8_t>(token.value));
            continue;
        }
        for (unsigned k = 0; k < token.value; ++k)
            data.push_back(data[data.size() - token.distance]);
    }
    return data;
}

CodedRun code_and_decode(const Bytes& tokens, const std::string& mode,
                         const std::vector<std::string>& options) {
    TempDir folder;
    write_file(folder.file("tokens"), tokens);
    std::vector<std::string> arguments = options;
    // The options go first, then the two files, and the mode last.
    arguments.insert(arguments.end(), {folder.file("tokens"), folder.file("stream")});
    if (!mode.empty()) arguments.push_back(mode);
    CodedRun run;
    run.coder = run_program(TOKDEFLATE_PROGRAM, arguments);
    run.stream = read_file(folder.file("stream"));
    // rawinflate runs on whatever stream exists, whatever tokdeflate's status was, so a test can
    // decode the stream written before a failure.
    run.inflater = run_program(RAWINFLATE_PROGRAM, {folder.file("stream"), folder.file("decoded")});
    run.decoded = read_file(folder.file("decoded"));
    return run;
}

Bytes lztokens_of(const Bytes& data, const int level) {
    TempDir folder;
    write_file(folder.file("data"), data);
    const ProgramResult run = run_program(
        LZTOKENS_PROGRAM, {folder.file("data"), folder.file("tokens"), std::to_string(level)});
    // A failing lztokens run yields no tokens rather than whatever file it left.
    if (run.exit_status != 0) return {};
    return read_file(folder.file("tokens"));
}
