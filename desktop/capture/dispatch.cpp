// Capture dispatch. See dispatch.h.
#include "desktop/capture/dispatch.h"

#include <cstdio>
#include <thread>

#include "core/activity/lease.h"
#include "core/settings/state.h"
#include "core/tasks/tasks.h"
#include "desktop/capture/screenshot.h"
#include "desktop/capture/state.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/tray.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/ports/color_picks.h"
#include "desktop/ports/palette.h"
#include "desktop/ports/scrolling_captures.h"
#include "desktop/ports/videos.h"
#include "desktop/ports/voice_takes.h"
#include "desktop/window_shell/clock.h"
#include "desktop/windows/windows.h"

namespace quorbit::desktop::capture {

namespace {

// A shortcut pressed while the settings page records a new one belongs to the recorder.
bool recording_shortcut(const AppHandle& app) {
  auto settings = app.try_state<core::settings::SettingsState>();
  return settings && settings->shortcut_recording.load();
}

void start(const AppHandle& app, std::chrono::milliseconds delay, HotkeyAction action) {
  if (recording_shortcut(app)) return;
  // The blocking pool: the action waits on the screen, the person and the delay.
  if (!core::blocking_pool().post([app, delay, action] { dispatch_after(app, delay, action); }))
    std::fprintf(stderr, "Could not start the capture: the task pool has stopped.\n");
}

// Windows are built and shown on the main thread.
std::expected<void, std::string> show(const AppHandle& app, std::string_view label) {
  auto shown = platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<> {
    if (auto r = windows::show_window_on(app, label); !r)
      return std::unexpected(platform::PlatformError::native(r.error()));
    return {};
  });
  if (!shown) return std::unexpected(shown.error().display());
  return {};
}

void report(AppHandle app, const std::string& sentence) {
  std::fprintf(stderr, "%s\n", sentence.c_str());
  app.emit("capture-error", sentence);
  window_shell::DialogOptions dialog;
  dialog.title = "Quorbit capture";
  dialog.message = sentence;
  dialog.level = window_shell::DialogOptions::Level::error;
  (void)app.dialogs().message(std::move(dialog));  // shown without waiting for its answer
}

}  // namespace

void dispatch(const AppHandle& app, HotkeyAction action) { start(app, std::chrono::milliseconds(0), action); }

void dispatch_from_menu(const AppHandle& app, HotkeyAction action) {
  start(app, app.state<platform::Shell>().tray->menu_capture_delay(), action);
}

void dispatch_after(const AppHandle& app, std::chrono::milliseconds delay, HotkeyAction action) {
  if (delay.count() > 0) window_shell::app_clock(app)->sleep_for(delay);
  if (auto done = capture(app, action); !done) report(app, done.error());
}

std::expected<void, std::string> capture(const AppHandle& app, HotkeyAction action) {
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  switch (action) {
    case HotkeyAction::OpenLibrary:
      return show(app, "library");
    case HotkeyAction::OpenEditor:
      return show(app, "editor");
    case HotkeyAction::OpenSettings:
      return show(app, "settings");
    case HotkeyAction::ClipboardHistory:
      if (auto palette = app.try_state<ports::Palette>()) palette->toggle(app);
      return {};
    case HotkeyAction::Dictate:
    case HotkeyAction::CommandMode:
      return {};  // the held-chord watcher drives these
    case HotkeyAction::StopVideo:
      if (auto videos = app.try_state<ports::Videos>())
        return videos->control_session(app, "stop", std::nullopt, std::nullopt);
      return {};  // no recording to stop
    default:
      break;
  }
  // One capture of any kind at a time, and none beside a recording, a voice take or the
  // colour picker: the first refusal answers.
  if (ports::capture_lease::running<ports::CaptureKind::video>(app))
    return std::unexpected(std::string("Finish the video recording before starting another capture."));
  // the recording setup's microphone test gives way to the capture
  ports::capture_lease::yield<ports::CaptureKind::setup_meter>(app);
  auto guard = CaptureGuard::acquire(app.state<CaptureState>().busy);
  if (!guard) return std::unexpected(std::string(busy_sentence));
  const bool voice = action == HotkeyAction::VoiceCapture || action == HotkeyAction::VoiceRectangle;
  if (ports::capture_lease::running<ports::CaptureKind::voice_take>(app)) {
    if (voice) return {};  // the voice shortcut pressed again during its own take
    return std::unexpected(
        std::string("Release the voice shortcut and wait for the result before starting another capture."));
  }
  if (ports::capture_lease::running<ports::CaptureKind::color_picker>(app))
    return std::unexpected(std::string(picker_open_sentence));
  switch (action) {
    case HotkeyAction::CaptureRegion:
    case HotkeyAction::CaptureWindow:
    case HotkeyAction::CaptureFull:
    case HotkeyAction::CaptureText:
      return take_screenshot(app, action);
    case HotkeyAction::PickColor:
      if (auto picks = app.try_state<ports::ColorPicks>()) return picks->begin(app);
      return std::unexpected(std::string(ports::color_picker_unavailable));
    case HotkeyAction::CaptureScrolling:
      if (auto scrolling = app.try_state<ports::ScrollingCaptures>()) return scrolling->capture_scrolling(app);
      return std::unexpected(platform::PlatformError::capture(std::string(ports::scrolling_unavailable)).display());
    case HotkeyAction::VoiceCapture:
    case HotkeyAction::VoiceRectangle:
      if (auto takes = app.try_state<ports::VoiceTakes>())
        return takes->begin_now(app, action == HotkeyAction::VoiceRectangle, false);
      return std::unexpected(std::string(ports::voice_busy_sentence));
    default:
      return std::unexpected(std::string("Screenshots are not available in this build."));
  }
}

bool is_busy(const AppHandle& app) {
  auto state = app.try_state<CaptureState>();
  return state && state->busy.load(std::memory_order_acquire);
}

namespace {
// A capture command's answer: null once the capture is done (or cancelled).
std::expected<core::json::Value, std::string> captured(const AppHandle& app, HotkeyAction action) {
  if (auto done = capture(app, action); !done) return std::unexpected(done.error());
  return core::json::Value(nullptr);
}
}  // namespace

std::expected<core::json::Value, std::string> capture_region(const AppHandle& app) {
  return captured(app, HotkeyAction::CaptureRegion);
}
std::expected<core::json::Value, std::string> pick_color(const AppHandle& app) {
  return captured(app, HotkeyAction::PickColor);
}
std::expected<core::json::Value, std::string> capture_text(const AppHandle& app) {
  return captured(app, HotkeyAction::CaptureText);
}
std::expected<core::json::Value, std::string> capture_full_screen(const AppHandle& app) {
  return captured(app, HotkeyAction::CaptureFull);
}

}  // namespace quorbit::desktop::capture
