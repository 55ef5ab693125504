// The clipboard on X11: the change count and reads on connections of their own
// (x11_clipboard.h), writes through the GTK shell's clipboard, which owns the selection on
// our side; and the watch woken by the XFixes event of each new owner of CLIPBOARD.
//
// Threading: any thread; a write waits for the main thread, so it is refused there.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "desktop/platform/pasteboard.h"
#include "desktop/platform/pasteboard_watch.h"
#include "desktop/window_shell/clipboard.h"

namespace quorbit::platform::linux_platform {

class LinuxSession;

class PasteboardBackend final : public Pasteboard {
 public:
  explicit PasteboardBackend(std::shared_ptr<LinuxSession> session);

  std::optional<std::uint64_t> pasteboard_change_count() override;
  PasteboardSnapshot read_pasteboard() override;
  Result<> write_pasteboard(const PasteboardContent& content, std::string_view source_marker, bool concealed) override;
  Result<> clipboard_write_image(std::string_view png) override;
  Result<> clipboard_write_files(const std::vector<std::string>& paths) override;

  // Offers the targets through the shell's clipboard; `refused` is the sentence of a
  // failure. Text delivery writes its own targets through this too.
  Result<> write_clipboard_targets(std::vector<desktop::window_shell::ClipboardTarget> targets,
                                   std::string_view refused);

 private:
  std::shared_ptr<LinuxSession> session_;
};

class PasteboardWatchBackend final : public PasteboardWatch {
 public:
  std::optional<std::uint64_t> wait_for_pasteboard_change(std::optional<std::uint64_t> since,
                                                          std::chrono::milliseconds timeout) override;
};

}  // namespace quorbit::platform::linux_platform
