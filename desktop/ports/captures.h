#pragma once
// The captures themselves, offered by the capture feature's state to the dispatcher
// (desktop/dispatch/actions.h), which has already taken the activity lease, answered the
// window actions and refused a capture beside a video recording.
#include <expected>
#include <string>

#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::ports {

struct Captures {
  virtual ~Captures() = default;
  // One capture at a time: refuses while another capture, a voice take or the colour
  // picker runs, then starts the action's capture and waits for it; the error is the
  // user's sentence. Never absent where a capture can be asked for: the dispatcher
  // fetches it as it fetched the capture state, a programming error when unmanaged.
  virtual std::expected<void, std::string> capture(const window_shell::AppHandle& app,
                                                   platform::HotkeyAction action) = 0;
};

}  // namespace quorbit::desktop::ports
