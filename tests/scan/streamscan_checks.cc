// What the streamscan tests share.
#include "tests/scan/streamscan_checks.h"

#include <sstream>

#include "tests/support/deflate_writer.h"
#include "tests/support/generated_inputs.h"

namespace scan_checks {

using namespace test_support;

std::vector<Fields> scan_lines(const std::string& output) {
    std::vector<Fields> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        Fields fields;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            const std::size_t equals = word.find('=');
            // A word with no '=' gets npos from find, so both its name and its value become the
            // whole word. A name repeated on one line keeps its last value.
            fields[word.substr(0, equals)] = word.substr(equals + 1);
        }
        lines.push_back(fields);
    }
    return lines;
}

Bytes raw_stream(const Bytes& data) {
    BitWriter writer;
    // The second half takes the odd byte: 3001 bytes split into 1500 and 1501. Only the fixed
    // block is marked final, so it has to be written last.
    const std::size_t half = data.size() / 2;
    const std::vector<LzItem> first = literals({reinterpret_cast<const char*>(data.data()), half});
    const std::vector<LzItem> second =
        literals({reinterpret_cast<const char*>(data.data()) + half, data.size() - half});
    // The dynamic block's code lengths are built from the first half's literals only.
    const BlockCodeLengths lengths = code_lengths_for(first);
    put_dynamic_block(writer, false, lengths.litlen, lengths.distance, first);
    put_fixed_block(writer, true, second);
    return writer.bytes;
}

Bytes crafted_data() { return generated_input(InputKind::text, 3000, 5); }

}  // namespace scan_checks
