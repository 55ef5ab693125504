#pragma once
// The scrolling capture, offered by its state to the capture dispatcher's scrolling mode.
#include <expected>
#include <string>
#include <string_view>

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::ports {

// Why a scrolling capture cannot start without the scrolling capture's state (shown as a
// capture failure: "capture failed: " and this).
inline constexpr std::string_view scrolling_unavailable = "Scrolling capture state is unavailable.";

struct ScrollingCaptures {
  virtual ~ScrollingCaptures() = default;
  // Runs one session and publishes its picture; success also when the user cancelled,
  // else the sentence. Blocks for the session. Absent: "capture failed: " and
  // scrolling_unavailable.
  virtual std::expected<void, std::string> capture_scrolling(const window_shell::AppHandle& app) = 0;
};

}  // namespace quorbit::desktop::ports
