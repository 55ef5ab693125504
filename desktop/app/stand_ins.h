// The feature states and services start-up reaches before their features exist in this
// build. Each is the least object that can stand in for its feature and cannot fail: it
// holds nothing, starts nothing and stops at once. A feature replaces its stand-in here
// with its real state when it lands.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/settings/snapshot.h"
#include "core/settings/state.h"
#include "core/tasks/tasks.h"
#include "desktop/app/images_at_launch.h"
#include "desktop/app/windows.h"
#include "desktop/clipboard_palette/palette.h"
#include "desktop/platform/types.h"
#include "desktop/platform/voice_routing.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::app::stand_in {

struct CaptureState {
  bool save_all_editor_edits() { return false; }  // no editor has unsaved edits
  bool hold_close_for_preview(const std::string&) { return false; }
  void note_focus(const std::string&) {}
  bool save_editor_edits(const std::string&) { return false; }         // nothing unsaved
  bool return_editor_to_preview(const std::string&) { return false; }  // no card takes it back
  void editor_destroyed(const std::string&) {}
  std::optional<std::string> resume_current_editor() { return std::nullopt; }  // no editor session
};
struct ScrollCaptureState {};
struct PreviewState {};
struct TextCaptureState {};
struct ColorPickerState {};
struct VoiceCaptureState {
  void stop() {}
  bool take_active() const { return false; }  // no voice take runs
};
struct Ducking {
  void restore_immediately() {}
};
// The voice routing: the held chords' calls are noted (in order, as "press", "release",
// "rectangle", "dictation", "upgrade", "cancel", with " command" or " rectangle" where
// the call carries it) and start nothing. QUORBIT_TRACE_LIFECYCLE prints each as
// "voice: …".
struct VoiceRoutingState : platform::VoiceRouting {
  void shortcut_with_grace(const window_shell::AppHandle&, bool pressed, bool rectangle, bool) override {
    note(pressed ? (rectangle ? "press rectangle" : "press") : "release");
  }
  void rectangle(const window_shell::AppHandle&) override { note("rectangle"); }
  void dictation(const window_shell::AppHandle&, bool command_mode) override {
    note(command_mode ? "dictation command" : "dictation");
  }
  void upgrade_dictation(const window_shell::AppHandle&, bool command_mode) override {
    note(command_mode ? "upgrade command" : "upgrade");
  }
  void cancel(const window_shell::AppHandle&) override { note("cancel"); }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex);
    return noted;
  }

 private:
  void note(std::string call) {
    if (std::getenv("QUORBIT_TRACE_LIFECYCLE") != nullptr) std::fprintf(stderr, "voice: %s\n", call.c_str());
    std::lock_guard lock(mutex);
    noted.push_back(std::move(call));
  }
  mutable std::mutex mutex;
  std::vector<std::string> noted;  // under mutex
};
struct ImportState {};
struct PlanningState {
  void cancel_window(const std::string&) {}
  void reopen_window(const std::string&) {}
  void cancel_all() {}
};
struct RecordingState {
  void close_owner(const std::string&) {}
  void reopen_owner(const std::string&) {}
  void stop() {}
};
struct MicrophoneTestState {
  void stop_test() {}
};
struct VideoState {
  bool is_active() const { return false; }  // no recording counts down, runs or finishes
  void shutdown() {}
};

// Services the launch starts, in its order. Each does nothing and cannot fail.
namespace services {
using window_shell::AppHandle;
inline void set_highlight(std::string_view) {}         // the preview cards' highlight colour
inline void prepare_text_capture(const AppHandle&) {}  // text recognition warm-up
inline std::expected<void, std::string> prepare_voice_overlay(const AppHandle&) { return {}; }
inline void keep_microphone_ready(const AppHandle&) {}
inline void prewarm_color_picker(const AppHandle&) {}
inline void initialize_updater(const AppHandle&) {}
inline void start_break_reminders(const AppHandle&) {}
inline std::expected<void, std::string> build_tray(const AppHandle&) { return {}; }
inline void initialize_video(const AppHandle&) {}
inline void prepare_previews(const AppHandle&) {}
inline void backfill_library_text(const AppHandle&) {}
// The capture dispatcher a global shortcut hands its action to: nothing while a shortcut
// is being recorded; the window actions open their windows; the clipboard palette's toggle
// runs on the blocking pool (it waits up to 80 ms for a last copy); the captures and voice
// are not in this build.
inline void dispatch_hotkey(const AppHandle& app, platform::HotkeyAction action) {
  auto settings = app.try_state<core::settings::SettingsState>();
  if (settings && settings->shortcut_recording.load(std::memory_order_acquire)) return;
  std::string_view label;
  switch (action) {
    case platform::HotkeyAction::OpenLibrary:
      label = "library";
      break;
    case platform::HotkeyAction::OpenSettings:
      label = "settings";
      break;
    case platform::HotkeyAction::OpenEditor:
      label = "editor";
      break;
    case platform::HotkeyAction::ClipboardHistory:
      (void)core::blocking_pool().post([app] { clipboard_palette::toggle(app); });
      return;
    default:
      return;
  }
  (void)app.run_on_main([app, label] { show_window_from_event(app, label); });
}

// The preview cards and the text reading, for an image opened at launch: no card to show.
inline void read_image_in_background(const AppHandle&, const std::string&, const std::string&, const core::json::Value&,
                                     bool) {}
inline std::expected<void, std::string> show_prepared_card(const AppHandle&, const EditorCapture&) {
  return std::unexpected(std::string("Previews are not available in this build."));
}
}  // namespace services

}  // namespace quorbit::desktop::app::stand_in
