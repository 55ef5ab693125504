// Hot-key bindings: acceptance, display and their two JSON forms (hot_key_binding.h).
#include "core/settings/hot_key_binding.h"

#include <algorithm>
#include <limits>

#include "core/settings/text.h"

namespace quorbit::core::settings {
namespace {

// Leaves out unchanged on failure. The JSON library counts an unsigned number as an integer too,
// so an unsigned value above the u32 limit also reaches the second test, which refuses it.
// 4294967295 is read, while 4294967296, -1 and the fraction 9.5 are not.
bool read_u32(const json::Value& v, std::uint32_t& out) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    out = static_cast<std::uint32_t>(v.get<std::uint64_t>());
    return true;
  }
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
      v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    out = static_cast<std::uint32_t>(v.get<std::int64_t>());
    return true;
  }
  return false;
}

// Reads either form: an object with the three given key names, or an array of three.
std::optional<HotKeyBinding> read_binding(const json::Value& v, std::string_view code_key,
                                          std::string_view modifiers_key, std::string_view label_key) {
  HotKeyBinding b;
  if (v.is_array()) {
    // The size test comes first, so the three index reads that follow stay within the array.
    if (v.size() != 3 || !read_u32(v[0], b.key_code) || !read_u32(v[1], b.modifiers) || !v[2].is_string()) {
      return std::nullopt;
    }
    b.key_label = v[2].get<std::string>();
    return b;
  }
  if (!v.is_object()) return std::nullopt;
  // Presence is tracked apart from the values, because key code 0, mask 0 and an empty label are
  // all legal readings and can't stand for a missing key.
  bool code = false, modifiers = false, label = false;
  for (const auto& [key, value] : v.items()) {
    if (key == code_key) {
      if (!read_u32(value, b.key_code)) return std::nullopt;
      code = true;
    } else if (key == modifiers_key) {
      if (!read_u32(value, b.modifiers)) return std::nullopt;
      modifiers = true;
    } else if (key == label_key) {
      if (!value.is_string()) return std::nullopt;
      b.key_label = value.get<std::string>();
      label = true;
    }
  }
  if (!code || !modifiers || !label) return std::nullopt;
  return b;
}

}  // namespace

// Only judges the binding; reading one from JSON doesn't call this, so a caller that needs an
// acceptable shortcut must ask for it.
bool HotKeyBinding::is_acceptable() const {
  if (key_code == kEscapeKey) return false;
  std::string lower = key_label;
  // Folds ASCII letters only, so the bytes of a non-ASCII label pass through unchanged and the
  // result doesn't depend on the locale.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  if (lower == "esc" || lower == "escape") return false;
  if (text::trim(key_label).empty()) return false;
  // Any bit left after the known ones are masked off refuses the binding: 0x900 (Option and
  // Command) leaves 0, while 0x500 leaves 0x400.
  return (modifiers & ~kAllModifiers) == 0;
}

// The order is fixed by these tests, so mask 0x900 with label "V" gives "⌥⌘V". Unknown bits add
// nothing to the text.
std::string HotKeyBinding::display_string() const {
  std::string out;
  if (modifiers & kControl) out += "\u2303";
  if (modifiers & kOption) out += "\u2325";
  if (modifiers & kShift) out += "\u21E7";
  if (modifiers & kCommand) out += "\u2318";
  if (modifiers & kFn) out += "Fn+";
  return out + key_label;
}

std::string HotKeyBinding::to_json() const {
  json::Value v = json::Value::object();
  v["keyCode"] = key_code;
  v["modifiers"] = modifiers;
  v["keyLabel"] = key_label;
  return json::to_compact(v);
}

// Valid JSON of the wrong shape also gives nullopt. The literal null parses but is neither array
// nor object, so callers that store null must test for it themselves.
std::optional<HotKeyBinding> HotKeyBinding::from_json(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::nullopt;
  return read_binding(*v, "keyCode", "modifiers", "keyLabel");
}

json::Value HotKeyBinding::to_page() const {
  json::Value v = json::Value::object();
  v["key_code"] = key_code;
  v["modifiers"] = modifiers;
  v["key_label"] = key_label;
  return v;
}

std::optional<HotKeyBinding> HotKeyBinding::from_page(const json::Value& value) {
  return read_binding(value, "key_code", "modifiers", "key_label");
}

}  // namespace quorbit::core::settings
