// What a platform without the means for an operation answers: success for an operation
// without a value, "… is not implemented on this platform yet" for one that must produce
// a value, and an empty answer for a query.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "desktop/platform/error.h"

namespace quorbit::platform::null {

template <class R>
R nothing(std::string_view operation) {
  if constexpr (requires { typename R::error_type; }) {
    if constexpr (std::is_void_v<typename R::value_type>)
      return {};
    else
      return std::unexpected(PlatformError::unsupported(std::string(operation)));
  } else {
    (void)operation;
    return R{};
  }
}

}  // namespace quorbit::platform::null
