// The Linux platform's drags out of our windows: each runs its window work on the main
// thread (drags.h).
#include "desktop/platform/linux/windows/drags.h"
#include "desktop/platform/linux/windows/windows_backend.h"
#include "desktop/platform/main_thread.h"

namespace quorbit::platform {

// Copies the label and paths into closures for the main thread, because the views may not outlive
// the call, then passes on what linux_drags returns.
Result<> linux_platform::WindowsBackend::drag_out(const desktop::window_shell::AppHandle& app, std::string_view label,
                                                  std::string_view path) {
  return on_main(app, [this, app, name = std::string(label), file = std::string(path)](MainThreadToken) {
    return linux_drags::drag_out(app, name, file, [this, app, name](bool dropped_off_screen) {
      // Runs when the drag ends, so it holds its own app and name, and this must still be alive;
      // true only comes for "preview-" labels.
      if (dropped_off_screen && card_dropped_off_screen_) card_dropped_off_screen_(app, name);
    });
  });
}

Result<> linux_platform::WindowsBackend::drag_files(const desktop::window_shell::AppHandle& app, std::string_view label,
                                                    const std::vector<std::string>& paths) {
  return on_main(app, [app, name = std::string(label), paths](MainThreadToken) {
    // A button already released counts as success with no drag begun.
    return linux_drags::drag_files(app, name, paths);
  });
}

}  // namespace quorbit::platform
