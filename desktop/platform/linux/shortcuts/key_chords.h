// The pure logic behind the Linux global shortcuts: which mechanism serves a shortcut
// text, the "Native:" form, the keyboard state our key watchers keep from XInput2 raw
// key events, the held voice chords and the native key watch.
//
// Shortcut texts (from core/shortcuts' accelerator):
//   | text                    | plain action                  | voice action                |
//   |-------------------------|-------------------------------|-----------------------------|
//   | "Fn", or Fn in Native   | refused: X11 never sees Fn    | refused: X11 never sees Fn  |
//   | "Native:<code>:<mask>"  | a native key watch            | the held-chord watcher only |
//   | anything else           | grabbed by the facility       | grabbed (so its key reaches no other program) and
//   served by the held-chord watcher |
// "Native:" text: split at every colon; the second and third pieces are unsigned 32-bit
// decimals with an optional leading "+"; later pieces are ignored.
//
// Keys and masks are the stored forms (macOS virtual key codes, the HotKeyBinding bits);
// the watcher translates X key codes through the key table's keysyms.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/settings/hot_key_binding.h"

namespace quorbit::platform::key_chords {

struct NativeKey {
  std::uint32_t key_code = 0;
  std::uint32_t mask = 0;
  friend bool operator==(const NativeKey&, const NativeKey&) = default;
};
// The key and mask of a "Native:" text; nullopt when it is malformed (or not one).
[[nodiscard]] std::optional<NativeKey> parse_native(std::string_view text);

enum class Mechanism {
  refused_fn,    // needs the Fn key
  invalid,       // a malformed "Native:" text for a plain action
  native_watch,  // a plain action on a key only our watcher sees
  watcher_only,  // a voice action in the native form: the held-chord watcher alone
  facility,      // an accelerator for the global-shortcut facility
};
[[nodiscard]] Mechanism mechanism(std::string_view text, bool voice_action);

// The keys that are down, as stored key codes, and the mask they make. Fn is never down
// on X11. Key codes above 1023 are ignored.
class KeyboardState {
 public:
  void set(std::uint32_t key_code, bool down);
  [[nodiscard]] bool down(std::uint32_t key_code) const { return key_code < 1024 && keys_.test(key_code); }
  [[nodiscard]] bool any_down() const { return keys_.any(); }
  // Command, Shift, Option and Control from their left and right keys; Fn from key 63.
  [[nodiscard]] std::uint32_t mask() const;

 private:
  std::bitset<1024> keys_;
};

// A binding's mask with its key's own modifier bit.
[[nodiscard]] std::uint32_t full_mask(const core::settings::HotKeyBinding& binding);

struct ChordState {
  bool down = false;        // the chord's key is down
  bool exact = false;       // down, the mask is the full mask and no other function key is down
  bool interfered = false;  // a modifier outside the full mask is held, or another function key
  bool partial = false;     // down, the mask is a strict subset of the full mask
  friend bool operator==(const ChordState&, const ChordState&) = default;
};
[[nodiscard]] ChordState optional_chord_state(const std::optional<core::settings::HotKeyBinding>& chord,
                                              const KeyboardState& keys);

// The four voice chords by index: 0 voice capture, 1 voice rectangle, 2 dictation,
// 3 command mode.
using VoiceChords = std::array<std::optional<core::settings::HotKeyBinding>, 4>;

struct Extensions {
  // extends[a][b]: chord b extends chord a (same key, or both modifier keys, and a's full
  // mask a strict subset of b's).
  std::array<std::array<bool, 4>, 4> extends{};
  [[nodiscard]] static Extensions for_bindings(const VoiceChords& chords);
};

struct VoiceEvent {
  enum class Kind { none, press, rectangle, start_dictation, upgrade_dictation, release, cancel };
  Kind kind = Kind::none;
  int chord = 0;              // Press: 0 voice capture or 1 voice rectangle
  bool command_mode = false;  // StartDictation, UpgradeDictation
  friend bool operator==(const VoiceEvent&, const VoiceEvent&) = default;
};

// The held-chord watcher's state: which chord is held and announced, and whether every
// chord key has been seen up since the last announcement ended.
struct VoiceTransitions {
  std::optional<int> active;
  bool armed = false;
  VoiceEvent update(const std::array<ChordState, 4>& states, const Extensions& extensions);
};

// One native key watch: a press once the key is down with exactly its mask, after the
// key was seen up; a release when that stops.
struct NativeWatch {
  enum class Out { none, press, release };
  NativeKey key;
  bool held = false;
  bool armed = false;
  Out update(const KeyboardState& keys);
};

}  // namespace quorbit::platform::key_chords
