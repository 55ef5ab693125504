// The application's own windows: their chrome and glass, builders, focus, placement,
// visibility, keeping them out of captures, and dragging files out of them.
//
// Threading: operations may be called from any thread. Those with window work run it on the main
// thread through main_thread.h and wait for it, so a caller on another thread must not
// hold a lock that main-thread code takes.
// The builders and window_chrome are pure answers for
// the window description (WindowSpec) and never touch a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class Windows {
 public:
  virtual ~Windows() = default;

  /*  16 */ virtual WindowChrome window_chrome(std::string_view label) = 0;
  /*  20 */ virtual std::string hud_backdrop() = 0;
  /*  21 */ virtual Result<> fill_window_with_glass(const desktop::window_shell::AppHandle& app, std::string_view label,
                                                    double corner_radius) = 0;
  /*  22 */ virtual Result<> set_glass_region(const desktop::window_shell::AppHandle& app, std::string_view label,
                                              std::optional<core::geometry::Rect> region, double corner_radius) = 0;
  /*  23 */ virtual desktop::window_shell::WindowSpec chrome_window_builder(desktop::window_shell::WindowSpec builder,
                                                                            const WindowChrome& chrome) = 0;
  /*  24 */ virtual Result<> show_window_menu(std::string_view label);
  /*  28 */ virtual void configure_webview(std::string_view label) = 0;
  /*  58 */ virtual desktop::window_shell::WindowSpec window_builder(desktop::window_shell::WindowSpec builder);
  /*  59 */ virtual desktop::window_shell::WindowSpec library_window_builder(
      desktop::window_shell::WindowSpec builder) = 0;
  /*  60 */ virtual Result<> focus_window(const desktop::window_shell::AppHandle& app, std::string_view label) = 0;
  /*  61 */ virtual Result<> focus_library(const desktop::window_shell::AppHandle& app);
  /*  62 */ virtual Result<> place_on_display(const desktop::window_shell::AppHandle& app, std::string_view label,
                                              std::optional<std::uint32_t> display) = 0;
  /*  63 */ virtual Result<> focus_onboarding(const desktop::window_shell::AppHandle& app);
  /*  64 */ virtual Result<> hold_foreground_windows(const desktop::window_shell::AppHandle& app,
                                                     std::string_view hold_label, bool hold) = 0;
  /*  65 */ virtual Result<> foreground_window_focus_changed(const desktop::window_shell::AppHandle& app,
                                                             std::string_view label, bool focused) = 0;
  /*  66 */ virtual desktop::window_shell::WindowSpec editor_window_builder(
      desktop::window_shell::WindowSpec builder) = 0;
  /*  67 */ virtual Result<> configure_editor_window(const desktop::window_shell::AppHandle& app,
                                                     std::string_view label) = 0;
  /*  68 */ virtual Result<> destroy_parked_editor(const desktop::window_shell::AppHandle& app,
                                                   std::string_view label) = 0;
  /*  69 */ virtual Result<> toggle_activity(const desktop::window_shell::AppHandle& app) = 0;
  /*  71 */ virtual bool window_is_visible(const desktop::window_shell::AppHandle& app, std::string_view label) = 0;
  /*  72 */ virtual Result<> set_window_visible(const desktop::window_shell::AppHandle& app, std::string_view label,
                                                bool visible) = 0;
  /* 115 */ virtual Result<> exclude_windows_from_capture(const desktop::window_shell::AppHandle& app,
                                                          const std::vector<std::string>& labels) = 0;
  /* 116 */ virtual Result<> restore_windows_to_capture(const desktop::window_shell::AppHandle& app,
                                                        const std::vector<std::string>& labels) = 0;
  /* 156 */ virtual Result<> drag_out(const desktop::window_shell::AppHandle& app, std::string_view label,
                                      std::string_view path) = 0;
  /* 157 */ virtual Result<> drag_files(const desktop::window_shell::AppHandle& app, std::string_view label,
                                        const std::vector<std::string>& paths) = 0;
};

}  // namespace quorbit::platform
