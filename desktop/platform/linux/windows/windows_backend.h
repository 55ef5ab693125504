// Our windows on X11: their chrome and presentation (windows.cpp), glass behind floating
// windows on a composited screen (glass.cpp), drags out of them (drag_operations.cpp),
// keeping floating windows below the window the person works in (ordering.cpp), and
// whether captures leave them out (the session keeps the flag the capture reads).
//
// Threading: any thread; window work runs on the main thread through main_thread.h.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "desktop/platform/windows.h"

namespace quorbit::platform::linux_platform {

class LinuxSession;

class WindowsBackend final : public Windows {
 public:
  explicit WindowsBackend(std::shared_ptr<LinuxSession> session);

  WindowChrome window_chrome(std::string_view label) override;
  desktop::window_shell::WindowSpec chrome_window_builder(desktop::window_shell::WindowSpec builder,
                                                          const WindowChrome& chrome) override;
  std::string hud_backdrop() override;
  Result<> focus_window(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  bool window_is_visible(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<> set_window_visible(const desktop::window_shell::AppHandle& app, std::string_view label,
                              bool visible) override;
  Result<> toggle_activity(const desktop::window_shell::AppHandle& app) override;
  Result<> place_on_display(const desktop::window_shell::AppHandle& app, std::string_view label,
                            std::optional<std::uint32_t> display) override;
  Result<> configure_editor_window(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  // The library's and the editors' windows are shaped by nothing more than the shell's
  // own building; a parked editor has nothing of its own to destroy.
  desktop::window_shell::WindowSpec library_window_builder(desktop::window_shell::WindowSpec builder) override;
  desktop::window_shell::WindowSpec editor_window_builder(desktop::window_shell::WindowSpec builder) override;
  Result<> destroy_parked_editor(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  // Foreground windows skip the taskbar until the setting shows the program there.
  desktop::window_shell::WindowSpec window_builder(desktop::window_shell::WindowSpec builder) override;
  void configure_webview(std::string_view label) override;
  Result<> show_window_menu(std::string_view label) override;
  Result<> fill_window_with_glass(const desktop::window_shell::AppHandle& app, std::string_view label,
                                  double corner_radius) override;
  Result<> set_glass_region(const desktop::window_shell::AppHandle& app, std::string_view label,
                            std::optional<core::geometry::Rect> region, double corner_radius) override;
  Result<> drag_out(const desktop::window_shell::AppHandle& app, std::string_view label,
                    std::string_view path) override;
  Result<> drag_files(const desktop::window_shell::AppHandle& app, std::string_view label,
                      const std::vector<std::string>& paths) override;
  Result<> foreground_window_focus_changed(const desktop::window_shell::AppHandle& app, std::string_view label,
                                           bool focused) override;
  Result<> hold_foreground_windows(const desktop::window_shell::AppHandle& app, std::string_view hold_label,
                                   bool hold) override;
  Result<> exclude_windows_from_capture(const desktop::window_shell::AppHandle& app,
                                        const std::vector<std::string>& labels) override;
  Result<> restore_windows_to_capture(const desktop::window_shell::AppHandle& app,
                                      const std::vector<std::string>& labels) override;

  // A preview card's window dragged past the right edge of its screen and dropped nowhere
  // is for the program's composition to take away: app/ hands this the cards' answer once,
  // before the first drag; without it such a drop does nothing. Main thread.
  void on_card_dropped_off_screen(
      std::function<void(const desktop::window_shell::AppHandle&, const std::string&)> dropped) {
    card_dropped_off_screen_ = std::move(dropped);
  }

 private:
  std::shared_ptr<LinuxSession> session_;
  std::function<void(const desktop::window_shell::AppHandle&, const std::string&)> card_dropped_off_screen_;

  // While some window is focused or held: which, the holds, and the windows lowered from
  // keep-above (their keep-above is put back when the record goes). Main thread only.
  struct LoweredWindows {
    std::optional<std::string> focused;
    std::set<std::string, std::less<>> holds;
    std::set<std::string, std::less<>> lowered;
  };
  std::optional<LoweredWindows> lowered_windows_;
  void lower_windows(const desktop::window_shell::AppHandle& app);
  std::set<std::string, std::less<>> take_lowered_if_done();
};

}  // namespace quorbit::platform::linux_platform
