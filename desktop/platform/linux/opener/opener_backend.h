// The Opener on Linux: addresses and files go to the desktop's own opener (opener.h),
// which needs no display.
//
// Threading: any thread.
#pragma once

#include "desktop/platform/opener.h"

namespace quorbit::platform::linux_platform {

class OpenerBackend final : public Opener {
 public:
  Result<> open_uri(std::string_view uri) override;
  Result<> reveal(const std::filesystem::path& path) override;
};

}  // namespace quorbit::platform::linux_platform
