// The desktop-session operations of the Linux platform. See app_integration.h.
#include "desktop/platform/linux/session/app_integration.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "core/process/install_layout.h"
#include "core/settings/state.h"
#include "desktop/platform/linux/session/autostart.h"
#include "desktop/platform/linux/session/crash_log.h"
#include "desktop/platform/main_thread.h"
#include "desktop/records/window_labels.h"
#include "desktop/window_shell/gtk/gtk_backend.h"
#include "desktop/window_shell/paths.h"

namespace quorbit::platform::linux_platform {

std::atomic<bool>& show_in_taskbar() {
  static std::atomic<bool> shown{false};
  return shown;
}

Result<> configure_app(const desktop::window_shell::AppHandle&) {
  show_in_taskbar().store(false);
  auto logs = desktop::window_shell::paths::log_dir();
  if (!logs) return {};  // no log folder: no exception log, and no failure
  crash_log::install(*logs / "exceptions.log");
  return {};
}

Result<> set_show_in_dock(const desktop::window_shell::AppHandle& app, bool show) {
  show_in_taskbar().store(show);
  // New windows take the choice from window_builder; those already built follow here.
  // Only the document windows: cards, panels and overlays never show in the taskbar.
  bool posted = app.run_on_main([app, show] {
    auto* gtk = app.backend().gtk();
    if (gtk == nullptr) return;
    for (const auto& window : app.windows()) {
      if (!desktop::records::is_foreground(window.spec.label)) continue;
      if (GtkWindow* native = gtk->native_window(window.spec.label)) {
        gtk_window_set_skip_taskbar_hint(native, !show);
        gtk_window_set_skip_pager_hint(native, !show);
      }
    }
  });
  if (!posted)
    return std::unexpected(PlatformError(desktop::window_shell::ShellError{std::string(loop_ended_sentence)}));
  return {};
}

std::string reopen_target(const desktop::window_shell::AppHandle& app) {
  bool onboarding = true;  // unknown counts as unfinished
  if (auto settings = app.try_state<core::settings::SettingsState>()) {
    auto needed = settings->needs_onboarding();
    onboarding = !needed || *needed;
  }
  if (onboarding || app.window("onboarding")) return "onboarding";
  return "library";
}

namespace {

struct GivenShowWindow {
  std::mutex mutex;
  ShowWindow show;  // under mutex
};

GivenShowWindow& given_show_window() {
  static GivenShowWindow given;
  return given;
}

}  // namespace

void set_show_window(ShowWindow show) {
  auto& given = given_show_window();
  std::lock_guard lock(given.mutex);
  given.show = std::move(show);
}

void handle_run_event(const desktop::window_shell::AppHandle& app, const desktop::window_shell::RunEvent& event) {
  if (event.kind != desktop::window_shell::RunEvent::Kind::reopen) return;
  ShowWindow show;
  {
    auto& given = given_show_window();
    std::lock_guard lock(given.mutex);
    show = given.show;
  }
  if (!show) return;
  auto target = reopen_target(app);
  if (auto shown = show(app, target); !shown)
    std::fprintf(stderr, "Could not open %s from taskbar: %s\n", target.c_str(), shown.error().c_str());
}

bool login_item_enabled() { return autostart::enabled(autostart::entry_path()); }

Result<> set_login_item_enabled(bool on) {
  return autostart::set_enabled(autostart::entry_path(), core::process::running_program(), on);
}

bool xtest_available(const std::string& display) {
  static std::mutex mutex;
  static std::map<std::string, bool> known;
  std::lock_guard lock(mutex);
  if (auto it = known.find(display); it != known.end()) return it->second;
  bool available = false;
  if (Display* x = XOpenDisplay(display.empty() ? nullptr : display.c_str())) {
    int opcode = 0, event = 0, error = 0;
    available = XQueryExtension(x, "XTEST", &opcode, &event, &error) != 0;
    XCloseDisplay(x);
  }
  known[display] = available;
  return available;
}

}  // namespace quorbit::platform::linux_platform
