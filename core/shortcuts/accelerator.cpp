// The shortcut key table and accelerator text; see accelerator.h.
#include "core/shortcuts/accelerator.h"

#include <array>

#include <fmt/format.h>

namespace quorbit::core::shortcuts {
namespace {

constexpr std::array<Key, 118> kKeys = {{
    {"KeyA", 0, "A", 0x0061},
    {"KeyS", 1, "S", 0x0073},
    {"KeyD", 2, "D", 0x0064},
    {"KeyF", 3, "F", 0x0066},
    {"KeyH", 4, "H", 0x0068},
    {"KeyG", 5, "G", 0x0067},
    {"KeyZ", 6, "Z", 0x007a},
    {"KeyX", 7, "X", 0x0078},
    {"KeyC", 8, "C", 0x0063},
    {"KeyV", 9, "V", 0x0076},
    {"IntlBackslash", 10, "\u00A7", 0x003c},
    {"KeyB", 11, "B", 0x0062},
    {"KeyQ", 12, "Q", 0x0071},
    {"KeyW", 13, "W", 0x0077},
    {"KeyE", 14, "E", 0x0065},
    {"KeyR", 15, "R", 0x0072},
    {"KeyY", 16, "Y", 0x0079},
    {"KeyT", 17, "T", 0x0074},
    {"Digit1", 18, "1", 0x0031},
    {"Digit2", 19, "2", 0x0032},
    {"Digit3", 20, "3", 0x0033},
    {"Digit4", 21, "4", 0x0034},
    {"Digit6", 22, "6", 0x0036},
    {"Digit5", 23, "5", 0x0035},
    {"Equal", 24, "=", 0x003d},
    {"Digit9", 25, "9", 0x0039},
    {"Digit7", 26, "7", 0x0037},
    {"Minus", 27, "-", 0x002d},
    {"Digit8", 28, "8", 0x0038},
    {"Digit0", 29, "0", 0x0030},
    {"BracketRight", 30, "]", 0x005d},
    {"KeyO", 31, "O", 0x006f},
    {"KeyU", 32, "U", 0x0075},
    {"BracketLeft", 33, "[", 0x005b},
    {"KeyI", 34, "I", 0x0069},
    {"KeyP", 35, "P", 0x0070},
    {"Enter", 36, "Enter", 0xff0d},
    {"KeyL", 37, "L", 0x006c},
    {"KeyJ", 38, "J", 0x006a},
    {"Quote", 39, "'", 0x0027},
    {"KeyK", 40, "K", 0x006b},
    {"Semicolon", 41, ";", 0x003b},
    {"Backslash", 42, "\\", 0x005c},
    {"Comma", 43, ",", 0x002c},
    {"Slash", 44, "/", 0x002f},
    {"KeyN", 45, "N", 0x006e},
    {"KeyM", 46, "M", 0x006d},
    {"Period", 47, ".", 0x002e},
    {"Tab", 48, "Tab", 0xff09},
    {"Space", 49, "Space", 0x0020},
    {"Backquote", 50, "`", 0x0060},
    {"Backspace", 51, "Backspace", 0xff08},
    {"MetaRight", 54, "Right Command", 0xffec},
    {"MetaLeft", 55, "Command", 0xffeb},
    {"ShiftLeft", 56, "Shift", 0xffe1},
    {"CapsLock", 57, "Caps Lock", 0xffe5},
    {"AltLeft", 58, "Option", 0xffe9},
    {"ControlLeft", 59, "Control", 0xffe3},
    {"ShiftRight", 60, "Right Shift", 0xffe2},
    {"AltRight", 61, "Right Option", 0xffea},
    {"ControlRight", 62, "Right Control", 0xffe4},
    {"Fn", 63, "Fn", 0x0000},
    {"F17", 64, "F17", 0xffce},
    {"NumpadDecimal", 65, "Num .", 0xffae},
    {"NumpadMultiply", 67, "Num *", 0xffaa},
    {"NumpadAdd", 69, "Num +", 0xffab},
    {"NumLock", 71, "Clear", 0xff7f},
    {"NumpadDivide", 75, "Num /", 0xffaf},
    {"NumpadEnter", 76, "Num Enter", 0xff8d},
    {"NumpadSubtract", 78, "Num -", 0xffad},
    {"F18", 79, "F18", 0xffcf},
    {"F19", 80, "F19", 0xffd0},
    {"NumpadEqual", 81, "Num =", 0xffbd},
    {"Numpad0", 82, "Num 0", 0xffb0},
    {"Numpad1", 83, "Num 1", 0xffb1},
    {"Numpad2", 84, "Num 2", 0xffb2},
    {"Numpad3", 85, "Num 3", 0xffb3},
    {"Numpad4", 86, "Num 4", 0xffb4},
    {"Numpad5", 87, "Num 5", 0xffb5},
    {"Numpad6", 88, "Num 6", 0xffb6},
    {"Numpad7", 89, "Num 7", 0xffb7},
    {"F20", 90, "F20", 0xffd1},
    {"Numpad8", 91, "Num 8", 0xffb8},
    {"Numpad9", 92, "Num 9", 0xffb9},
    {"IntlYen", 93, "\u00A5", 0x00a5},
    {"IntlRo", 94, "_", 0x005f},
    {"NumpadComma", 95, "Num ,", 0xffac},
    {"F5", 96, "F5", 0xffc2},
    {"F6", 97, "F6", 0xffc3},
    {"F7", 98, "F7", 0xffc4},
    {"F3", 99, "F3", 0xffc0},
    {"F8", 100, "F8", 0xffc5},
    {"F9", 101, "F9", 0xffc6},
    {"Lang2", 102, "\u82F1\u6570", 0xff30},
    {"F11", 103, "F11", 0xffc8},
    {"Lang1", 104, "\u304B\u306A", 0xff27},
    {"F13", 105, "F13", 0xffca},
    {"F16", 106, "F16", 0xffcd},
    {"F14", 107, "F14", 0xffcb},
    {"F10", 109, "F10", 0xffc7},
    {"F12", 111, "F12", 0xffc9},
    {"F15", 113, "F15", 0xffcc},
    {"Insert", 114, "Insert", 0xff63},
    {"Home", 115, "Home", 0xff50},
    {"PageUp", 116, "Page Up", 0xff55},
    {"Delete", 117, "Delete", 0xffff},
    {"F4", 118, "F4", 0xffc1},
    {"End", 119, "End", 0xff57},
    {"F2", 120, "F2", 0xffbf},
    {"PageDown", 121, "Page Down", 0xff56},
    {"F1", 122, "F1", 0xffbe},
    {"ArrowLeft", 123, "Left", 0xff51},
    {"ArrowRight", 124, "Right", 0xff53},
    {"ArrowDown", 125, "Down", 0xff54},
    {"ArrowUp", 126, "Up", 0xff52},
    {"PrintScreen", 1000, "Print Screen", 0xff61},
    {"ScrollLock", 1001, "Scroll Lock", 0xff14},
    {"Pause", 1002, "Pause", 0xff13},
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

const Key* find_key(std::uint32_t key_code) {
  for (const auto& k : kKeys)
    if (k.key_code == key_code) return &k;
  return nullptr;
}

const Key* find_key_by_keysym(std::uint32_t keysym) {
  if (keysym == 0) return nullptr;
  for (const auto& k : kKeys)
    if (k.keysym == keysym) return &k;
  return nullptr;
}

std::uint32_t modifier_of_key(std::uint32_t key_code) {
  switch (key_code) {
    case 54:
    case 55:
      return settings::kCommand;
    case 56:
    case 60:
      return settings::kShift;
    case 58:
    case 61:
      return settings::kOption;
    case 59:
    case 62:
      return settings::kControl;
    case 63:
      return settings::kFn;
    default:
      return 0;
  }
}

unsigned x_modifiers(std::uint32_t modifiers) {
  unsigned x = 0;
  if (modifiers & settings::kShift) x |= kXShift;
  if (modifiers & settings::kControl) x |= kXControl;
  if (modifiers & settings::kOption) x |= kXMod1;
  if (modifiers & settings::kCommand) x |= kXMod4;
  return x;
}

std::uint32_t modifiers_from_x(unsigned x_state) {
  std::uint32_t m = 0;
  if (x_state & kXShift) m |= settings::kShift;
  if (x_state & kXControl) m |= settings::kControl;
  if (x_state & kXMod1) m |= settings::kOption;
  if (x_state & kXMod4) m |= settings::kCommand;
  return m;
}

std::expected<std::string, std::string> accelerator(const settings::HotKeyBinding& binding) {
  if (!binding.is_acceptable()) return std::unexpected("Escape only cancels recording and cannot be a shortcut.");
  const Key* key = find_key(binding.key_code);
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
