// The colour picker's panel on a platform without a display: no screen to pick from.
//
// Threading: as the interface (color_picker_panel.h); thread-safe.
#pragma once

#include "desktop/platform/color_picker_panel.h"

namespace quorbit::platform::null {

// Lets the steps of showing a colour picker run through without a panel: those without a value
// succeed and only the capture, which must produce an image, fails. It holds no data members, so a
// label passed to one method is unknown to the next.
class ColorPickerPanel : public platform::ColorPickerPanel {
 public:
  Result<Capture> capture_color_picker(const desktop::window_shell::AppHandle& app) override;
  Result<> configure_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label,
                                  const core::geometry::Rect& frame) override;
  // True, so the picker counts as kept between uses; the capability of the platform is read from
  // here.
  bool reuses_color_picker() override;
  Result<> prepare_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<> stage_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<> present_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  void hide_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  std::optional<desktop::records::Point> color_picker_pointer(const desktop::window_shell::AppHandle& app,
                                                              const core::geometry::Rect& frame) override;
  // Always empty, so callers must handle having nothing to pass to restore_activation.
  std::optional<ActivationSnapshot> activation_snapshot(const desktop::window_shell::AppHandle& app) override;
  void restore_activation(const desktop::window_shell::AppHandle& app, const ActivationSnapshot& snapshot) override;
};

}  // namespace quorbit::platform::null
