// The feature states start-up registers before their features exist in this build.
// Each is the least object that can stand in for its feature and cannot fail: it holds
// nothing, starts nothing and stops at once. A feature replaces its stand-in here with
// its real state when it lands.
#pragma once

#include <atomic>

namespace quorbit::desktop::app::stand_in {

struct CaptureState {
  bool save_all_editor_edits() { return false; }  // no editor has unsaved edits
  bool hold_close_for_preview(const char*) { return false; }
};
struct ScrollCaptureState {};
struct PreviewState {};
struct TextCaptureState {};
struct ColorPickerState {};
struct VoiceCaptureState {
  void stop() {}
};
struct Ducking {
  void restore_immediately() {}
};
struct VoiceRoutingState {};
struct LibrarySearchState {};
struct ImportState {};
struct PlanningState {
  void cancel_all() {}
};
struct RecordingState {
  void stop() {}
};
struct MicrophoneTestState {
  void stop_test() {}
};
struct VideoState {
  bool is_active() const { return false; }  // no recording counts down, runs or finishes
  void shutdown() {}
};
struct ClipboardHistory {
  std::atomic<bool> stop{false};  // the monitor's stop flag
};
struct SharingState {};
struct LibraryState {};
struct ShortcutHealth {};
struct ActivityState {};
struct ModelRuntime {
  std::atomic<bool> cancelled{false};  // read by the watchdog thread
  void stop() { cancelled = true; }
};
struct SpeechState {
  void stop() {}
};

}  // namespace quorbit::desktop::app::stand_in
