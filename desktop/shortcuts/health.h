// Shortcut health: the list of shortcuts that are not in force and why, published to
// the windows on every change, and told to the user once after launch.
//
// Problem, as commands return it and "shortcut-problems-changed" carries it (keys in
// this order):
//   {"action":"PickColor","binding":{"key_code":8,"modifiers":4352,"key_label":"C"},
//    "message":"Another Quorbit action already uses this shortcut.","help":null}
//
// shortcut-notice.json, in the settings folder: the failing actions the user was last
// told about, as one compact JSON array of action names in ascending byte order without
// repeats (["CaptureRegion","OpenLibrary"]), no spaces, no final line break. Absent when
// nothing was announced or the last launch had no problems. A file that cannot be read
// or parsed counts as the empty set. Written whole to a temporary file in the same
// folder, flushed and renamed over the old one.
//
// Telling the user: a desktop notification "A Quorbit shortcut is unavailable" with an
// "Open Settings" action when the notification server takes it; otherwise the Settings
// window opens on its Shortcuts section, once for each new set of failing actions and
// never while setup is unfinished.
//
// Threading: ShortcutHealth is thread-safe (one mutex, held only to copy or swap the
// list; the event is sent after it is released).
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/settings/hot_key_binding.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::shortcuts {

struct Problem {
  platform::HotkeyAction action;
  core::settings::HotKeyBinding binding;
  std::string message;              // why, as one sentence
  std::optional<std::string> help;  // the platform's extra help for the binding

  // Asks the platform for the help text.
  [[nodiscard]] static Problem make(const window_shell::AppHandle& app, platform::HotkeyAction action,
                                    const core::settings::HotKeyBinding& binding, std::string message);
  [[nodiscard]] core::json::Value to_json() const;
  friend bool operator==(const Problem&, const Problem&) = default;
};
void to_json(core::json::Value& out, const Problem& problem);  // for command results
[[nodiscard]] core::json::Value problems_json(const std::vector<Problem>& problems);

class ShortcutHealth {
 public:
  [[nodiscard]] std::vector<Problem> problems() const;
  // Swaps the list; true when the old one was empty.
  bool swap(std::vector<Problem> problems);
  [[nodiscard]] bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Problem> problems_;  // under mutex_, in the order registration found them
};

// Puts the list in place and sends "shortcut-problems-changed" with it.
void replace(const window_shell::AppHandle& app, std::vector<Problem> problems);
// Empties a list that is not empty (and tells the windows); an empty one stays silent.
void clear(const window_shell::AppHandle& app);
// Prints each problem, replaces the list and shows a notification; true when nothing had
// to be shown or the notification server took it.
bool announce(const window_shell::AppHandle& app, const std::vector<Problem>& problems);
// The launch's report: announce, and where no notification could be shown, open the
// Settings window on its Shortcuts section once per new set of failing actions.
void report_at_launch(const window_shell::AppHandle& app, const std::vector<Problem>& problems,
                      const std::optional<std::filesystem::path>& notice_file);
// Shows the Settings window on its Shortcuts section (posted to the main loop).
void open_shortcut_settings(const window_shell::AppHandle& app);

// The set of actions in a notice file; empty when it is missing or unreadable.
[[nodiscard]] std::vector<std::string> read_notice(const std::filesystem::path& file);

// Commands.
[[nodiscard]] std::vector<Problem> shortcut_problems(const ShortcutHealth& health);
[[nodiscard]] std::expected<std::vector<Problem>, std::string> retry_shortcuts(const window_shell::AppHandle& app);
[[nodiscard]] std::expected<void, std::string> open_hotkey_settings(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::shortcuts
