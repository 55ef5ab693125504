// Display texts of the library store's errors; the kinds are described in error.h.
#include "library/error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace quorbit::library {

Error io_error(std::string_view detail) { return {ErrorKind::io, fmt::format("Library filesystem error: {}", detail)}; }

// Wraps the system's text together with its number: io_errno(2) reads "Library filesystem error:
// No such file or directory (os error 2)". The number is a parameter, so the caller has to take
// errno before another call overwrites it.
Error io_errno(int err) { return io_error(fmt::format("{} (os error {})", std::strerror(err), err)); }

// An Error keeps no errno of its own, so the two full errors are built again and compared. This
// recognises only what io_errno made: an error whose detail was extended, or that io_error built
// from other words, does not match.
bool is_no_room(const Error& error) { return error == io_errno(ENOSPC) || error == io_errno(EDQUOT); }

Error sqlite_error(std::string_view detail) {
  return {ErrorKind::sqlite, fmt::format("Library index error: {}", detail)};
}

Error json_error(std::string_view detail) {
  return {ErrorKind::json, fmt::format("Invalid library metadata: {}", detail)};
}

Error invalid(std::string_view sentence) { return {ErrorKind::invalid, std::string(sentence)}; }

Error unsupported_version(std::uint64_t version) {
  return {ErrorKind::unsupported_version,
          fmt::format("This library uses unsupported format version {}; no data was changed", version)};
}

Error already_open() { return {ErrorKind::already_open, "This library is already open in another process"}; }

Error not_found() { return {ErrorKind::not_found, "Library item was not found"}; }

Error conflict() { return {ErrorKind::conflict, "The item changed. Reload its latest information before editing"}; }

Error index_recovery(std::string_view detail) {
  return {ErrorKind::index_recovery,
          fmt::format("Changes were saved, but the search index needs recovery: {}", detail)};
}

}  // namespace quorbit::library
