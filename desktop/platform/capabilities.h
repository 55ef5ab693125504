// What the platform offers, as data: the UI asks here instead of testing which platform
// it runs on. Read once when the Shell is made; plain values, safe on any thread.
#pragma once

#include <functional>

namespace quorbit::platform {

struct Capabilities {
  bool display = false;            // an X display: screen reading, global shortcuts, native panels
  bool native_cards = false;       // draws_cards() when the platform was made (false: the web-card path)
  bool clipboard_palette = false;  // supports_clipboard_palette()
  bool kept_color_picker = false;  // reuses_color_picker()
  // Whether the accessibility bus is on now; asked on every setup poll. Empty without a display.
  std::function<bool()> accessibility_enabled;
};

}  // namespace quorbit::platform
