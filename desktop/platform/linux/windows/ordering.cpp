// Keeping the application's floating windows (kept above others) below the window the
// person works in, and below alerts while a hold lasts. See linux_platform.h.
//
// A window's level on X11 is its keep-above flag. Lowering clears it on every window of
// ours except the focused one and remembers which were lowered; when no window is focused
// and no hold is left, the record goes and the lowered windows are kept above again.
// Windows that went away in between are skipped.
#include <gtk/gtk.h>

#include "desktop/platform/linux/linux_backend.h"
#include "desktop/platform/main_thread.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::platform {

namespace {

void set_keep_above(const AppHandle& app, const std::string& label, bool above) {
  auto* gtk = dynamic_cast<desktop::window_shell::GtkBackend*>(&app.backend());
  if (GtkWindow* window = gtk ? gtk->native_window(label) : nullptr) gtk_window_set_keep_above(window, above);
}

void restore(const AppHandle& app, const std::set<std::string, std::less<>>& lowered) {
  for (const auto& label : lowered)
    if (app.window(label)) set_keep_above(app, label, true);
}

}  // namespace

void LinuxBackend::lower_windows(const AppHandle& app) {
  auto& record = *lowered_windows_;
  for (const auto& info : app.windows()) {
    const auto& label = info.spec.label;
    if (label == record.focused || !info.spec.always_on_top || record.lowered.contains(label)) continue;
    record.lowered.insert(label);
    set_keep_above(app, label, false);
  }
}

std::set<std::string, std::less<>> LinuxBackend::take_lowered_if_done() {
  if (!lowered_windows_ || lowered_windows_->focused || !lowered_windows_->holds.empty()) return {};
  auto lowered = std::move(lowered_windows_->lowered);
  lowered_windows_.reset();
  return lowered;
}

Result<> LinuxBackend::foreground_window_focus_changed(const AppHandle& app, std::string_view label, bool focused) {
  std::string name(label);
  return on_main(app, [this, app, name, focused](MainThreadToken) -> Result<> {
    if (focused) {
      if (!lowered_windows_) lowered_windows_.emplace();
      lowered_windows_->focused = name;
      lower_windows(app);
      return {};
    }
    if (!lowered_windows_ || lowered_windows_->focused != name) return {};
    lowered_windows_->focused.reset();
    restore(app, take_lowered_if_done());
    return {};
  });
}

Result<> LinuxBackend::hold_foreground_windows(const AppHandle& app, std::string_view hold_label, bool hold) {
  std::string name(hold_label);
  return on_main(app, [this, app, name, hold](MainThreadToken) -> Result<> {
    if (hold) {
      if (!lowered_windows_) lowered_windows_.emplace();
      lowered_windows_->holds.insert(name);
      lower_windows(app);
      return {};
    }
    if (!lowered_windows_) return {};
    lowered_windows_->holds.erase(name);
    restore(app, take_lowered_if_done());
    return {};
  });
}

}  // namespace quorbit::platform
