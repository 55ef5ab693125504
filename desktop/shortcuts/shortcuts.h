// Shortcut bindings, validation and registration: which setting binds which action, the
// check of a whole set of bindings, and the two ways of registering them with the
// platform.
//
// The binding list, in this order (an action has a binding only in the case named):
//
//   | action           | setting                     | has a binding when                          |
//   |------------------|-----------------------------|---------------------------------------------|
//   | VoiceCapture     | voice_capture_hot_key       | always                                      |
//   | VoiceRectangle   | voice_rectangle_hot_key     | set                                         |
//   | Dictate          | dictation_hot_key           | set, dictation on, its chord not yielded    |
//   | CommandMode      | command_mode_hot_key        | set, dictation and command mode on, not yielded |
//   | CaptureRegion    | capture_region_hot_key      | set                                         |
//   | CaptureWindow    | capture_window_hot_key      | set                                         |
//   | StopVideo        | stop_video_hot_key          | set                                         |
//   | CaptureFull      | capture_full_screen_hot_key | set                                         |
//   | CaptureText      | capture_text_hot_key        | set                                         |
//   | PickColor        | pick_color_hot_key          | set                                         |
//   | OpenLibrary      | open_library_hot_key        | set                                         |
//   | OpenEditor       | open_editor_hot_key         | set                                         |
//   | OpenSettings     | open_settings_hot_key       | set                                         |
//   | ClipboardHistory | clipboard_history_hot_key   | set, clipboard history on, palette supported |
//
// Two bindings are the same shortcut when their chords are equal: a modifier key's own
// bit is folded into the mask and the key dropped, so the left and right keys of a
// modifier are one chord, and Control alone equals Control with the control bit.
//
// Registration paths:
//   - strict (register_capture_shortcuts, after the user changed shortcuts): validate
//     everything, unregister all fourteen actions, register every binding; the first
//     failure is the answer. A failure halfway replaces the problem list with that one
//     problem, so the pages never show a stale "all fine".
//   - lenient (register_available_shortcuts, at launch and on retry): register what can
//     be registered and return a problem for each of the rest.
//
// A registered shortcut's handler hands its action to the capture dispatcher, which
// returns at once. Threading: any thread; the platform guards its own tables.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/snapshot.h"
#include "desktop/platform/types.h"
#include "desktop/shortcuts/health.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::shortcuts {

struct BindingPair {
  platform::HotkeyAction action;
  const core::settings::HotKeyBinding* binding;  // into the snapshot given; null when the action has none
};

// Whether the clipboard palette can be shown; asked only for a set clipboard-history
// binding while clipboard history is on.
using PaletteSupported = std::function<bool()>;

// The fourteen actions in registration order. Pure.
[[nodiscard]] std::array<BindingPair, 14> shortcut_bindings(const core::settings::Settings& settings,
                                                            const PaletteSupported& palette_supported);

struct Chord {
  std::optional<std::uint32_t> key;  // none for a modifier key
  std::uint32_t mask = 0;
  friend bool operator==(const Chord&, const Chord&) = default;
};
[[nodiscard]] Chord chord_of(const core::settings::HotKeyBinding& binding);

// Success, or the first sentence in list order: the accelerator's refusal, "Each action
// needs a different shortcut.", or "Choose a supported shortcut key." for a text the
// shortcut facility cannot parse. Registers nothing.
[[nodiscard]] std::expected<void, std::string> validate_shortcuts(const core::settings::Settings& settings,
                                                                  const PaletteSupported& palette_supported);

// Registers one binding whose accelerator was computed before (a failure there is a
// broken promise of the caller). The error is the platform's sentence.
[[nodiscard]] std::expected<void, std::string> register_shortcut(const window_shell::AppHandle& app,
                                                                 platform::HotkeyAction action,
                                                                 const core::settings::HotKeyBinding& binding);

[[nodiscard]] std::expected<void, std::string> register_capture_shortcuts(const window_shell::AppHandle& app,
                                                                          const core::settings::Settings& settings);
[[nodiscard]] std::vector<Problem> register_available_shortcuts(const window_shell::AppHandle& app,
                                                                const core::settings::Settings& settings);

// Unregisters every action of the binding list; the first failure's sentence.
[[nodiscard]] std::expected<void, std::string> unregister_all(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::shortcuts
