// Keeping the application's floating windows (kept above others) below the window the
// person works in, and below alerts while a hold lasts. See linux_platform.h.
//
// A window's level on X11 is its keep-above flag. Lowering clears it on every window of
// ours except the focused one, stacks it right below the focused one (a window manager
// puts a window that leaves the upper layer at the top of the normal one, where it would
// still cover the window the person works in) and remembers which were lowered; when no
// window is focused and no hold is left, the record goes and the lowered windows are kept
// above again. Windows that went away in between are skipped.
//
// A dialog of ours (a file chooser, a confirmation), modal to one of our windows, takes
// the focus from that window while the person still works in it: while one is open, a
// lost focus restores nothing, and the floating windows stay below the dialog too.
#include <gtk/gtk.h>

#include "desktop/platform/linux/windows/windows_backend.h"
#include "desktop/platform/main_thread.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::platform {

namespace {

GtkWindow* gtk_window_of(const desktop::window_shell::AppHandle& app, const std::string& label) {
  auto* gtk = app.backend().gtk();
  return gtk ? gtk->native_window(label) : nullptr;
}

void set_keep_above(const desktop::window_shell::AppHandle& app, const std::string& label, bool above) {
  if (GtkWindow* window = gtk_window_of(app, label)) gtk_window_set_keep_above(window, above);
}

// Stacks the window right below the one of that label, through the window manager.
void stack_below(const desktop::window_shell::AppHandle& app, const std::string& label,
                 const std::optional<std::string>& focused) {
  GtkWindow* window = gtk_window_of(app, label);
  GtkWindow* above = focused ? gtk_window_of(app, *focused) : nullptr;
  GdkWindow* lowered = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  GdkWindow* sibling = above ? gtk_widget_get_window(GTK_WIDGET(above)) : nullptr;
  if (lowered && sibling && gdk_window_is_visible(lowered) && gdk_window_is_visible(sibling))
    gdk_window_restack(lowered, sibling, FALSE);
}

// Whether a dialog of ours, modal to one of our windows, is on screen.
bool modal_dialog_open() {
  GList* toplevels = gtk_window_list_toplevels();
  bool open = false;
  for (GList* t = toplevels; t && !open; t = t->next) {
    auto* window = GTK_WINDOW(t->data);
    open = GTK_IS_DIALOG(window) && gtk_window_get_modal(window) && gtk_window_get_transient_for(window) &&
           gtk_widget_get_visible(GTK_WIDGET(window));
  }
  g_list_free(toplevels);
  return open;
}

void restore(const desktop::window_shell::AppHandle& app, const std::set<std::string, std::less<>>& lowered) {
  for (const auto& label : lowered)
    if (app.window(label)) set_keep_above(app, label, true);
}

}  // namespace

void linux_platform::WindowsBackend::lower_windows(const desktop::window_shell::AppHandle& app) {
  auto& record = *lowered_windows_;
  for (const auto& info : app.windows()) {
    const auto& label = info.spec.label;
    if (label == record.focused || !info.spec.always_on_top || record.lowered.contains(label)) continue;
    record.lowered.insert(label);
    set_keep_above(app, label, false);
    stack_below(app, label, record.focused);
  }
}

std::set<std::string, std::less<>> linux_platform::WindowsBackend::take_lowered_if_done() {
  if (!lowered_windows_ || lowered_windows_->focused || !lowered_windows_->holds.empty()) return {};
  auto lowered = std::move(lowered_windows_->lowered);
  lowered_windows_.reset();
  return lowered;
}

Result<> linux_platform::WindowsBackend::foreground_window_focus_changed(const desktop::window_shell::AppHandle& app,
                                                                         std::string_view label, bool focused) {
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
    if (modal_dialog_open()) return {};  // the dialog's window is still worked in
    restore(app, take_lowered_if_done());
    return {};
  });
}

Result<> linux_platform::WindowsBackend::hold_foreground_windows(const desktop::window_shell::AppHandle& app,
                                                                 std::string_view hold_label, bool hold) {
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
