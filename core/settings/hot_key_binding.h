// One global shortcut as the settings store it: a macOS virtual key code (the key
// table maps these to X11 key symbols), a modifier mask and the label shown.
//
// Stored form: compact JSON {"keyCode":9,"modifiers":2304,"keyLabel":"V"}. Reading
// accepts the three keys in any order, ignores other keys, requires all three,
// requires both numbers to fit u32, and also accepts the array [keyCode, modifiers,
// keyLabel]. The pages' form uses the keys "key_code", "modifiers", "key_label".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace quorbit::core::settings {

inline constexpr std::uint32_t kCommand = 0x100;
inline constexpr std::uint32_t kShift = 0x200;
inline constexpr std::uint32_t kOption = 0x800;
inline constexpr std::uint32_t kControl = 0x1000;
inline constexpr std::uint32_t kFn = 0x20000;
inline constexpr std::uint32_t kAllModifiers = kCommand | kShift | kOption | kControl | kFn;  // 0x21B00

inline constexpr std::uint32_t kFnKey = 63;
inline constexpr std::uint32_t kEscapeKey = 53;

struct HotKeyBinding {
  std::uint32_t key_code = 0;   // macOS virtual key code
  std::uint32_t modifiers = 0;  // mask of the k* bits above
  std::string key_label;        // text shown for the key ("Fn", "V", "Space")

  static HotKeyBinding make(std::uint32_t key_code, std::uint32_t modifiers, std::string_view label) {
    return {key_code, modifiers, std::string(label)};
  }
  // Refuses Escape (key code 53 or a label "esc"/"escape" in any ASCII case), a blank
  // label and modifier bits outside kAllModifiers.
  [[nodiscard]] bool is_acceptable() const;
  // "⌃⌥⇧⌘" in that order, then "Fn+", then the label.
  [[nodiscard]] std::string display_string() const;
  [[nodiscard]] std::string to_json() const;  // the stored compact form
  // nullopt when the text is not a binding (the literal null is not one).
  [[nodiscard]] static std::optional<HotKeyBinding> from_json(std::string_view text);

  // The pages' form {"key_code", "modifiers", "key_label"} (or an array of the three).
  [[nodiscard]] json::Value to_page() const;
  [[nodiscard]] static std::optional<HotKeyBinding> from_page(const json::Value& value);

  friend bool operator==(const HotKeyBinding&, const HotKeyBinding&) = default;
};

}  // namespace quorbit::core::settings
