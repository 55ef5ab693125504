// The keys and clicks that act on previews on X11, and the quick preview panel.
//
// There is no global key listener. While the pointer is over a preview card or a pinned
// window, Space, Escape and Alt+Escape (with the NumLock and CapsLock variants) are
// grabbed on the root window with a synchronous passive grab: a press this module
// handles is taken, any other is replayed to the focused window unchanged. No other key
// is grabbed, read or logged. The grab is dropped when the pointer leaves and no panel
// is up.
//
//   key (over)          action
//   Space (card)        the quick preview of the card's full image while Space is held
//   Space (pinned)      the card's edit
//   Escape              dismisses the card under the pointer; Alt+Escape all cards
//   Space / Escape      while the panel is up: swallowed / hides it
//   (any)               while a dialog of ours is open: replayed to the focused window
//
// The panel "Screenshot quick preview" is centred in the work area of the card's
// monitor, the image scaled by s = min(max(0.82 W - 24, 1) / w, max(0.82 H - 24, 1) / h)
// (up or down) inside a 12 px margin; it never takes input (an empty input shape).
// While it is up, XInput2 raw button presses (on a connection of their own) hide it.
//
// What the keys do to cards is the cards' own answer, ports::CardKeys.
//
// Threading: main thread only.
#pragma once

#include <optional>
#include <string>

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::preview::x11 {

// The pointer is over the card of a preview window, or no longer.
void pointer_over(const desktop::window_shell::AppHandle& app, const std::string& label, bool over);
// A preview window closes: its panel goes, and its hover with it.
void window_closing(const std::string& label);

// The panel, for tests and the card's own dismissal.
bool show_quick_preview(const desktop::window_shell::AppHandle& app, const std::string& label, const std::string& png);
bool hide_quick_preview();
// Hides the panel when it shows this card's image.
bool hide_quick_preview_of(const std::string& label);
// The panel's size for an image of w × h in a work area of W × H.
std::pair<double, double> panel_size(double w, double h, double W, double H);

}  // namespace quorbit::desktop::preview::x11
