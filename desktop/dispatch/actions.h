// Where every capture shortcut and every capture item of the tray menu starts: the
// action runs as a background task, and a failure reaches the user three ways at once —
// one line on standard error, the event "capture-error" to every window (the sentence as
// its payload) and the message dialog "Quorbit capture", which is not waited for.
//
//   | action                                  | capture() does                          |
//   |-----------------------------------------|-----------------------------------------|
//   | OpenLibrary, OpenEditor, OpenSettings   | shows "library", "editor", "settings"   |
//   | ClipboardHistory                        | shows or hides the clipboard palette    |
//   | Dictate, CommandMode                    | nothing; success                        |
//   | StopVideo                               | stops the recording (none: success)     |
//   | every other action                      | the capture feature (ports/captures.h)  |
//
// Every other action passes the capture feature's guards (ports/captures.h): another
// capture, then the captures the capture lease's rule lets block it (a video recording, a
// voice take, the colour picker).
//
// Every action first takes an activity lease, so an update never restarts the program
// under a capture; while a restart is approved the lease's sentence is the answer.
//
// Threading: dispatch and dispatch_from_menu run on the thread that delivers the
// shortcut or the menu choice (the main thread) and return at once. dispatch_after and
// capture block their caller and run on the blocking pool; window work goes to the main
// thread.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::dispatch {

// Starts the action in the background, unless a new shortcut is being recorded in the
// settings or setup window (then nothing happens at all).
void dispatch(const window_shell::AppHandle& app, platform::HotkeyAction action);
// As dispatch, after the platform's menu capture delay, so that the menu has closed
// before the screen is read.
void dispatch_from_menu(const window_shell::AppHandle& app, platform::HotkeyAction action);

// Waits the delay (none when zero), runs the action and reports its failure.
void dispatch_after(const window_shell::AppHandle& app, std::chrono::milliseconds delay, platform::HotkeyAction action);

// Carries the action out; the error is the user's sentence.
[[nodiscard]] std::expected<void, std::string> capture(const window_shell::AppHandle& app,
                                                       platform::HotkeyAction action);

}  // namespace quorbit::desktop::dispatch
