// The shortcut key table and accelerator text; see accelerator.h.
#include "core/shortcuts/accelerator.h"

#include <array>

#include <fmt/format.h>

namespace quorbit::core::shortcuts {
namespace {

constexpr std::array<Key, 118> kKeys = {{
    {"KeyA", 0, "A"},
    {"KeyS", 1, "S"},
    {"KeyD", 2, "D"},
    {"KeyF", 3, "F"},
    {"KeyH", 4, "H"},
    {"KeyG", 5, "G"},
    {"KeyZ", 6, "Z"},
    {"KeyX", 7, "X"},
    {"KeyC", 8, "C"},
    {"KeyV", 9, "V"},
    {"IntlBackslash", 10, "\u00A7"},
    {"KeyB", 11, "B"},
    {"KeyQ", 12, "Q"},
    {"KeyW", 13, "W"},
    {"KeyE", 14, "E"},
    {"KeyR", 15, "R"},
    {"KeyY", 16, "Y"},
    {"KeyT", 17, "T"},
    {"Digit1", 18, "1"},
    {"Digit2", 19, "2"},
    {"Digit3", 20, "3"},
    {"Digit4", 21, "4"},
    {"Digit6", 22, "6"},
    {"Digit5", 23, "5"},
    {"Equal", 24, "="},
    {"Digit9", 25, "9"},
    {"Digit7", 26, "7"},
    {"Minus", 27, "-"},
    {"Digit8", 28, "8"},
    {"Digit0", 29, "0"},
    {"BracketRight", 30, "]"},
    {"KeyO", 31, "O"},
    {"KeyU", 32, "U"},
    {"BracketLeft", 33, "["},
    {"KeyI", 34, "I"},
    {"KeyP", 35, "P"},
    {"Enter", 36, "Enter"},
    {"KeyL", 37, "L"},
    {"KeyJ", 38, "J"},
    {"Quote", 39, "'"},
    {"KeyK", 40, "K"},
    {"Semicolon", 41, ";"},
    {"Backslash", 42, "\\"},
    {"Comma", 43, ","},
    {"Slash", 44, "/"},
    {"KeyN", 45, "N"},
    {"KeyM", 46, "M"},
    {"Period", 47, "."},
    {"Tab", 48, "Tab"},
    {"Space", 49, "Space"},
    {"Backquote", 50, "`"},
    {"Backspace", 51, "Backspace"},
    {"MetaRight", 54, "Right Command"},
    {"MetaLeft", 55, "Command"},
    {"ShiftLeft", 56, "Shift"},
    {"CapsLock", 57, "Caps Lock"},
    {"AltLeft", 58, "Option"},
    {"ControlLeft", 59, "Control"},
    {"ShiftRight", 60, "Right Shift"},
    {"AltRight", 61, "Right Option"},
    {"ControlRight", 62, "Right Control"},
    {"Fn", 63, "Fn"},
    {"F17", 64, "F17"},
    {"NumpadDecimal", 65, "Num ."},
    {"NumpadMultiply", 67, "Num *"},
    {"NumpadAdd", 69, "Num +"},
    {"NumLock", 71, "Clear"},
    {"NumpadDivide", 75, "Num /"},
    {"NumpadEnter", 76, "Num Enter"},
    {"NumpadSubtract", 78, "Num -"},
    {"F18", 79, "F18"},
    {"F19", 80, "F19"},
    {"NumpadEqual", 81, "Num ="},
    {"Numpad0", 82, "Num 0"},
    {"Numpad1", 83, "Num 1"},
    {"Numpad2", 84, "Num 2"},
    {"Numpad3", 85, "Num 3"},
    {"Numpad4", 86, "Num 4"},
    {"Numpad5", 87, "Num 5"},
    {"Numpad6", 88, "Num 6"},
    {"Numpad7", 89, "Num 7"},
    {"F20", 90, "F20"},
    {"Numpad8", 91, "Num 8"},
    {"Numpad9", 92, "Num 9"},
    {"IntlYen", 93, "\u00A5"},
    {"IntlRo", 94, "_"},
    {"NumpadComma", 95, "Num ,"},
    {"F5", 96, "F5"},
    {"F6", 97, "F6"},
    {"F7", 98, "F7"},
    {"F3", 99, "F3"},
    {"F8", 100, "F8"},
    {"F9", 101, "F9"},
    {"Lang2", 102, "\u82F1\u6570"},
    {"F11", 103, "F11"},
    {"Lang1", 104, "\u304B\u306A"},
    {"F13", 105, "F13"},
    {"F16", 106, "F16"},
    {"F14", 107, "F14"},
    {"F10", 109, "F10"},
    {"F12", 111, "F12"},
    {"F15", 113, "F15"},
    {"Insert", 114, "Insert"},
    {"Home", 115, "Home"},
    {"PageUp", 116, "Page Up"},
    {"Delete", 117, "Delete"},
    {"F4", 118, "F4"},
    {"End", 119, "End"},
    {"F2", 120, "F2"},
    {"PageDown", 121, "Page Down"},
    {"F1", 122, "F1"},
    {"ArrowLeft", 123, "Left"},
    {"ArrowRight", 124, "Right"},
    {"ArrowDown", 125, "Down"},
    {"ArrowUp", 126, "Up"},
    {"PrintScreen", 1000, "Print Screen"},
    {"ScrollLock", 1001, "Scroll Lock"},
    {"Pause", 1002, "Pause"},
}};

// Keys only the platform's own key watcher sees: modifier keys (not Caps Lock), the
// Japanese keyboard keys and the ISO section key.
bool is_native_key(std::uint32_t code) {
  switch (code) {
    case 54:
    case 55:
    case 56:
    case 58:
    case 59:
    case 60:
    case 61:
    case 62:
    case 63:
    case 93:
    case 94:
    case 95:
    case 102:
    case 104:
    case 10:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::span<const Key> keys() { return kKeys; }

std::expected<std::string, std::string> accelerator(const settings::HotKeyBinding& binding) {
  if (!binding.is_acceptable()) return std::unexpected("Escape only cancels recording and cannot be a shortcut.");
  const Key* key = nullptr;
  for (const auto& k : kKeys) {
    if (k.key_code == binding.key_code) {
      key = &k;
      break;
    }
  }
  if (key == nullptr) return std::unexpected("This key cannot be registered as a shortcut on this keyboard.");
  if (binding.key_code == settings::kFnKey && binding.modifiers == 0) return std::string("Fn");
  if (is_native_key(binding.key_code) || (binding.modifiers & settings::kFn) != 0) {
    return fmt::format("Native:{}:{}", binding.key_code, binding.modifiers);
  }
  std::string out;
  auto add = [&out](std::string_view word) {
    if (!out.empty()) out += '+';
    out += word;
  };
  if (binding.modifiers & settings::kControl) add("Control");
  if (binding.modifiers & settings::kOption) add("Alt");
  if (binding.modifiers & settings::kShift) add("Shift");
  if (binding.modifiers & settings::kCommand) add("Super");
  add(key->code);
  return out;
}

}  // namespace quorbit::core::shortcuts
