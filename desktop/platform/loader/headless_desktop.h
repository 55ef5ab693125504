// What a program run without a display does beyond the null kinds: text recognition is
// the real one (Tesseract needs no display), so captures read into the library get their
// text also when the pages are served to a browser, and the activity panel is a window
// whose page is opened from a browser like the others.
#pragma once

#include <string>
#include <string_view>

#include "desktop/platform/error.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform::headless_desktop {

Result<> prepare_text_recognition();
Result<std::string> recognize_text(std::string_view png);
// Made on first use; a panel shown in a browser's tab is not hidden from here, so later
// calls leave it as it is. Its address is printed as every new window's is.
Result<> toggle_activity(const desktop::window_shell::AppHandle& app);

}  // namespace quorbit::platform::headless_desktop
