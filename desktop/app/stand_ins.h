// The feature states and services start-up reaches before their features exist in this
// build. Each is the least object that can stand in for its feature and cannot fail: it
// holds nothing, starts nothing and stops at once. A feature replaces its stand-in here
// with its real state when it lands.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/settings/snapshot.h"
#include "core/settings/state.h"
#include "core/tasks/tasks.h"
#include "desktop/app/windows.h"
#include "desktop/capture/editor_capture.h"
#include "desktop/capture/state.h"
#include "desktop/clipboard_palette/palette.h"
#include "desktop/library_search/library_search.h"
#include "desktop/library_service/saving.h"
#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/platform/voice_routing.h"
#include "desktop/window_shell/app.h"
#include "desktop/window_shell/tray.h"
#include "library/types.h"

namespace quorbit::desktop::app::stand_in {

// Services the launch starts, in its order. Each does nothing and cannot fail.
namespace services {
using window_shell::AppHandle;
// The capture actions whose features have not landed: each answers its sentence, which
// the capture dispatch reports as a failed capture.
inline std::expected<void, std::string> start_capture(const AppHandle&, platform::HotkeyAction action) {
  using platform::HotkeyAction;
  auto sentence = [](const char* text) { return std::unexpected(std::string(text)); };
  switch (action) {
    default:
      return sentence("Screenshots are not available in this build.");
  }
}
}  // namespace services

}  // namespace quorbit::desktop::app::stand_in
