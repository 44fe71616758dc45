// Writes the streams whose pages the browser test looks at, into the folder it is given:
// mixed.raw (a stored, a fixed and a dynamic block, matches that overlap themselves and reach
// back across blocks, bytes that are not printable), read-through.raw (a distance before the
// start, then a stored block whose NLEN fails), one stream per hostile text, and
// text.bin, 16 MiB of generated text that the kit's own lztokens and tokdeflate code.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/deflate_writer.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/program_runner.h"

using namespace test_support;

namespace {

// Texts that would run a script if a page pasted them into its markup.
const char* const HOSTILE[] = {
    "<script>alert(1)</script>",
    "\"><img src=x onerror=alert(1)>",
    "</textarea>",
    "</script><script>window.injected=1</script><img src=x onerror=\"window.injected=2\">",
};

std::vector<std::uint8_t> mixed_stream() {
    BitWriter writer;
    const std::string stored = "Stored bytes\t\x01\x7f\xff\n";
    put_stored_block(writer, false, std::vector<std::uint8_t>(stored.begin(), stored.end()));
    std::vector<LzItem> fixed = literals("abc");
    fixed.push_back(match(10, 1));  // overlaps itself: ten times 'c'
    fixed.push_back(match(6, 16));  // back into the stored block
    put_fixed_block(writer, false, fixed);
    std::vector<LzItem> dynamic = literals("\nthe fox, the dog, ");
    dynamic.push_back(match(5, 10));
    dynamic.push_back(match(258, 30));
    for (const LzItem item : literals(" end\n"))
        dynamic.push_back(item);
    const BlockCodeLengths lengths = code_lengths_for(dynamic);
    put_dynamic_block(writer, true, lengths.litlen, lengths.distance, dynamic);
    return writer.bytes;
}

// Faults that decoding reads through.
std::vector<std::uint8_t> read_through_stream() {
    BitWriter writer;
    std::vector<LzItem> items = literals("ab");
    items.push_back(match(4, 9));
    put_fixed_block(writer, false, items);
    const std::vector<std::uint8_t> data = {'o', 'k'};
    put_stored_block(writer, true, data, 2, 0);
    return writer.bytes;
}

std::vector<std::uint8_t> literal_stream(const std::string& text) {
    BitWriter writer;
    put_fixed_block(writer, true, literals(text));
    return writer.bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_streams <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    write_file(folder + "/mixed.raw", mixed_stream());
    write_file(folder + "/read-through.raw", read_through_stream());
    int number = 0;
    for (const char* text : HOSTILE)
        write_file(folder + "/hostile" + std::to_string(++number) + ".raw", literal_stream(text));
    write_file(folder + "/text.bin", generated_input(InputKind::text, 16 << 20, 1951));
    return 0;
}
