// The null color picker panel. See color_picker_panel.h.
#include "desktop/platform/null/color_picker_panel.h"

#include "desktop/platform/null/answers.h"

namespace quorbit::platform::null {

// Stands in for the colour picker's panel: capturing fails with an unsupported error, while
// configuring, preparing, staging, presenting and hiding succeed or return without touching a
// window. The pointer and the activation snapshot are empty. No step records anything, so none
// depends on an earlier one.
Result<Capture> ColorPickerPanel::capture_color_picker(const desktop::window_shell::AppHandle& app) {
  (void)app;
  return nothing<Result<Capture>>("capture_color_picker");
}

Result<> ColorPickerPanel::configure_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label,
                                                  const core::geometry::Rect& frame) {
  (void)app;
  (void)label;
  (void)frame;
  // Success for any label and frame; neither is checked, so an unknown label is no error here.
  return nothing<Result<>>("configure_color_picker");
}

// The one answer not taken from nothing, which would give false for a bool. NullPlatform copies it
// into the kept_color_picker capability.
bool ColorPickerPanel::reuses_color_picker() { return true; }

Result<> ColorPickerPanel::prepare_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) {
  (void)app;
  (void)label;
  return nothing<Result<>>("prepare_color_picker");
}

Result<> ColorPickerPanel::stage_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) {
  (void)app;
  (void)label;
  return nothing<Result<>>("stage_color_picker");
}

Result<> ColorPickerPanel::present_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) {
  (void)app;
  (void)label;
  return nothing<Result<>>("present_color_picker");
}

void ColorPickerPanel::hide_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) {
  (void)app;
  (void)label;
}

std::optional<desktop::records::Point> ColorPickerPanel::color_picker_pointer(
    const desktop::window_shell::AppHandle& app, const core::geometry::Rect& frame) {
  (void)app;
  (void)frame;
  // Empty rather than a point at 0,0, which a caller could mistake for a real position.
  return nothing<std::optional<desktop::records::Point>>("color_picker_pointer");
}

std::optional<ActivationSnapshot> ColorPickerPanel::activation_snapshot(const desktop::window_shell::AppHandle& app) {
  (void)app;
  // With no snapshot made here, restore_activation has nothing to put back and ignores its
  // argument.
  return nothing<std::optional<ActivationSnapshot>>("activation_snapshot");
}

void ColorPickerPanel::restore_activation(const desktop::window_shell::AppHandle& app,
                                          const ActivationSnapshot& snapshot) {
  (void)app;
  (void)snapshot;
}

}  // namespace quorbit::platform::null
