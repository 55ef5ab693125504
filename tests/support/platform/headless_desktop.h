// The recording platform a test program's headless choice makes: the recording double,
// except that text recognition and the activity panel are those of the platform without
// a display (desktop/platform/loader/headless_desktop.h), as in the program. These three
// are not recorded.
#pragma once

#include <string>
#include <string_view>

#include "tests/support/platform/headless_platform.h"

namespace quorbit::platform {

class HeadlessDesktopPlatform final : public HeadlessPlatform {
 public:
  Result<> prepare_text_recognition() override;
  Result<std::string> recognize_text(std::string_view png) override;
  Result<> toggle_activity(const desktop::window_shell::AppHandle& app) override;
};

}  // namespace quorbit::platform
