#pragma once
// The clipboard palette, offered by its state (managed at start-up) to the capture
// dispatcher's clipboard-history shortcut and to the clipboard history.
#include <optional>

#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::ports {

struct Palette {
  virtual ~Palette() = default;
  // Shows the palette over the application the user works in, or hides it when it has the
  // keyboard. Absent: nothing.
  virtual void toggle(const window_shell::AppHandle& app) = 0;
  // Hides the palette, remembering a size the user gave it. Absent: nothing.
  virtual void hide(const window_shell::AppHandle& app) = 0;
  // Builds the palette window ahead of use (on the main thread). Absent: nothing.
  virtual void prewarm(const window_shell::AppHandle& app) = 0;
  // The application that had the keyboard when the palette was last shown. Absent: none.
  virtual std::optional<platform::ForegroundApplication> paste_target(const window_shell::AppHandle& app) = 0;
};

}  // namespace quorbit::desktop::ports
