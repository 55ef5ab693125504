// Window facts for screen reading from the X11 window list; see x11_window_facts.h.
#include "desktop/platform/linux/screen_reading/x11_window_facts.h"

#include <signal.h>

#include <cerrno>

#include "desktop/platform/linux/screenshots/window_list.h"
#include "desktop/platform/linux/x11/x11_display.h"

namespace quorbit::platform::linux_screen {

// Answers each question by walking the X window list afresh on the one connection the object owns.
// No result is kept between calls, so two calls can differ when windows open or close in between.
// Looking up one window reuses the filtered list, while the application id search walks the
// unfiltered one.
X11WindowFacts::X11WindowFacts(std::unique_ptr<x11::Connection> connection) : connection_(std::move(connection)) {}

std::vector<atspi::ScreenWindow> X11WindowFacts::windows() {
  std::vector<atspi::ScreenWindow> out;
  for (const auto& w : x11::list_windows(*connection_, x11::window_scale())) {
    if (w.layer != 0 || w.system_overlay) continue;
    const auto app = x11::window_application(*connection_, w.client);
    // A window whose process is unknown gets pid 0, which application_id answers with nullopt.
    out.push_back({static_cast<std::uint32_t>(w.client), app.pid.value_or(0), w.bounds,
                   x11::window_title(*connection_, w.client), app.name});
  }
  return out;
}

std::optional<atspi::ScreenWindow> X11WindowFacts::window(std::uint32_t id) {
  // Only a window that is still listed counts: one that closed or was unmapped changed.
  for (auto& w : windows())
    if (w.id == id) return w;
  return std::nullopt;
}

std::optional<std::optional<std::string>> X11WindowFacts::application_id(std::int32_t pid) {
  // Signal 0 sends nothing and only tests for existence. A failure other than ESRCH, such as EPERM
  // for another user's process, still counts as running.
  if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) return std::nullopt;
  for (const auto& w : x11::list_windows(*connection_, x11::window_scale())) {
    const auto app = x11::window_application(*connection_, w.client);
    if (app.pid == pid) return app.app_id;
  }
  // The outer optional is set and the inner one empty: the process exists but no listed window
  // carries its pid.
  return std::optional<std::string>{};
}

}  // namespace quorbit::platform::linux_screen
