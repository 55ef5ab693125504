// The platform of a program run without a display: the headless platform, except that
// text recognition is the real one (Tesseract needs no display), so captures read into
// the library get their text also when the pages are served to a browser, and the
// activity panel is a window whose page is opened from a browser like the others.
#pragma once

#include "desktop/platform/headless/headless_platform.h"

namespace quorbit::platform {

class HeadlessDesktopPlatform final : public HeadlessPlatform {
 public:
  Result<> prepare_text_recognition() override;
  Result<std::string> recognize_text(std::string_view png) override;
  Result<> toggle_activity(const AppHandle& app) override;
};

}  // namespace quorbit::platform
