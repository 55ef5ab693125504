// Starting shortcut and menu actions. See actions.h.
#include "desktop/dispatch/actions.h"

#include <cstdio>
#include <cstdlib>

#include "core/activity/lease.h"
#include "core/settings/state.h"
#include "core/tasks/tasks.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/tray.h"
#include "desktop/ports/captures.h"
#include "desktop/ports/palette.h"
#include "desktop/ports/videos.h"
#include "desktop/window_shell/clock.h"
#include "desktop/windows/windows.h"

namespace quorbit::desktop::dispatch {

namespace {

// A shortcut pressed while the settings page records a new one belongs to the recorder.
bool recording_shortcut(const window_shell::AppHandle& app) {
  auto settings = app.try_state<core::settings::SettingsState>();
  return settings && settings->shortcut_recording.load();
}

void start(const window_shell::AppHandle& app, std::chrono::milliseconds delay, platform::HotkeyAction action) {
  if (recording_shortcut(app)) return;
  // The blocking pool: the action waits on the screen, the person and the delay.
  if (!core::blocking_pool().post([app, delay, action] { dispatch_after(app, delay, action); }))
    std::fprintf(stderr, "Could not start the capture: the task pool has stopped.\n");
}

// Windows are built and shown on the main thread.
std::expected<void, std::string> show(const window_shell::AppHandle& app, std::string_view label) {
  auto shown = platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<> {
    if (auto r = windows::show_window_on(app, label); !r)
      return std::unexpected(platform::PlatformError::native(r.error()));
    return {};
  });
  if (!shown) return std::unexpected(shown.error().display());
  return {};
}

void report(window_shell::AppHandle app, const std::string& sentence) {
  std::fprintf(stderr, "%s\n", sentence.c_str());
  app.emit("capture-error", sentence);
  window_shell::DialogOptions dialog;
  dialog.title = "Quorbit capture";
  dialog.message = sentence;
  dialog.level = window_shell::DialogOptions::Level::error;
  (void)app.dialogs().message(std::move(dialog));  // shown without waiting for its answer
}

}  // namespace

void dispatch(const window_shell::AppHandle& app, platform::HotkeyAction action) {
  start(app, std::chrono::milliseconds(0), action);
}

void dispatch_from_menu(const window_shell::AppHandle& app, platform::HotkeyAction action) {
  start(app, app.state<platform::Shell>().tray->menu_capture_delay(), action);
}

void dispatch_after(const window_shell::AppHandle& app, std::chrono::milliseconds delay,
                    platform::HotkeyAction action) {
  if (delay.count() > 0) window_shell::app_clock(app)->sleep_for(delay);
  if (auto done = capture(app, action); !done) report(app, done.error());
  // The action's end, for tests that start the next one only then (a capture refuses
  // another while it runs, and it ends a moment after its overlay goes).
  if (std::getenv("QUORBIT_TRACE_LIFECYCLE") != nullptr) std::fputs("capture: done\n", stderr);
}

std::expected<void, std::string> capture(const window_shell::AppHandle& app, platform::HotkeyAction action) {
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  switch (action) {
    case platform::HotkeyAction::OpenLibrary:
      return show(app, "library");
    case platform::HotkeyAction::OpenEditor:
      return show(app, "editor");
    case platform::HotkeyAction::OpenSettings:
      return show(app, "settings");
    case platform::HotkeyAction::ClipboardHistory:
      if (auto palette = app.try_state<ports::Palette>()) palette->toggle(app);
      return {};
    case platform::HotkeyAction::Dictate:
    case platform::HotkeyAction::CommandMode:
      return {};  // the held-chord watcher drives these
    case platform::HotkeyAction::StopVideo:
      if (auto videos = app.try_state<ports::Videos>())
        return videos->control_session(app, "stop", std::nullopt, std::nullopt);
      return {};  // no recording to stop
    default:
      break;
  }
  return app.state<ports::Captures>().capture(app, action);
}

}  // namespace quorbit::desktop::dispatch
