# Writes a C++ source that holds a file's bytes as an array, so that a program carries a
# file of its own (deflatelist's page template) without reading it at run time.
# Run at build time: cmake -DINPUT=<file> -DOUTPUT=<source> -DNAME=<array> -P embed_file.cmake
# The source defines, in namespace listing, `const char NAME[]` and `NAME_SIZE`, its bytes
# without a terminating zero.
# A line "// embed: <file>" stands for that file's text, from the input's folder, so that a
# long script can live in files of its own; the array holds the text with them in place.
file(READ "${INPUT}" text)
get_filename_component(folder "${INPUT}" DIRECTORY)
string(REGEX MATCHALL "// embed: [^\n]+\n" embeds "${text}")
foreach(line IN LISTS embeds)
  string(REGEX REPLACE "// embed: ([^\n]+)\n" "\\1" name "${line}")
  file(READ "${folder}/${name}" part)
  string(REPLACE "${line}" "${part}" text "${text}")
endforeach()
file(WRITE "${OUTPUT}.text" "${text}")
file(READ "${OUTPUT}.text" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Sixteen bytes a line, so that the generated source stays readable in a debugger.
string(REGEX REPLACE "(('[^']*',){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT} by listing/embed_file.cmake: do not edit.
#include <cstddef>
namespace listing {
// Declared first, so that the definitions below have external linkage although const.
extern const char ${NAME}[];
extern const std::size_t ${NAME}_SIZE;
const char ${NAME}[] = {
${bytes}};
const std::size_t ${NAME}_SIZE = ${size};
}  // namespace listing
")
