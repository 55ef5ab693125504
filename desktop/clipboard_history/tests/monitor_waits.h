// What a test of the clipboard history waits for instead of a poll's time: the monitor
// has primed its change count (a copy made after this is recorded), and it has seen
// every change of the clipboard made so far (what it would record is recorded).
#pragma once

#include <mutex>

#include "desktop/clipboard_history/history.h"
#include "desktop/platform/platform.h"

namespace quorbit::desktop::clipboard_history::testing {

inline bool monitor_primed(const window_shell::AppHandle& app) {
  auto history = app.try_state<ClipboardHistory>();
  if (!history) return false;
  std::lock_guard lock(history->seen_mutex());
  return history->seen_count.has_value();
}

inline bool monitor_caught_up(const window_shell::AppHandle& app) {
  auto history = app.try_state<ClipboardHistory>();
  auto shell = app.try_state<platform::Shell>();
  if (!history || !shell) return false;
  auto count = shell->pasteboard->pasteboard_change_count();
  std::lock_guard lock(history->seen_mutex());
  return count && history->seen_count == count;
}

}  // namespace quorbit::desktop::clipboard_history::testing
