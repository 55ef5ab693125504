#pragma once
// Which capture holds the screen or the microphone. One capture runs at a time; a feature
// that would start one asks here instead of reading the other features' states. Each kind's
// own state stays the one truth (its flag or session) and offers RunningCapture<kind>; work
// that gives way to a new capture (a microphone test, the setup meter) offers
// YieldingCapture<kind>. Thread-safe: running() reads an atomic or takes the kind's own
// mutex briefly, so callers must not hold a lock that kind's state takes.
#include <cstdint>

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::ports {

enum class CaptureKind : std::uint8_t {
  screenshot,       // a screenshot, window or text capture being taken
  color_picker,     // the colour picker open over the screen
  scrolling,        // a scrolling capture
  voice_take,       // a voice take (capture command or dictation) holding its shortcut
  editor_take,      // a voice take recorded for the editor
  video,            // a video recording, from its countdown to its file
  microphone_test,  // the settings' microphone test
  setup_meter,      // the recording setup's level meter
};

template <CaptureKind K>
struct RunningCapture {
  virtual ~RunningCapture() = default;
  virtual bool running() const = 0;
};

template <CaptureKind K>
struct YieldingCapture {
  virtual ~YieldingCapture() = default;
  // Ends the work so a capture can take the microphone (nothing when none runs).
  virtual void yield() = 0;
};

namespace capture_lease {

template <CaptureKind K>
bool running(const window_shell::AppHandle& app) {
  auto kind = app.try_state<RunningCapture<K>>();
  return kind && kind->running();
}

// False when that kind's state is not managed (nothing of it can run).
inline bool running(const window_shell::AppHandle& app, CaptureKind kind) {
  switch (kind) {
    case CaptureKind::screenshot:
      return running<CaptureKind::screenshot>(app);
    case CaptureKind::color_picker:
      return running<CaptureKind::color_picker>(app);
    case CaptureKind::scrolling:
      return running<CaptureKind::scrolling>(app);
    case CaptureKind::voice_take:
      return running<CaptureKind::voice_take>(app);
    case CaptureKind::editor_take:
      return running<CaptureKind::editor_take>(app);
    case CaptureKind::video:
      return running<CaptureKind::video>(app);
    case CaptureKind::microphone_test:
      return running<CaptureKind::microphone_test>(app);
    case CaptureKind::setup_meter:
      return running<CaptureKind::setup_meter>(app);
  }
  return false;
}

// Asks work of that kind to give way; nothing when that kind's state is not managed.
template <CaptureKind K>
void yield(const window_shell::AppHandle& app) {
  if (auto kind = app.try_state<YieldingCapture<K>>()) kind->yield();
}

}  // namespace capture_lease
}  // namespace quorbit::desktop::ports
