// The tray icon's Linux side: its update badge and menu icons on the GTK shell's tray, the
// recording indicator, and the delay before a capture from its menu.
//
// Threading: any thread; the tray itself is changed on the main thread.
#pragma once

#include <memory>

#include "desktop/platform/tray.h"

namespace quorbit::platform::linux_platform {

class LinuxSession;

class TrayBackend final : public Tray {
 public:
  explicit TrayBackend(std::shared_ptr<LinuxSession> session);

  std::chrono::milliseconds menu_capture_delay() override;
  void update_video_indicator(const desktop::window_shell::AppHandle& app, std::string_view title,
                              std::string_view tooltip) override;
  ShellResult mark_tray_update(const TrayIcon& tray, bool available) override;
  bool tray_icon_is_template() override;
  ShellResult set_tray_menu_icons(const TrayIcon& tray, const std::vector<std::string>& item_ids) override;

 private:
  std::shared_ptr<LinuxSession> session_;
};

}  // namespace quorbit::platform::linux_platform
