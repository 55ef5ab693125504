// The error of every operation of the capture library store. Its message is the
// display text the user finally sees; the kind says what went wrong.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/error/error.h"

namespace quorbit::library {

enum class ErrorKind {
  io,                   // "Library filesystem error: {}"
  sqlite,               // "Library index error: {}"
  json,                 // "Invalid library metadata: {}"
  invalid,              // a rule of the store; the sentence itself
  unsupported_version,  // "This library uses unsupported format version {}; no data was changed"
  already_open,         // "This library is already open in another process"
  not_found,            // "Library item was not found"
  conflict,             // "The item changed. Reload its latest information before editing"
  index_recovery,       // "Changes were saved, but the search index needs recovery: {}"
};

using Error = core::Error<ErrorKind>;

template <class T>
using Result = std::expected<T, Error>;

// Builders of each kind's display text.
[[nodiscard]] Error io_error(std::string_view detail);
[[nodiscard]] Error io_errno(int err);  // the system's text for errno
[[nodiscard]] Error sqlite_error(std::string_view detail);
[[nodiscard]] Error json_error(std::string_view detail);
[[nodiscard]] Error invalid(std::string_view sentence);
[[nodiscard]] Error unsupported_version(std::uint64_t version);
[[nodiscard]] Error already_open();
[[nodiscard]] Error not_found();
[[nodiscard]] Error conflict();
[[nodiscard]] Error index_recovery(std::string_view detail);

// Whether the error is a write that found no room: a full disk (ENOSPC) or quota (EDQUOT).
[[nodiscard]] bool is_no_room(const Error& error);

// The same, ready to return from a function whose result is Result<T>.
[[nodiscard]] inline std::unexpected<Error> failure(Error error) { return std::unexpected(std::move(error)); }
[[nodiscard]] inline std::unexpected<Error> fail_invalid(std::string_view sentence) {
  return std::unexpected(invalid(sentence));
}

}  // namespace quorbit::library
