#pragma once
// The colour picker, offered by its state to the capture dispatcher's colour mode.
#include <expected>
#include <string>
#include <string_view>

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::ports {

// The answer of begin without the colour picker's state.
inline constexpr std::string_view color_picker_unavailable = "The color picker is unavailable.";

struct ColorPicks {
  virtual ~ColorPicks() = default;
  // Starts a pick over the screen; its refusal or failure sentence otherwise.
  // Absent: color_picker_unavailable.
  virtual std::expected<void, std::string> begin(const window_shell::AppHandle& app) = 0;
};

}  // namespace quorbit::desktop::ports
