// The null opener. See opener.h.
#include "desktop/platform/null/opener.h"

namespace quorbit::platform::null {

// Both calls refuse with the same unsupported error, built from one phrase, and neither looks at
// its argument.
Result<> Opener::open_uri(std::string_view) { return std::unexpected(PlatformError::unsupported("Opening files")); }

Result<> Opener::reveal(const std::filesystem::path&) {
  return std::unexpected(PlatformError::unsupported("Opening files"));
}

}  // namespace quorbit::platform::null
