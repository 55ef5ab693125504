#pragma once
// Which capture holds the screen or the microphone, and the one rule of which capture
// blocks or ends which. A feature that would start something asks here (blocker, then
// end_for) instead of reading the other features' states or writing the rule out again.
// Each kind's own state stays the one truth (its flag or session) and offers
// RunningCapture<kind>; work that gives way to a new capture (a microphone test, the
// setup meter) offers YieldingCapture<kind>. Two starts of the same kind are decided by
// that kind's own claim (its flag's exchange), not by this table.
//
// Thread-safe: running() reads an atomic or takes the kind's own mutex briefly, so
// callers must not hold a lock that a kind's state takes.
#include <cstdint>
#include <optional>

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

// What asks before it starts: a capture from the capture command (every capture shortcut
// and tray item), one of the captures' own starts, or work that waits for captures.
enum class Start : std::uint8_t {
  capture,           // the capture command, whichever capture it starts
  scrolling,         // the scrolling capture's start
  voice_take,        // a voice take's start, from a shortcut or dictation
  dictation,         // dictation, before its voice take starts
  editor_take,       // the editor's voice recording
  video,             // a video recording
  microphone_test,   // the settings' microphone test
  setup_meter,       // the recording setup's microphone level meter
  break_card,        // a break reminder's card (it waits, and is shown later)
  card_preparation,  // the card window prepared ahead at launch (skipped)
};

enum class Meets : std::uint8_t {
  blocks,  // the start is refused (or waits) while that kind runs
  ends,    // that kind's work is ended so the start can take the microphone
};

struct CaptureRule {
  Start starting;
  CaptureKind running;
  Meets meets;
};

// The rule, one line per pair. A start's blocking lines are asked in this order and the
// first kind that runs answers (its sentence is the start's own); a start not listed
// beside a kind runs beside it.
inline constexpr CaptureRule capture_rules[] = {
    // The capture command: none beside a recording, a voice take or the colour picker.
    {Start::capture, CaptureKind::video, Meets::blocks},
    {Start::capture, CaptureKind::voice_take, Meets::blocks},  // the voice shortcuts: ignored
    {Start::capture, CaptureKind::color_picker, Meets::blocks},
    {Start::capture, CaptureKind::setup_meter, Meets::ends},
    // A scrolling capture would dim the screen and move the pointer across the editor's take.
    {Start::scrolling, CaptureKind::editor_take, Meets::blocks},
    // A voice take during a recording is the recording's voice control: the take lets it pass.
    {Start::voice_take, CaptureKind::video, Meets::blocks},
    {Start::voice_take, CaptureKind::scrolling, Meets::blocks},
    {Start::voice_take, CaptureKind::editor_take, Meets::blocks},
    {Start::voice_take, CaptureKind::setup_meter, Meets::ends},
    {Start::voice_take, CaptureKind::microphone_test, Meets::ends},
    {Start::dictation, CaptureKind::video, Meets::blocks},
    {Start::editor_take, CaptureKind::voice_take, Meets::blocks},
    {Start::editor_take, CaptureKind::scrolling, Meets::blocks},
    {Start::editor_take, CaptureKind::video, Meets::blocks},
    {Start::editor_take, CaptureKind::setup_meter, Meets::ends},
    {Start::editor_take, CaptureKind::microphone_test, Meets::ends},
    {Start::video, CaptureKind::voice_take, Meets::blocks},
    {Start::video, CaptureKind::microphone_test, Meets::ends},  // (the setup's own meter: its own state ends)
    {Start::microphone_test, CaptureKind::voice_take, Meets::blocks},
    {Start::microphone_test, CaptureKind::editor_take, Meets::blocks},
    {Start::microphone_test, CaptureKind::video, Meets::blocks},
    {Start::microphone_test, CaptureKind::setup_meter, Meets::ends},
    {Start::setup_meter, CaptureKind::voice_take, Meets::blocks},
    {Start::setup_meter, CaptureKind::microphone_test, Meets::ends},
    // A break waits for a recording, a voice take, the colour picker or a screenshot.
    {Start::break_card, CaptureKind::video, Meets::blocks},
    {Start::break_card, CaptureKind::voice_take, Meets::blocks},
    {Start::break_card, CaptureKind::color_picker, Meets::blocks},
    {Start::break_card, CaptureKind::screenshot, Meets::blocks},
    // The web card window is not made while a screenshot hides our windows.
    {Start::card_preparation, CaptureKind::screenshot, Meets::blocks},
};

// Only the microphone test and the setup meter can be ended (they offer YieldingCapture);
// a line that ended another kind would end nothing.
static_assert([] {
  for (const auto& rule : capture_rules)
    if (rule.meets == Meets::ends && rule.running != CaptureKind::microphone_test &&
        rule.running != CaptureKind::setup_meter)
      return false;
  return true;
}());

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

// What the rule says of starting beside running, if anything.
constexpr std::optional<Meets> meets(Start starting, CaptureKind running) {
  for (const auto& rule : capture_rules)
    if (rule.starting == starting && rule.running == running) return rule.meets;
  return std::nullopt;
}

// The first running kind, in the rule's order, that blocks starting; none: it may start.
// passing: a kind this start is let past (a voice take that controls the recording).
inline std::optional<CaptureKind> blocker(const window_shell::AppHandle& app, Start starting,
                                          std::optional<CaptureKind> passing = std::nullopt) {
  for (const auto& rule : capture_rules)
    if (rule.starting == starting && rule.meets == Meets::blocks && rule.running != passing &&
        running(app, rule.running))
      return rule.running;
  return std::nullopt;
}

// Asks work of that kind to give way; nothing when that kind's state is not managed.
template <CaptureKind K>
void yield(const window_shell::AppHandle& app) {
  if (auto kind = app.try_state<YieldingCapture<K>>()) kind->yield();
}

// Ends the work the rule says starting ends (called once nothing blocks it).
inline void end_for(const window_shell::AppHandle& app, Start starting) {
  for (const auto& rule : capture_rules) {
    if (rule.starting != starting || rule.meets != Meets::ends) continue;
    if (rule.running == CaptureKind::microphone_test) yield<CaptureKind::microphone_test>(app);
    if (rule.running == CaptureKind::setup_meter) yield<CaptureKind::setup_meter>(app);
  }
}

}  // namespace capture_lease
}  // namespace quorbit::desktop::ports
