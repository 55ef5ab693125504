# Writes OUTPUT, a C++ file defining `std::string_view NAMESPACE::FUNCTION()` that returns
# the bytes of INPUT. Run with cmake -P at build time.
file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
string(REGEX REPLACE "((['\\\\x0-9a-f,]+,){0,24})" "\\1\n    " _bytes "${_bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include <string_view>
namespace ${NAMESPACE} {
namespace {
constexpr char bytes[] = {
    ${_bytes}'\\0'};
}  // namespace
std::string_view ${FUNCTION}() { return std::string_view(bytes, ${_size}); }
}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
