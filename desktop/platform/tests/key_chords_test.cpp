// The pure logic of the Linux hot keys: shortcut texts, the native form, keyboard state,
// the held voice chords and the native key watch, as tables of key sequences.
#include "desktop/platform/linux/shortcuts/key_chords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorbit::platform::key_chords {
namespace {

using core::settings::HotKeyBinding;
constexpr std::uint32_t kControl = core::settings::kControl, kOption = core::settings::kOption,
                        kShift = core::settings::kShift;

// Both halves depend on the form of the text. First the native form is read into numbers, then a
// text and its voice flag are mapped to the mechanism that would serve it.
TEST(KeyChords, NativeTextsAndMechanisms) {
  // The two numbers are the key and the modifier mask, in decimal. A third number, the 7 below, is
  // accepted and dropped, and a leading plus sign is allowed.
  EXPECT_EQ(parse_native("Native:54:0"), (NativeKey{54, 0}));
  EXPECT_EQ(parse_native("Native:63:4096:7"), (NativeKey{63, 4096}));
  EXPECT_EQ(parse_native("Native:+59:+512"), (NativeKey{59, 512}));
  // Rejected in turn: no mask, a letter for the key, an empty key, an empty mask, a minus sign,
  // 4294967296 (one more than 32 unsigned bits hold), trailing text, and a text without the native
  // prefix.
  for (const char* bad : {"Native:63", "Native:x:1", "Native::1", "Native:1:", "Native:-1:0", "Native:4294967296:0",
                          "Native:1:2x", "Control+KeyA"})
    EXPECT_EQ(parse_native(bad), std::nullopt) << bad;

  struct Case {
    const char* text;
    bool voice;
    Mechanism expected;
  };
  // The voice flag matters for native texts: "Native:x:1" does not parse, yet for voice it still
  // goes to the watcher. "Native:63" without a mask is invalid, while the same key with a mask is
  // refused as Fn.
  const Case cases[] = {
      {"Fn", false, Mechanism::refused_fn},
      {"Fn", true, Mechanism::refused_fn},
      {"Native:63:4096", false, Mechanism::refused_fn},
      {"Native:96:131072", false, Mechanism::refused_fn},
      {"Native:63", false, Mechanism::invalid},
      {"Native:x:1", true, Mechanism::watcher_only},
      {"Native:54:0", false, Mechanism::native_watch},
      {"Native:59:512", true, Mechanism::watcher_only},
      {"Control+Alt+Space", true, Mechanism::facility},
      {"Control+Alt+KeyR", false, Mechanism::facility},
  };
  for (const auto& c : cases) EXPECT_EQ(mechanism(c.text, c.voice), c.expected) << c.text;
}

// A key sequence: "+59" presses key 59, "-59" lets it go.
struct Step {
  // All changes of one step land before a single update, so "+59 +58 +49" looks like three keys
  // going down at the same moment.
  std::string keys;      // space-separated changes applied before the update
  std::string expected;  // the event: "", "press", "press rectangle", "rectangle", "dictation",
                         // "dictation command", "upgrade", "upgrade command", "release", "cancel"
};

// Flattens an event into the words of the step tables. The chord number and the command flag are
// folded into the text, so a wrong one fails the comparison as well.
std::string name(const VoiceEvent& e) {
  using K = VoiceEvent::Kind;
  switch (e.kind) {
    case K::none:
      return "";
    case K::press:
      return e.chord == 1 ? "press rectangle" : "press";
    case K::rectangle:
      return "rectangle";
    case K::start_dictation:
      return e.command_mode ? "dictation command" : "dictation";
    case K::upgrade_dictation:
      return e.command_mode ? "upgrade command" : "upgrade";
    case K::release:
      return "release";
    case K::cancel:
      return "cancel";
  }
  // Matches no expected text, so an event kind missing from the switch fails the step.
  return "?";
}

// The number after the sign is decimal, and any sign but plus counts as letting go. Repeated
// spaces give empty words, which are skipped; a word without a number makes std::stoul throw.
void apply(KeyboardState& keys, const std::string& changes) {
  std::size_t at = 0;
  while (at < changes.size()) {
    auto end = changes.find(' ', at);
    // For "-58 -59" the first word ends at the space in position 3 and the next starts at 4. The
    // last word has no space after it and takes the rest.
    auto word = changes.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!word.empty()) keys.set(std::stoul(word.substr(1)), word[0] == '+');
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

// Keys and transitions live for the whole list, so each step builds on the ones before it, while
// each call starts with all keys up and no history.
void run(const VoiceChords& chords, const std::vector<Step>& steps, const char* what) {
  KeyboardState keys;
  VoiceTransitions transitions;
  auto ext = Extensions::for_bindings(chords);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    apply(keys, steps[i].keys);
    std::array<ChordState, 4> states;
    // The index is the chord's role: 0 voice, 1 voice rectangle, 2 dictation, 3 command mode. A
    // chord that is not set still fills its slot with a state.
    for (int c = 0; c < 4; ++c) states[c] = optional_chord_state(chords[c], keys);
    // The update runs even when a step changes no key, which is how the tables prove that a held
    // chord does not repeat its press.
    EXPECT_EQ(name(transitions.update(states, ext)), steps[i].expected) << what << ", step " << i;
  }
}

const core::settings::HotKeyBinding kSpace =
    core::settings::HotKeyBinding::make(49, kControl | kOption, "Space");  // the Linux voice default

// Most lists open with an empty step: an update that sees the keys up is what lets a later press
// count. The second list leaves it out on purpose.
TEST(KeyChords, HeldVoiceChordsGiveOnePressAndOneRelease) {
  const VoiceChords voice_only{kSpace, std::nullopt, std::nullopt, std::nullopt};
  run(voice_only, {{"", ""}, {"+59", ""}, {"+58", ""}, {"+49", "press"}, {"", ""}, {"-49", "release"}, {"-58 -59", ""}},
      "Control+Alt+Space held and let go");
  // Only key 49 has to come up before the chord counts; 58 and 59 stay down throughout, and the
  // next "+49" is a full press.
  run(voice_only, {{"+59 +58 +49", ""}, {"", ""}, {"-49", ""}, {"+49", "press"}, {"-49 -58 -59", "release"}},
      "a chord held when the watcher starts counts only after its key was up");
  // The extra key gives a cancel in place of the release. Lifting it leaves exactly the chord
  // held, and that must not start a second press.
  run(voice_only, {{"", ""}, {"+59 +58 +49", "press"}, {"+56", "cancel"}, {"-56", ""}, {"-49 -58 -59", ""}},
      "an extra modifier spoils the held chord");
  run(voice_only, {{"", ""}, {"+59 +58", ""}, {"-58", ""}, {"+58 +49", "press"}, {"-59", "release"}},
      "letting a modifier go releases");
  // After "-56" the keys down are exactly the chord, but it was pressed with one key too many, so
  // it stays silent until everything is up.
  run(voice_only, {{"", ""}, {"+59 +58 +56 +49", ""}, {"-56", ""}, {"-49 -58 -59", ""}, {"+59 +58 +49", "press"}},
      "a press with an additional modifier disarms until all keys are up");
}

TEST(KeyChords, LongerChordsUpgradeTheHeldOne) {
  // Voice on Control alone, dictation on Control+Shift, command mode on Control+Alt,
  // voice rectangle on Control+Space: the modifier-key chords extend each other.
  const VoiceChords chords{core::settings::HotKeyBinding::make(59, 0, "Control"),
                           core::settings::HotKeyBinding::make(49, kControl, "Space"),
                           core::settings::HotKeyBinding::make(59, kShift, "Control"),
                           core::settings::HotKeyBinding::make(59, kOption, "Control")};
  auto ext = Extensions::for_bindings(chords);
  // The first index is the shorter chord and the second the longer one, so the relation has a
  // direction: 2 extends 0, but 0 does not extend 2.
  EXPECT_TRUE(ext.extends[0][2]);
  EXPECT_TRUE(ext.extends[0][3]);
  EXPECT_FALSE(ext.extends[0][1]);  // different keys, Space is no modifier key
  EXPECT_FALSE(ext.extends[2][0]);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(ext.extends[i][i]);

  // Lifting Shift ends the whole gesture. Control is still down and matches the voice chord again,
  // but no new press follows.
  run(chords, {{"", ""}, {"+59", "press"}, {"+56", "upgrade"}, {"-56", "release"}}, "voice then Shift");
  run(chords, {{"", ""}, {"+59", "press"}, {"+58", "upgrade command"}, {"-58 -59", "release"}}, "voice then Alt");
  // Shift is already down when Control arrives, so the first chord to match is dictation, and no
  // voice press comes before it.
  run(chords, {{"", ""}, {"+56", ""}, {"+59", "dictation"}, {"-59 -56", "release"}}, "Shift first, then Control");
  // Another key's press leaves a modifier chord as it is: only modifiers spoil it.
  run(chords, {{"", ""}, {"+59", "press"}, {"+49", ""}, {"+56", "upgrade"}}, "Space is no extension of voice");
  // Control and Space arrive in one update, so a single event names the longer chord; there is no
  // plain press first. Lifting Space releases it, and the held Control does not start voice.
  run(chords, {{"", ""}, {"+59 +49", "press rectangle"}, {"-49", "release"}}, "the rectangle chord at once");
}

TEST(KeyChords, NativeWatchFiresOncePerCleanPress) {
  NativeWatch watch{NativeKey{54, 0}};  // the right Super key alone
  KeyboardState keys;
  using Out = NativeWatch::Out;
  // This update sees the key up, which arms the watch for the press that follows.
  EXPECT_EQ(watch.update(keys), Out::none);
  keys.set(54, true);
  EXPECT_EQ(watch.update(keys), Out::press);
  EXPECT_EQ(watch.update(keys), Out::none);
  keys.set(54, false);
  EXPECT_EQ(watch.update(keys), Out::release);
  keys.set(56, true);
  keys.set(54, true);
  // Both keys were set before the update, so the watch never sees key 54 without Shift.
  EXPECT_EQ(watch.update(keys), Out::none);  // with Shift: not this watch

  NativeWatch held{NativeKey{54, 0}};
  KeyboardState already;
  already.set(54, true);
  EXPECT_EQ(held.update(already), Out::none);  // down when the watch starts
  already.set(54, false);
  // No press was reported for this hold, so its end reports no release either; it only arms the
  // watch for the next press.
  EXPECT_EQ(held.update(already), Out::none);
  already.set(54, true);
  EXPECT_EQ(held.update(already), Out::press);
}

}  // namespace
}  // namespace quorbit::platform::key_chords
