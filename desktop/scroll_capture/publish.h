// The capture dispatcher's scrolling branch: runs one session and, when it yields a
// picture, publishes it as a full-page capture: saved to the library (with the partial
// note when the page was not captured to the end), the shutter, the card, the background
// reading, and for a partial capture the warning dialog.
//
// Threading: blocks its caller (the capture dispatcher's blocking task) for the session.
#pragma once

#include <expected>
#include <string>

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::scroll_capture {

// Success when the picture was published or the user cancelled; else the sentence.
std::expected<void, std::string> capture_scrolling(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::scroll_capture
