# Writes the bytes of INPUT as a C++ source file OUTPUT that defines the function FUNCTION
# returning them as a std::string_view. Run with cmake -P.
file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _hexLength)
math(EXPR _size "${_hexLength} / 2")
# Sixteen bytes to a line keep the generated file readable.
set(_bytes "")
set(_offset 0)
while(_offset LESS _hexLength)
  string(SUBSTRING "${_hex}" ${_offset} 32 _line)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _line "${_line}")
  string(APPEND _bytes "    ${_line}\n")
  math(EXPR _offset "${_offset} + 32")
endwhile()
get_filename_component(_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${_name} at build time; do not edit.
#include <string_view>

namespace {
constexpr unsigned char kBytes[] = {
${_bytes}    0x00};
} // namespace

std::string_view ${FUNCTION}()
{
    return std::string_view(reinterpret_cast<const char*>(kBytes), ${_size});
}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
