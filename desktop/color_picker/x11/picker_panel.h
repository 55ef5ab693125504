// The colour picker's panel on X11: a borderless override-redirect window over one
// monitor, covered with the frame of the display taken before it maps, given the keyboard
// while it is presented (picker_panel.cpp says how), the pointer over it, and the
// activation it takes and gives back.
//
// Threading: as platform::ColorPickerPanel.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "desktop/platform/color_picker_panel.h"

namespace quorbit::platform {
class Screenshots;
namespace linux_platform {
class LinuxSession;
}
namespace x11 {
class FrozenScreen;
}
}  // namespace quorbit::platform

namespace quorbit::desktop::color_picker::x11 {

class PickerPanel : public platform::ColorPickerPanel {
 public:
  // The session's capture grabs the display's frame; the screenshots answer which
  // display is under the pointer.
  PickerPanel(platform::linux_platform::LinuxSession& session, platform::Screenshots& screenshots);
  ~PickerPanel() override;

  bool reuses_color_picker() override;
  platform::Result<> prepare_color_picker(const window_shell::AppHandle& app, std::string_view label) override;
  platform::Result<> configure_color_picker(const window_shell::AppHandle& app, std::string_view label,
                                            const core::geometry::Rect& frame) override;
  platform::Result<> stage_color_picker(const window_shell::AppHandle& app, std::string_view label) override;
  platform::Result<> present_color_picker(const window_shell::AppHandle& app, std::string_view label) override;
  void hide_color_picker(const window_shell::AppHandle& app, std::string_view label) override;
  platform::Result<platform::Capture> capture_color_picker(const window_shell::AppHandle& app) override;
  // The pointer relative to a rectangle of the screen (top-left origin, as X11's own).
  std::optional<records::Point> color_picker_pointer(const window_shell::AppHandle& app,
                                                     const core::geometry::Rect& frame) override;
  std::optional<platform::ActivationSnapshot> activation_snapshot(const window_shell::AppHandle& app) override;
  void restore_activation(const window_shell::AppHandle& app, const platform::ActivationSnapshot& snapshot) override;

 private:
  std::shared_ptr<platform::x11::FrozenScreen> frozen();
  // Lets the frozen display of the pick go (our windows it still hid come back).
  void let_frozen_go();

  platform::linux_platform::LinuxSession& session_;
  platform::Screenshots& screenshots_;
  // The display frozen by the latest capture_color_picker, in the X server, from the
  // capture until the pick ends: staging covers the picker with it.
  std::mutex picker_mutex_;
  std::shared_ptr<platform::x11::FrozenScreen> frozen_;  // under picker_mutex_
  core::geometry::Rect picker_place_;                    // the display the picker covers; main thread
};

}  // namespace quorbit::desktop::color_picker::x11
