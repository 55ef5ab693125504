// The colour picker's panel: its frozen frame, the window it shows in, the pointer over it,
// and the activation it takes and gives back.
//
// Threading: operations may be called from any thread. Those with window work run it on the main
// thread through main_thread.h and wait for it, so a caller on another thread must not
// hold a lock that main-thread code takes.
// hide_color_picker posts without waiting;
// capture_color_picker blocks until the frame is taken: call it off the main thread.
#pragma once

#include <optional>
#include <string_view>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class ColorPickerPanel {
 public:
  virtual ~ColorPickerPanel() = default;

  /* 104 */ virtual Result<Capture> capture_color_picker(const desktop::window_shell::AppHandle& app) = 0;
  /* 105 */ virtual Result<> configure_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label,
                                                    const core::geometry::Rect& frame) = 0;
  /* 106 */ virtual bool reuses_color_picker() = 0;
  /* 107 */ virtual Result<> prepare_color_picker(const desktop::window_shell::AppHandle& app,
                                                  std::string_view label) = 0;
  /* 108 */ virtual Result<> stage_color_picker(const desktop::window_shell::AppHandle& app,
                                                std::string_view label) = 0;
  /* 109 */ virtual Result<> present_color_picker(const desktop::window_shell::AppHandle& app,
                                                  std::string_view label) = 0;
  /* 110 */ virtual void hide_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) = 0;
  /* 111 */ virtual std::optional<desktop::records::Point> color_picker_pointer(
      const desktop::window_shell::AppHandle& app, const core::geometry::Rect& frame) = 0;
  /* 112 */ virtual std::optional<ActivationSnapshot> activation_snapshot(
      const desktop::window_shell::AppHandle& app) = 0;
  /* 113 */ virtual void restore_activation(const desktop::window_shell::AppHandle& app,
                                            const ActivationSnapshot& snapshot) = 0;
};

}  // namespace quorbit::platform
