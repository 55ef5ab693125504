// The parts of the preview windows' native side that every platform shares: the web
// half of dismissing a card window, the card capacity of a display, the default name of
// a screenshot file, and the headless stand-in of a display (one 1440 × 900 screen) so
// the program without a display shows web cards in a browser.
//
// Threading: any thread; dismiss_web_card reaches the window through the shell.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/annotation/geometry.h"
#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform::web_cards {

inline constexpr std::string_view window_closed_sentence = "The screenshot window has closed.";
// How long a dismissed card window stays after "preview-leave", for the page to slide out.
inline constexpr std::chrono::milliseconds leave_delay{580};

// Sends "preview-leave" to the window and asks it to close 0.58 s later (as its close
// button would), without waiting; "The screenshot window has closed." when no window
// has the label.
Result<> dismiss_web_card(const desktop::window_shell::AppHandle& app, std::string_view label);

// How many 240 × 160 cards stack on a display of this frame and visible frame (y down):
// the visible frame less 110 points at the top and 128 at the bottom of the screen.
std::uint32_t capacity(const core::geometry::Rect& screen, const core::geometry::Rect& visible);

// "Quorbit 2026-03-01 at 09.05.07.png": the local time in a fixed form whatever the
// user's locale.
std::string screenshot_file_name(std::chrono::system_clock::time_point now);

// The pinned frame of an image of width × height in the visible frame (y down): the
// longer side between 240 and the limit (48% of the frame, at most 560 × 420), 18 points
// in from the top-right corner, stepping 24 points down and left per cascade index.
core::geometry::Rect pinned_frame(const core::geometry::Rect& visible, double width, double height,
                                  std::uint32_t cascade);
// The minimum size of a pin: its longer side at least 180.
std::pair<double, double> pin_minimum(double width, double height);

// The headless display: one 1440 × 900 screen with no panels.
inline const core::geometry::Rect headless_screen = core::geometry::Rect::of(0, 0, 1440, 900);
PreviewDisplay headless_display();

}  // namespace quorbit::platform::web_cards
