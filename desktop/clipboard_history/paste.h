// Paste-back: an entry chosen in the clipboard history goes back on the clipboard and,
// where the program may post keystrokes, Ctrl+V goes to the application that had the
// keyboard before the palette opened. Always answers an `Outcome`, never an error:
//
//   | kind                | wire                 | meaning                                     |
//   |---------------------|----------------------|---------------------------------------------|
//   | pasted              | "pasted"             | on the clipboard, and Ctrl+V was posted      |
//   | copied              | "copied"             | on the clipboard; the user pastes by hand    |
//   | needs_accessibility | "needsAccessibility" | on the clipboard; keystrokes not allowed     |
//   | needs_reveal        | "needsReveal"        | nothing done: a secret not revealed          |
//   | failed              | "failed"             | nothing done, or the clipboard write failed  |
//
// On X11 a keystroke cannot be addressed to a process: "to the target's process" means
// pressing only while the active window belongs to the target, else a posting failure.
// The entry stays on the clipboard after the paste.
//
// Threading: deliver blocks (up to about 600 ms in 20 ms steps): run it on the blocking
// pool. The store lock is held only while the content is built.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "clipboard/store/store.h"
#include "core/json/json.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::clipboard_history::paste {

enum class Kind { pasted, copied, needs_accessibility, needs_reveal, failed };

struct Outcome {
  Kind kind = Kind::failed;
  std::optional<std::string> message;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};
core::json::Value to_json(const Outcome& outcome);

// The entry's clipboard content, with its source bundle id, or the sentence why not.
struct Content {
  platform::PasteboardContent content;
  std::optional<std::string> source;
};
std::expected<Content, std::string> content_of(const clipboard::Store& store, const clipboard::Entry& entry,
                                               const std::optional<std::filesystem::path>& staging);

Outcome deliver(const window_shell::AppHandle& app, const std::string& id, bool reveal);
Outcome deliver_keystroke(const window_shell::AppHandle& app, const platform::ForegroundApplication& target);
Outcome press(const window_shell::AppHandle& app, bool to_process, const platform::ForegroundApplication& target);
void announce_copied(const window_shell::AppHandle& app, const Outcome& outcome);

}  // namespace quorbit::desktop::clipboard_history::paste
