// The Linux platform: X11, GTK and the system services of a Linux desktop. It answers as
// the headless platform does, unscripted, for every operation it does not build itself,
// so the program runs on a display while the Linux bodies arrive one feature at a time.
//
// This file only wires: an operation the Linux build provides is declared below, in its
// group, and defined in desktop/platform/linux/ in the file of its feature (windows.cpp,
// glass.cpp, …), never here. Window work runs on the main thread through main_thread.h;
// the native windows come from the GTK backend (desktop/window_shell/gtk/).
//
// Threading: as the Platform interface: operations may be called from any thread.
#pragma once

#include <atomic>

#include "desktop/platform/headless/headless_platform.h"

namespace quorbit::platform {

class LinuxPlatform : public HeadlessPlatform {
 public:
  LinuxPlatform();
  ~LinuxPlatform() override;

  // Whether an X display can be opened now (DISPLAY names one that answers).
  static bool display_available();

  // Windows, chrome and presentation (windows.cpp).
  WindowChrome window_chrome(std::string_view label) override;
  WindowSpec chrome_window_builder(WindowSpec builder, const WindowChrome& chrome) override;
  std::string hud_backdrop() override;
  Result<> focus_window(const AppHandle& app, std::string_view label) override;
  bool window_is_visible(const AppHandle& app, std::string_view label) override;
  Result<> set_window_visible(const AppHandle& app, std::string_view label, bool visible) override;
  Result<> toggle_activity(const AppHandle& app) override;
  Result<> exclude_windows_from_capture(const AppHandle& app, const std::vector<std::string>& labels) override;
  Result<> restore_windows_to_capture(const AppHandle& app, const std::vector<std::string>& labels) override;
  // Whether our windows are to be kept out of captures now (set by the two above); read by
  // the X11 capture, which hides them around its grabs.
  bool capture_exclusion() const { return capture_excluded_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> capture_excluded_{false};
};

}  // namespace quorbit::platform
