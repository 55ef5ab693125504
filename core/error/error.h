// The error pattern shared by every module: a result is std::expected<T, Error<Kind>>,
// where Kind is the module's enumeration of what the caller should do next and
// message is the complete sentence the user sees, passed to pages unchanged.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quorbit::core {

template <class Kind>
struct Error {
  Kind kind;            // what went wrong, for the caller's decisions
  std::string message;  // the user's sentence, complete and ready to show

  const std::string& what() const noexcept { return message; }
  friend bool operator==(const Error&, const Error&) = default;
};

template <class Kind>
[[nodiscard]] std::unexpected<Error<Kind>> fail(Kind kind, std::string message) {
  return std::unexpected(Error<Kind>{kind, std::move(message)});
}

}  // namespace quorbit::core
