// The opener of a platform object that has none of its own: nothing is opened, with the
// sentence that says so.
//
// Threading: as the interface (opener.h); thread-safe.
#pragma once

#include "desktop/platform/opener.h"

namespace quorbit::platform::null {

class Opener : public platform::Opener {
 public:
  Result<> open_uri(std::string_view uri) override;
  Result<> reveal(const std::filesystem::path& path) override;
};

}  // namespace quorbit::platform::null
