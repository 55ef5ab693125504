// The scrolling capture's bar window "scroll-capture" and its Escape key: made, placed,
// resized and closed on the main thread. On the GTK shell the bar is an undecorated
// window kept above the others and out of the taskbar, on glass where a compositor runs
// and otherwise (the "hud" backdrop) a panel whose corners its shape cuts round. Escape
// is grabbed (XGrabKey on the root, on an X connection of the grab's own) for the session
// only, so it finishes the capture whichever window has the keyboard. On the headless
// shell the bar is the shell's window and Escape cannot be grabbed.
//
// Threading: any thread; the work runs on the main thread and is waited for.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::scroll_capture::bar {

inline constexpr double width = 580;
inline constexpr double height = 144;

// Builds the (hidden) bar; the error is the shell's text.
std::expected<void, std::string> create(const window_shell::AppHandle& app);
// Places it on the monitor holding the selection's centre (right side, or left when the
// selection reaches that far right; 56 points below the top) and shows it. The error is
// that of showing; a placement that cannot be made is skipped.
std::expected<void, std::string> place_and_show(const window_shell::AppHandle& app,
                                                const core::geometry::Rect& selection);
// 580 × height, kept on its monitor (32 points below the top, 16 above the bottom).
std::expected<void, std::string> resize(const window_shell::AppHandle& app, std::uint32_t height);
void close(const window_shell::AppHandle& app);

// Grabs Escape; `pressed` runs on the main thread on each press. The error names why.
std::expected<void, std::string> grab_escape(const window_shell::AppHandle& app, std::function<void()> pressed);
void release_escape(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::scroll_capture::bar
