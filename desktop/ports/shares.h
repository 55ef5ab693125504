#pragma once
// Share links, offered by the sharing state to the preview cards' Share button.
#include <expected>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::ports {

// The answer of every share operation without the sharing state.
inline constexpr std::string_view sharing_unavailable = "Sharing is unavailable. Restart Quorbit and try again.";

struct Shares {
  virtual ~Shares() = default;
  // Makes a share link of the capture `id` shown on the card `window` and copies it; the
  // link's record ({"copied": …, …}) or the sentence. Blocks on the pools and the service.
  // Absent: sharing_unavailable.
  virtual std::expected<core::json::Value, std::string> create_preview_share(const window_shell::AppHandle& app,
                                                                             const std::string& window,
                                                                             const std::string& id) = 0;
};

}  // namespace quorbit::desktop::ports
