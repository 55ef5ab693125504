// Shortcut bindings, validation and registration. See shortcuts.h.
#include "desktop/shortcuts/shortcuts.h"

#include <cassert>
#include <cstdio>

#include "core/shortcuts/accelerator.h"
#include "desktop/dispatch/actions.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/shortcuts.h"
#include "desktop/window_shell/accelerator.h"

namespace quorbit::desktop::shortcuts {

namespace {

namespace keys = core::shortcuts;

// The accelerator form the facility parses: not a modifier key, Japanese key or the ISO
// section key, and no Fn bit ("Fn" and "Native:" texts go to our own key watch).
bool is_standard_form(const core::settings::HotKeyBinding& b) {
  switch (b.key_code) {
    case 10:
    case 54:
    case 55:
    case 56:
    case 93:
    case 94:
    case 95:
    case 102:
    case 104:
      return false;
    default:
      break;
  }
  if (b.key_code >= 58 && b.key_code <= 63) return false;
  return (b.modifiers & core::settings::kFn) == 0;
}

const core::settings::HotKeyBinding* ref(const std::optional<core::settings::HotKeyBinding>& b) {
  return b ? &*b : nullptr;
}

PaletteSupported palette_of(const window_shell::AppHandle& app) {
  return [supported = app.state<platform::Shell>().capabilities.clipboard_palette] { return supported; };
}

platform::Shortcuts& hotkeys_of(const window_shell::AppHandle& app) { return *app.state<platform::Shell>().shortcuts; }

}  // namespace

std::array<BindingPair, 14> shortcut_bindings(const core::settings::Settings& s,
                                              const PaletteSupported& palette_supported) {
  const bool dictation = s.dictation_enabled && !s.dictation_hot_key_yielded;
  const bool command_mode = s.dictation_enabled && s.dictation_command_mode && !s.command_mode_hot_key_yielded;
  const bool clipboard =
      s.clipboard_history_hot_key && s.clipboard_history_enabled && palette_supported && palette_supported();
  using A = platform::HotkeyAction;
  return {{
      {A::VoiceCapture, &s.voice_capture_hot_key},
      {A::VoiceRectangle, ref(s.voice_rectangle_hot_key)},
      {A::Dictate, dictation ? ref(s.dictation_hot_key) : nullptr},
      {A::CommandMode, command_mode ? ref(s.command_mode_hot_key) : nullptr},
      {A::CaptureRegion, ref(s.capture_region_hot_key)},
      {A::CaptureWindow, ref(s.capture_window_hot_key)},
      {A::StopVideo, ref(s.stop_video_hot_key)},
      {A::CaptureFull, ref(s.capture_full_screen_hot_key)},
      {A::CaptureText, ref(s.capture_text_hot_key)},
      {A::PickColor, ref(s.pick_color_hot_key)},
      {A::OpenLibrary, ref(s.open_library_hot_key)},
      {A::OpenEditor, ref(s.open_editor_hot_key)},
      {A::OpenSettings, ref(s.open_settings_hot_key)},
      {A::ClipboardHistory, clipboard ? ref(s.clipboard_history_hot_key) : nullptr},
  }};
}

Chord chord_of(const core::settings::HotKeyBinding& b) {
  if (auto bit = keys::modifier_of_key(b.key_code); bit != 0) return {std::nullopt, b.modifiers | bit};
  return {b.key_code, b.modifiers};
}

std::expected<void, std::string> validate_shortcuts(const core::settings::Settings& settings,
                                                    const PaletteSupported& palette_supported) {
  std::vector<Chord> chords;
  for (const auto& [action, binding] : shortcut_bindings(settings, palette_supported)) {
    if (binding == nullptr) continue;
    auto text = keys::accelerator(*binding);
    if (!text) return std::unexpected(text.error());
    auto chord = chord_of(*binding);
    if (std::ranges::find(chords, chord) != chords.end())
      return std::unexpected(std::string("Each action needs a different shortcut."));
    chords.push_back(chord);
    if (is_standard_form(*binding) && !window_shell::parse_accelerator(*text))
      return std::unexpected(std::string("Choose a supported shortcut key."));
  }
  return {};
}

std::expected<void, std::string> register_shortcut(const window_shell::AppHandle& app, platform::HotkeyAction action,
                                                   const core::settings::HotKeyBinding& binding) {
  auto text = keys::accelerator(binding);
  assert(text && "validated shortcut");
  if (!text) return std::unexpected(text.error());
  // The handler only hands the action on: the dispatcher starts its work detached.
  auto handler = [app](platform::HotkeyAction fired) { dispatch::dispatch(app, fired); };
  if (auto done = hotkeys_of(app).register_hotkey(app, action, *text, handler); !done)
    return std::unexpected(done.error().display());
  return {};
}

std::expected<void, std::string> unregister_all(const window_shell::AppHandle& app) {
  static const core::settings::Settings none;
  for (const auto& pair : shortcut_bindings(none, {})) {
    if (auto done = hotkeys_of(app).unregister_hotkey(app, pair.action); !done)
      return std::unexpected(done.error().display());
  }
  return {};
}

std::expected<void, std::string> register_capture_shortcuts(const window_shell::AppHandle& app,
                                                            const core::settings::Settings& settings) {
  auto palette = palette_of(app);
  if (auto valid = validate_shortcuts(settings, palette); !valid) return valid;
  if (auto cleared = unregister_all(app); !cleared) return cleared;
  for (const auto& [action, binding] : shortcut_bindings(settings, palette)) {
    if (binding == nullptr) continue;
    if (auto done = register_shortcut(app, action, *binding); !done) {
      // The earlier problems no longer describe what is registered: this one does.
      replace(app, {Problem::make(app, action, *binding, done.error())});
      return done;
    }
  }
  clear(app);
  return {};
}

std::vector<Problem> register_available_shortcuts(const window_shell::AppHandle& app,
                                                  const core::settings::Settings& settings) {
  auto palette = palette_of(app);
  if (auto valid = validate_shortcuts(settings, palette); !valid)
    std::fprintf(stderr, "saved shortcuts are invalid: %s\n", valid.error().c_str());
  std::vector<Chord> chords;
  std::vector<Problem> problems;
  for (const auto& [action, binding] : shortcut_bindings(settings, palette)) {
    (void)hotkeys_of(app).unregister_hotkey(app, action);
    if (binding == nullptr) continue;
    // A binding claims its chord before it is known to be usable: of two bindings with
    // one chord only the earlier can ever be registered.
    auto chord = chord_of(*binding);
    std::string message;
    if (std::ranges::find(chords, chord) != chords.end()) {
      message = "Another Quorbit action already uses this shortcut.";
    } else {
      chords.push_back(chord);
      if (auto text = keys::accelerator(*binding); !text) {
        message = text.error();
      } else if (auto done = register_shortcut(app, action, *binding); !done) {
        message = done.error();
      } else {
        continue;
      }
    }
    problems.push_back(Problem::make(app, action, *binding, std::move(message)));
  }
  for (const auto& [which, binding] : settings.yielded_dictation_chords()) {
    auto action = which == core::settings::Settings::ChordAction::Dictate ? platform::HotkeyAction::Dictate
                                                                          : platform::HotkeyAction::CommandMode;
    (void)hotkeys_of(app).unregister_hotkey(app, action);
    problems.push_back(Problem::make(
        app, action, binding,
        "Another Quorbit action already uses this shortcut, so dictation is off until one of them changes."));
  }
  return problems;
}

}  // namespace quorbit::desktop::shortcuts
