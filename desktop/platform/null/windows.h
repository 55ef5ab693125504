// The windows of a platform without a display: the shell keeps their state, builders leave them as they are, and
// presentation has nothing to do.
//
// Threading: as the interface (windows.h); thread-safe.
#pragma once

#include "desktop/platform/windows.h"

namespace quorbit::platform::null {

// Implements the platform's window interface for a machine without a display. It declares no
// fields, so calls share nothing through this class and need no lock of its own. Window specs pass
// through the builders by value, while operations on existing windows receive the application
// handle and a label; focusing is the one that uses them to reach the shell.
class Windows : public platform::Windows {
 public:
  WindowChrome window_chrome(std::string_view label) override;
  std::string hud_backdrop() override;
  Result<> fill_window_with_glass(const desktop::window_shell::AppHandle& app, std::string_view label,
                                  double corner_radius) override;
  Result<> set_glass_region(const desktop::window_shell::AppHandle& app, std::string_view label,
                            std::optional<core::geometry::Rect> region, double corner_radius) override;
  // Callers must go on with the returned spec, since the argument is their copy or has been moved
  // from.
  desktop::window_shell::WindowSpec chrome_window_builder(desktop::window_shell::WindowSpec builder,
                                                          const WindowChrome& chrome) override;
  // Returns nothing, so callers cannot learn whether the label named a window.
  void configure_webview(std::string_view label) override;
  desktop::window_shell::WindowSpec library_window_builder(desktop::window_shell::WindowSpec builder) override;
  // Succeeds when no window has the label; fails when the shell cannot focus one that exists.
  Result<> focus_window(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<> place_on_display(const desktop::window_shell::AppHandle& app, std::string_view label,
                            std::optional<std::uint32_t> display) override;
  Result<> hold_foreground_windows(const desktop::window_shell::AppHandle& app, std::string_view hold_label,
                                   bool hold) override;
  // A notification of a focus change, not a request: it does not move the focus itself.
  Result<> foreground_window_focus_changed(const desktop::window_shell::AppHandle& app, std::string_view label,
                                           bool focused) override;
  desktop::window_shell::WindowSpec editor_window_builder(desktop::window_shell::WindowSpec builder) override;
  Result<> configure_editor_window(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<> destroy_parked_editor(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<> toggle_activity(const desktop::window_shell::AppHandle& app) override;
  // Independent of set_window_visible, which records nothing here.
  bool window_is_visible(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<> set_window_visible(const desktop::window_shell::AppHandle& app, std::string_view label,
                              bool visible) override;
  // The labels are read from the caller's list during the call at most; no reference to it is
  // kept.
  Result<> exclude_windows_from_capture(const desktop::window_shell::AppHandle& app,
                                        const std::vector<std::string>& labels) override;
  Result<> restore_windows_to_capture(const desktop::window_shell::AppHandle& app,
                                      const std::vector<std::string>& labels) override;
  Result<> drag_out(const desktop::window_shell::AppHandle& app, std::string_view label,
                    std::string_view path) override;
  // An empty list is not singled out and gets the same answer as a full one.
  Result<> drag_files(const desktop::window_shell::AppHandle& app, std::string_view label,
                      const std::vector<std::string>& paths) override;
};

}  // namespace quorbit::platform::null
