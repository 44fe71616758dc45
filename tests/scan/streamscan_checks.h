// What the streamscan tests share: a line's fields, and the streams they scan.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/container_writer.h"

#define USAGE                                                                                    \
    "streamscan [-j <n>] [--json] [--progress | --no-progress] [--raw] [--deflate] [--recover] " \
    "[--offset <hex>] [--length <hex>] <input> [<folder>]"

namespace scan_checks {

using Fields = std::map<std::string, std::string>;

// Each line of output as its name=value fields.
std::vector<Fields> scan_lines(const std::string& output);

// A stream of the test writer with both kinds of Huffman-coded block, over data: dynamic
// first, as encoders begin a stream of this size.
test_support::Bytes raw_stream(const test_support::Bytes& data);

// 3,000 bytes of generated text.
test_support::Bytes crafted_data();

}  // namespace scan_checks
