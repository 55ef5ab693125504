// The Pasteboard backend: the change count and reads on connections of their own
// (x11_clipboard.h), writes through the GTK shell's clipboard, which owns the selection
// on our side.
#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/linux/pasteboard/pasteboard_backend.h"
#include "desktop/platform/linux/pasteboard/x11_clipboard.h"

namespace quorbit::platform {

namespace {

// Made on first use and never destroyed: the clipboard monitor's thread is detached
// and may still be waiting on the counter, or reading, while the process exits; a
// connection closed under it by a static destructor ends the process with Xlib's I/O
// error instead. Null when the display has no XFixes.
x11::ClipboardCounter* counter() {
  static auto* made = x11::ClipboardCounter::open().release();
  return made;
}

x11::ClipboardReader* reader() {
  static auto* made = x11::ClipboardReader::open().release();
  return made;
}

}  // namespace

linux_platform::PasteboardBackend::PasteboardBackend(std::shared_ptr<linux_platform::LinuxSession> session)
    : session_(std::move(session)) {}

std::optional<std::uint64_t> linux_platform::PasteboardBackend::pasteboard_change_count() {
  auto* c = counter();
  if (c == nullptr) return std::nullopt;
  return c->count();
}

std::optional<std::uint64_t> linux_platform::PasteboardWatchBackend::wait_for_pasteboard_change(
    std::optional<std::uint64_t> since, std::chrono::milliseconds timeout) {
  auto* c = counter();
  if (c == nullptr) return std::nullopt;
  return c->wait_for_change(since ? *since : c->count(), timeout);
}

PasteboardSnapshot linux_platform::PasteboardBackend::read_pasteboard() {
  PasteboardSnapshot snapshot;
  auto count = pasteboard_change_count();
  if (auto* r = reader()) snapshot = r->read();
  snapshot.change_count = count;
  return snapshot;
}

Result<> linux_platform::PasteboardBackend::write_clipboard_targets(
    std::vector<desktop::window_shell::ClipboardTarget> targets, std::string_view refused) {
  auto app = session_->running_app();
  // The write runs on the main thread and is waited for: from the main thread itself it
  // would never run.
  if (!app || app->is_main_thread()) return std::unexpected(PlatformError::clipboard(std::string(refused)));
  if (!app->clipboard().write_targets(std::move(targets)).get())
    return std::unexpected(PlatformError::clipboard(std::string(refused)));
  return {};
}

Result<> linux_platform::PasteboardBackend::write_pasteboard(const PasteboardContent& content,
                                                             std::string_view source_marker, bool concealed) {
  if (content.kind == PasteboardContent::Kind::files && content.files.empty())
    return std::unexpected(PlatformError::clipboard("The clipboard entry could not be prepared. Please try again."));
  return write_clipboard_targets(x11::clipboard_targets(content, source_marker, concealed),
                                 "The entry could not be put on the clipboard. Please try again.");
}

Result<> linux_platform::PasteboardBackend::clipboard_write_image(std::string_view png) {
  auto size = x11::png_header_size(png);
  if (!size)
    return std::unexpected(
        PlatformError::clipboard("The screenshot could not be prepared for copying. Please try again."));
  return write_clipboard_targets(
      x11::clipboard_targets(PasteboardContent::of_image(std::string(png), size->first, size->second), {}, false),
      "The screenshot could not be copied. Please try again or save it as a PNG.");
}

Result<> linux_platform::PasteboardBackend::clipboard_write_files(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::unexpected(PlatformError::clipboard("The file could not be prepared for copying."));
  return write_clipboard_targets(x11::clipboard_targets(PasteboardContent::of_files(paths), {}, false),
                                 "The file could not be copied. Please try again.");
}

}  // namespace quorbit::platform
