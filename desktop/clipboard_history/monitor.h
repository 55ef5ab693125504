// The background side of the clipboard history: the thread "clipboard-history" opens the
// store (retrying with growing waits: 2, 4, 8, 16, 32, then 60 s), runs a start-up pass
// over the stored entries, then polls the clipboard each time it changes hands (the
// platform's watch wakes it; a platform without one is polled every 400 ms), turns each
// new copy into an entry and runs store maintenance at most every 5 s. `catch_up` lets
// the palette list a copy made just before it opens.
//
// One poll holds the seen-count lock from its first step to its last, so the thread's
// poll and a catch-up never record the same change twice. The first poll after launch or
// after enabling only primes the count: what was on the clipboard then is never recorded.
//
// Threading: start is called once by the launch sequence; catch_up from any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/settings/snapshot.h"
#include "desktop/clipboard_history/history.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/platform/types.h"

namespace quorbit::desktop::clipboard_history {

// The source name of the program's own copies.
inline constexpr std::string_view own_name = "Quorbit";

struct Source {
  std::optional<std::string> bundle_id;
  std::optional<std::string> name;
  std::optional<platform::ForegroundApplication> focused;  // set only when the source came from it
};

// Applies the settings and starts the thread; "Could not start clipboard history: {}"
// on standard error when it cannot.
void start(const window_shell::AppHandle& app, const core::settings::Settings& settings);

// One poll of `pasteboard`; the copying application is asked of the app's Shell.
// `catch_up` polls never prime the count.
void poll(const window_shell::AppHandle& app, ClipboardHistory& history, platform::Pasteboard& pasteboard,
          bool catch_up);
bool changed_since_seen(ClipboardHistory& history, platform::Pasteboard& pasteboard);
// Polls on the blocking pool when the clipboard changed since the last poll, waiting at
// most `timeout` for it (the poll goes on after a time-out).
void catch_up(const window_shell::AppHandle& app, std::chrono::milliseconds timeout);

Source resolve_source(const std::optional<std::string>& marker,
                      const std::optional<platform::ForegroundApplication>& focused, std::string_view own_bundle_id,
                      ClipboardHistory& history);

// The program's own bundle id on Linux: its desktop-file id.
std::string own_bundle_id();

}  // namespace quorbit::desktop::clipboard_history
