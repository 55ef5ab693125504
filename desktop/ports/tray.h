#pragma once
// The tray icon's menu as the other features bring it up to date. The tray's managed state
// offers it once the icon exists; without an icon there is nothing to bring up to date, so
// a caller that finds no offer does nothing (and, where an answer is asked, succeeds).
//
// Threading: any thread; the menu reaches the main thread in the order of the rebuilds.
#include <expected>
#include <string>

#include "core/settings/snapshot.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::ports {

struct TrayRefresh {
  virtual ~TrayRefresh() = default;
  // Rebuilds the menu from these settings (read again when newer); the error is the
  // sentence. absent: success.
  [[nodiscard]] virtual std::expected<void, std::string> refresh_shortcuts(
      const window_shell::AppHandle& app, const core::settings::Settings& settings) = 0;
  // Brings the icon's update badge and the menu up to date; failures are printed. absent: nothing.
  virtual void refresh_notice(const window_shell::AppHandle& app) = 0;
};

}  // namespace quorbit::desktop::ports
