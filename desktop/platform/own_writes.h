// The ring of the program's own clipboard writes. The clipboard history watches the
// clipboard's change count; every write the program makes goes through `tracked` here,
// which remembers the change count the write produced together with a class, so the
// history neither records the program's temporary items nor takes its copies for another
// application's.
//
//   | class | written by                                                            |
//   |-------|-----------------------------------------------------------------------|
//   | 0     | a copy for the user: text, a picture or files, and dictated text left  |
//   |       | on the clipboard                                                       |
//   | 1     | a transient write of text delivery (its paste item, clearing, putting  |
//   |       | the saved contents back)                                               |
//   | 2     | a clipboard-history entry put back (copy or paste-back)                |
//   | 3     | never stored: `class_of` of a change count the ring does not hold      |
//
// The ring keeps the last 32 writes, oldest first; a change count occurs in it at most
// once (a later write ending at the same count replaces the earlier record).
//
// Threading: one process-wide mutex (`lock`) guards the ring. It is held across the
// whole read-count, write, read-count sequence, so a count is credited to the write that
// produced it when two threads write at once; the clipboard monitor holds it while it
// reads the clipboard and asks `class_of`. Writers wait for the main thread: never call
// a write here on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/time/time.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform::own_writes {

enum WriteClass : std::uint8_t {
  for_user = 0,
  transient = 1,
  history_entry = 2,
  foreign = 3,  // not in the ring
};

class OwnWrites {
 public:
  static constexpr std::size_t capacity = 32;
  // The class recorded with the change count, or 3 (foreign).
  std::uint8_t class_of(std::uint64_t change_count) const;
  // Replaces a record of the same count, appends, and drops the oldest beyond 32.
  void record(std::uint64_t change_count, std::uint8_t write_class);

 private:
  std::deque<std::pair<std::uint64_t, std::uint8_t>> ring_;  // (count, class), oldest first
};

// The process-wide ring and its mutex. Take `lock()` before touching `ring()`.
std::mutex& lock();
OwnWrites& ring();

// How long a write waits for the clipboard's change count to move after it: on X11 the
// count is counted from selection-owner events, which arrive a moment after the write.
inline constexpr std::chrono::milliseconds settle_limit{500};

namespace detail {
// The change count after a write that started at `before`: the first reading that
// differs from it within the settle limit on `clock` (read every 2 ms), else the last
// reading. The caller holds lock().
std::optional<std::uint64_t> settled_count(Pasteboard& pasteboard, std::optional<std::uint64_t> before,
                                           core::Clock& clock);
}  // namespace detail

// Runs `write` (which answers a Result or an expected) under the ring's lock and records
// the change count it produced with `write_class` when the count afterwards is known and
// the count before was unknown or differs from it. A successful write waits (up to the
// settle limit, on the writer's `clock`) for its change to arrive; a failed one reads the
// count once, and is recorded all the same when it still moved the count. Answers the
// write's result.
template <class Write>
auto tracked(std::uint8_t write_class, Pasteboard& pasteboard, core::Clock& clock, Write&& write) -> decltype(write()) {
  std::lock_guard guard(lock());
  auto before = pasteboard.pasteboard_change_count();
  auto result = write();
  auto after = result ? detail::settled_count(pasteboard, before, clock) : pasteboard.pasteboard_change_count();
  if (after && (!before || *before != *after)) ring().record(*after, write_class);
  return result;
}

// Copies for the user (class 0): text through the shell's clipboard facility (waiting on
// the application's clock), a PNG picture and a list of files through the platform.
// Errors are the user's sentence.
std::expected<void, std::string> write_text(const desktop::window_shell::AppHandle& app, std::string text);
Result<> write_image(Pasteboard& pasteboard, core::Clock& clock, std::string_view png);
Result<> write_files(Pasteboard& pasteboard, core::Clock& clock, const std::vector<std::string>& paths);
// A clipboard-history entry put back (class 2), with its source marker and concealed flag.
Result<> write_history_entry(Pasteboard& pasteboard, core::Clock& clock, const PasteboardContent& content,
                             std::string_view source_marker, bool concealed);

}  // namespace quorbit::platform::own_writes
