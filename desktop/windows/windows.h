// The application's own windows: the label rules, and opening a window by label — shown
// again when it exists, else built hidden from its recipe, placed and shown by the
// platform.
//
//   | label             | title                | inner size  | minimum    | shown by         |
//   |-------------------|----------------------|-------------|------------|------------------|
//   | "editor", editor-…| "Quorbit"            | 1100 × 760  | 922 × 400  | focus_window     |
//   | "settings"        | "Settings"           | 820 × 680   | 740 × 460  | focus_window     |
//   | "onboarding"      | "Welcome to Quorbit" | 880 × 760   | 800 × 620  | focus_onboarding |
//   | "library"         | "Quorbit Library"    | 1180 × 800  | 720 × 480  | focus_library    |
//   | any other label   | "Quorbit"            | 1100 × 760  | none       | focus_window     |
//
// The page is "index.html?surface=" + (editor labels: "editor", else the label) +
// ("&section=shortcuts" for a new settings window when asked) + the platform's chrome
// query for the label.
//
// Threading: the show functions run on the caller's thread, any thread; the window
// changes go to the main thread through the application handle, and platform
// operations that need the main thread go there themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/records/window_labels.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::windows {

// The label rules (records/window_labels.h).

// Set before asking for a settings window that does not exist yet, to open it on its
// shortcuts section; the next build of "settings" clears it.
inline std::atomic<bool> open_on_shortcuts{false};

using ShowResult = std::expected<void, std::string>;  // the error's display text

// Shows exactly the window with this label on the display (none: the one under the
// pointer), building it first when it does not exist.
ShowResult show_window_exact(const window_shell::AppHandle& app, std::string_view label,
                             std::optional<std::uint32_t> display = std::nullopt);
// As show_window_exact, except that "editor" means the editor session last worked in.
ShowResult show_window_on(const window_shell::AppHandle& app, std::string_view label,
                          std::optional<std::uint32_t> display = std::nullopt);
// Starts loading the chosen local model ahead of a spoken request (an editor opening, a
// voice take) on the blocking pool; nothing without a model runtime.
void warm_model(const window_shell::AppHandle& app);
// Tells planning, the recording takes and the activity log that an editor label is open
// again (an editor shown anew or taken back from its card).
void reopen_editor_work(const window_shell::AppHandle& app, const std::string& label);

// Brings the activity log up and gives it the keyboard, as a window chosen from a menu
// comes: shown at the top right of the work area when it was hidden, raised where it is
// when it shows already, also below another window of ours (a second choice never hides
// it, as the panel's own toggle would). Working in another of our windows afterwards
// lowers it below that one.
ShowResult show_activity(const window_shell::AppHandle& app);

// show_window_on for handlers that cannot return an error: "Could not open {label}: {error}"
// on standard error.
void show_window_from_event(const window_shell::AppHandle& app, std::string_view label);

}  // namespace quorbit::desktop::windows
