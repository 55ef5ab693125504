// The area-selection input of a voice take on X11: while a take may draw a rectangle
// with the mouse, one override-redirect InputOnly window covers each RandR monitor and
// takes the button events, so the application underneath gets neither the press nor
// the release of the drag. The left button's press, drag and release are reported in
// root points; ending the input waits until every mouse button is up, so a release is
// never delivered to the window below.
//
// The windows are made with Xlib on GDK's own connection (so their events come through
// GDK's loop) and selected for core pointer events, which a filter on GDK's event stream
// handles before GDK looks at them. They are kept in a pool, rebuilt when the monitors
// change, and unmapped whenever no take owns the input.
//
// Threading: main thread only (GDK's connection).
#pragma once

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "desktop/platform/error.h"

namespace quorbit::desktop::voice_capture::x11::voice_input {

inline constexpr const char* button_held_sentence = "Release the mouse button, then hold the capture shortcut again.";
inline constexpr const char* no_display_sentence = "No display is available for selection.";

// The take's pointer handler: (take id, left button went down, went up, x, y in points).
using Report = std::function<void(const std::string&, bool, bool, double, double)>;

// Builds the pool for the current monitors (or keeps it when they did not change).
platform::Result<> prepare();
// Starts the input for a take, ending any other first. `button_held` says a button went
// down before the shortcut; the input then refuses.
platform::Result<> begin(const std::string& take_id, bool button_held, Report report);
// Ends the take's input once no mouse button is down; `done` becomes true when it has
// ended (at once when the take does not own the input).
void finish(const std::string& take_id, std::promise<bool> done);
// Ends any input and unmaps the pool (exit).
void close_all();
// The pool's windows that are mapped now (X ids).
std::vector<unsigned long> mapped_window_ids();

}  // namespace quorbit::desktop::voice_capture::x11::voice_input
