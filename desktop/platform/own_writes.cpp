// The ring of the program's own clipboard writes. See own_writes.h.
#include "desktop/platform/own_writes.h"

#include <algorithm>

#include "core/time/time.h"
#include "desktop/platform/shell.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::platform::own_writes {

// Remembers which clipboard change counts came from the program itself and why. The write
// functions choose a class and hand `tracked` the actual write; it holds the lock, reads the count
// before and after, and records the new one in the ring. settled_count covers the delay between a
// write and its count moving. class_of scans the ring without locking, so its caller must hold
// lock().
std::uint8_t OwnWrites::class_of(std::uint64_t change_count) const {
  for (const auto& [count, write_class] : ring_)
    if (count == change_count) return write_class;
  return foreign;
}

void OwnWrites::record(std::uint64_t change_count, std::uint8_t write_class) {
  // Removing the old record first keeps counts unique and makes the rewritten one the newest: with
  // (7, transient) held, recording 7 for_user leaves one pair, at the back.
  std::erase_if(ring_, [&](const auto& record) { return record.first == change_count; });
  ring_.emplace_back(change_count, write_class);
  while (ring_.size() > capacity) ring_.pop_front();
}

// Never destroyed: a clipboard restore's thread may write while the program's end
// destroys static objects.
std::mutex& lock() {
  static auto& mutex = *new std::mutex;
  return mutex;
}

OwnWrites& ring() {
  static auto& writes = *new OwnWrites;
  return writes;
}

namespace detail {

std::optional<std::uint64_t> settled_count(Pasteboard& pasteboard, std::optional<std::uint64_t> before,
                                           core::Clock& clock) {
  auto after = pasteboard.pasteboard_change_count();
  // Without a count before there is nothing to wait for: any known count is the write's.
  if (!after || !before) return after;
  auto deadline = clock.steady() + settle_limit;
  // Polls until the count moves: with 41 before, readings of 41, 41, 42 return 42 after two
  // sleeps. At the deadline it returns 41, and `tracked` then records nothing.
  while (*after == *before && clock.steady() < deadline) {
    clock.sleep_for(std::chrono::milliseconds(2));
    after = pasteboard.pasteboard_change_count();
    // A count that becomes unknown ends the wait, as there is no longer a value to compare.
    if (!after) return after;
  }
  return after;
}

}  // namespace detail

std::expected<void, std::string> write_text(const desktop::window_shell::AppHandle& app, std::string text) {
  auto& pasteboard = *app.state<Shell>().pasteboard;
  return tracked(for_user, pasteboard, *desktop::window_shell::app_clock(app),
                 [&]() -> std::expected<void, std::string> {
                   // get() blocks until the shell has answered, with the ring's lock held. Moving
                   // the text out is fine because `tracked` runs this lambda once.
                   if (!app.clipboard().write_text(std::move(text)).get())
                     return std::unexpected(std::string("The text could not be copied."));
                   return {};
                 });
}

Result<> write_image(Pasteboard& pasteboard, core::Clock& clock, std::string_view png) {
  return tracked(for_user, pasteboard, clock, [&] { return pasteboard.clipboard_write_image(png); });
}

Result<> write_files(Pasteboard& pasteboard, core::Clock& clock, const std::vector<std::string>& paths) {
  return tracked(for_user, pasteboard, clock, [&] { return pasteboard.clipboard_write_files(paths); });
}

Result<> write_history_entry(Pasteboard& pasteboard, core::Clock& clock, const PasteboardContent& content,
                             std::string_view source_marker, bool concealed) {
  // Recorded apart from for_user copies, so a reader of class_of can tell an entry put back from a
  // new copy.
  return tracked(history_entry, pasteboard, clock,
                 [&] { return pasteboard.write_pasteboard(content, source_marker, concealed); });
}

}  // namespace quorbit::platform::own_writes
