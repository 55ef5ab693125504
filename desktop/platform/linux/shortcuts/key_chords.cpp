// Shortcut texts, keyboard state and chord transitions. See key_chords.h.
#include "desktop/platform/linux/shortcuts/key_chords.h"

#include <charconv>
#include <limits>

#include "core/shortcuts/accelerator.h"

namespace quorbit::platform::key_chords {

namespace settings = core::settings;

namespace {

// F1 to F20.
constexpr std::array<std::uint32_t, 20> kFunctionKeys{122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                                      103, 111, 105, 107, 113, 106, 64, 79,  80,  90};

// One leading "+" is dropped first because from_chars accepts no plus sign. "+49" gives 49, while
// "++49", "-1", "49x", an empty piece and anything above 4294967295 give nullopt.
std::optional<std::uint32_t> parse_u32(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

bool is_modifier_key(std::uint32_t key_code) { return core::shortcuts::modifier_of_key(key_code) != 0; }

// Equal masks return false, so two chords with the same full mask never extend each other.
bool is_subset(std::uint32_t a, std::uint32_t b) { return (a & ~b) == 0 && a != b; }

}  // namespace

std::optional<NativeKey> parse_native(std::string_view text) {
  constexpr std::string_view prefix = "Native:";
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto key = parse_u32(text.substr(0, colon));
  auto rest = text.substr(colon + 1);
  // Without a third colon, find returns npos and substr takes the whole rest: "Native:49:256" and
  // "Native:49:256:x" both give 49 and 256.
  auto mask = parse_u32(rest.substr(0, rest.find(':')));
  if (!key || !mask) return std::nullopt;
  return NativeKey{*key, *mask};
}

Mechanism mechanism(std::string_view text, bool voice_action) {
  if (text == "Fn") return Mechanism::refused_fn;
  if (text.starts_with("Native:")) {
    auto native = parse_native(text);
    // Fn is tested before the voice case, so a voice action cannot get past the refusal. A
    // malformed text falls through: watcher_only for a voice action, invalid for a plain one.
    if (native && (native->key_code == settings::kFnKey || (native->mask & settings::kFn) != 0))
      return Mechanism::refused_fn;
    if (voice_action) return Mechanism::watcher_only;
    return native ? Mechanism::native_watch : Mechanism::invalid;
  }
  return Mechanism::facility;
}

void KeyboardState::set(std::uint32_t key_code, bool down) {
  // bitset::set throws on an index out of range, so larger codes must be dropped here.
  if (key_code < 1024) keys_.set(key_code, down);
}

std::uint32_t KeyboardState::mask() const {
  std::uint32_t mask = 0;
  // Left and right keys share one bit, so letting go of one Shift while the other is down leaves
  // the mask unchanged.
  for (std::uint32_t key : {54u, 55u, 56u, 58u, 59u, 60u, 61u, 62u, 63u})
    if (down(key)) mask |= core::shortcuts::modifier_of_key(key);
  return mask;
}

std::uint32_t full_mask(const core::settings::HotKeyBinding& binding) {
  // A held modifier key shows up in KeyboardState::mask() itself, so a chord whose key is a
  // modifier could not match on its stored modifiers alone.
  return binding.modifiers | core::shortcuts::modifier_of_key(binding.key_code);
}

ChordState optional_chord_state(const std::optional<core::settings::HotKeyBinding>& chord, const KeyboardState& keys) {
  if (!chord) return {};
  const std::uint32_t full = full_mask(*chord);
  const std::uint32_t current = keys.mask();
  bool other = false;
  if (chord->key_code == settings::kFnKey || (chord->modifiers & settings::kFn) != 0) {
    for (auto f : kFunctionKeys)
      if (f != chord->key_code && keys.down(f)) {
        other = true;
        break;
      }
  }
  ChordState state;
  state.down = keys.down(chord->key_code);
  const std::uint32_t extra = current & ~full;
  // Set even while the chord's key is up: VoiceTransitions::update uses it to tell a release from
  // a cancel.
  state.interfered = extra != 0 || other;
  if (state.down) {
    if (current == full || other) {
      state.exact = current == full && !other;
    } else {
      // With a full mask of Control and Shift, holding only Control is partial; Control and Option
      // is not, since Option lies outside the mask.
      state.partial = extra == 0;
    }
  }
  return state;
}

Extensions Extensions::for_bindings(const VoiceChords& chords) {
  Extensions out;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      if (a == b || !chords[a] || !chords[b]) continue;
      // Two chords on different ordinary keys are unrelated whatever their masks; chords on
      // modifier keys can grow into one another as more modifiers go down.
      bool related = chords[a]->key_code == chords[b]->key_code ||
                     (is_modifier_key(chords[a]->key_code) && is_modifier_key(chords[b]->key_code));
      out.extends[a][b] = related && is_subset(full_mask(*chords[a]), full_mask(*chords[b]));
    }
  return out;
}

VoiceEvent VoiceTransitions::update(const std::array<ChordState, 4>& s, const Extensions& extensions) {
  using Kind = VoiceEvent::Kind;
  if (!active) {
    bool any_down = false;
    for (const auto& c : s) any_down = any_down || c.down;
    // armed starts false, so a chord already held at the first update announces nothing until its
    // key has been up.
    if (!any_down) {
      armed = true;
      return {};
    }
    if (!armed) return {};
    // Tested from chord 3 down to chord 0, so the higher index wins when several are exact at
    // once.
    if (s[3].exact) {
      active = 3, armed = false;
      return {Kind::start_dictation, 0, true};
    }
    if (s[2].exact) {
      active = 2, armed = false;
      return {Kind::start_dictation, 0, false};
    }
    if (s[1].exact) {
      active = 1, armed = false;
      return {Kind::press, 1, false};
    }
    if (s[0].exact) {
      active = 0, armed = false;
      return {Kind::press, 0, false};
    }
    // If every chord that is down has a foreign modifier, letting go of that modifier must not
    // start one. A merely partial chord stays armed, so its missing modifier may still follow the
    // key.
    bool all_interfered = true;
    for (const auto& c : s)
      if (c.down && !c.interfered) all_interfered = false;
    if (all_interfered) armed = false;
    return {};
  }
  const int i = *active;
  const auto& ext = extensions.extends[i];
  // Extensions come before the active chord's own state: the longer chord's extra modifier makes
  // the active one interfered, which would otherwise end in a cancel.
  if (ext[3] && s[3].exact) {
    active = 3;
    return {Kind::upgrade_dictation, 0, true};
  }
  if (ext[2] && s[2].exact) {
    active = 2;
    return {Kind::upgrade_dictation, 0, false};
  }
  if (ext[1] && s[1].exact) {
    active = 1;
    return {Kind::rectangle, 0, false};
  }
  if (s[i].exact) return {};
  // The key or a needed modifier went up with nothing foreign held. armed stays false, so the next
  // start waits until all chord keys are up.
  if (!s[i].interfered) {
    active.reset();
    return {Kind::release, 0, false};
  }
  // On the way to a longer chord, say from Control+Space to Control+Shift+Option+Space, Shift
  // alone interferes with the first but leaves the second partial, so the active chord is kept
  // without an event.
  if ((ext[3] && s[3].partial) || (ext[2] && s[2].partial)) return {};
  active.reset();
  return {Kind::cancel, 0, false};
}

NativeWatch::Out NativeWatch::update(const KeyboardState& keys) {
  const bool down = keys.down(key.key_code);
  const bool matched = down && keys.mask() == (key.mask | core::shortcuts::modifier_of_key(key.key_code));
  Out out = Out::none;
  // An added modifier ends the match just as a lifted key does.
  if (held && !matched) {
    held = false;
    out = Out::release;
  } else if (!held && armed && matched) {
    held = true;
    armed = false;
    out = Out::press;
  }
  // Only the key going up arms the watch again: dropping and re-pressing a modifier while the key
  // stays down gives a release but no second press.
  if (!down) armed = true;
  return out;
}

}  // namespace quorbit::platform::key_chords
