// The shortcut recorder on X11: while the settings are in shortcut-recording mode, the
// key events of the focused "settings" or "onboarding" window are taken before WebKit
// sees them, swallowed, and turned into one binding sent to that window:
//
//   | event                        | payload                                         |
//   |------------------------------|-------------------------------------------------|
//   | "shortcut-recorded"          | {"key_code","modifiers","key_label"}, or null when Escape cancels |
//   | "shortcut-recording-error"   | "This keyboard key could not be identified. Try another key or press Escape to
//   cancel." |
//
// A key's X key code becomes its unshifted keysym, and the keysym the stored key code by
// the key table. A modifier key's press or release is a modifier change: a chord of
// modifier keys alone is collected from the first one pressed until the first one goes
// up, and named after the first. Any other key ends the recording at its press with the
// modifiers held then. A press of a key that is already down is an auto-repeat, and is
// swallowed without a report. After the first result the recorder reports nothing more
// but keeps swallowing until it is stopped.
//
// Threading: RecordingKeys is pure; the recorder itself lives on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/settings/hot_key_binding.h"
#include "desktop/platform/error.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform::shortcut_recorder {

inline constexpr std::string_view kUnidentified =
    "This keyboard key could not be identified. Try another key or press Escape to cancel.";

struct Nothing {
  friend bool operator==(Nothing, Nothing) = default;
};
struct Cancelled {
  friend bool operator==(Cancelled, Cancelled) = default;
};
struct Failed {
  std::string message;
  friend bool operator==(const Failed&, const Failed&) = default;
};
using Outcome = std::variant<Nothing, core::settings::HotKeyBinding, Cancelled, Failed>;

struct RecordingKeys {
  bool pending = false;                 // a modifier key went down first: collecting a modifier chord
  std::uint32_t pending_key = 0;        // that first modifier key
  std::uint32_t pending_modifiers = 0;  // every modifier seen while collecting
  bool finished = false;                // a result was given; later events give nothing

  // One key event: its stored key code (none when the table does not know the key;
  // 53 for Escape), the modifier mask with a modifier key's own change applied, and
  // whether it was a modifier key's press or release.
  Outcome event(std::optional<std::uint32_t> key_code, std::uint32_t mask, bool modifier_change);
};

// Starts (again, with a fresh state) or stops the recorder. Main thread.
Result<> record(const desktop::window_shell::AppHandle& app, bool active);

}  // namespace quorbit::platform::shortcut_recorder
