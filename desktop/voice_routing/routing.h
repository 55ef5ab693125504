// Where a held voice chord goes: to an annotation editor that declared itself
// voice-ready and is in front (as the window event "editor-voice-shortcut", and the
// editor runs its own take), or to the global voice take and its dictation. Every window
// hears whether the voice-capture chord is held ("voice-shortcut-held", a bare boolean).
//
//   route  empty ──first press──▶ Global | Dictation | Editor{label, id} ──release/cancel──▶ empty
//          while set, further presses of the capture chords are ignored; the rectangle
//          chord moves any route to Global, the dictation chords to Dictation
//
// An editor window is known by its label alone: "editor", or one that begins "editor-".
//
// Threading: the chord calls run on the main thread (the held-chord watcher posts them);
// the commands on the shell's command threads. The lock is held only while the route or
// the ready set is read or changed, never across a call into another feature.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/json/json.h"
#include "desktop/platform/voice_routing.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::voice_routing {

inline constexpr std::string_view not_editor_sentence = "Expected an editor window.";
inline constexpr std::string_view unknown_command_sentence = "Unknown app command.";

struct Destination {
  enum class Kind { global, dictation, editor };
  Kind kind = Kind::global;
  std::string label;  // editor: its window
  std::string id;     // editor: the take id sent with its events
};

class VoiceRoutingState final : public platform::VoiceRouting {
 public:
  void shortcut_with_grace(const window_shell::AppHandle& app, bool pressed, bool rectangle, bool extended) override;
  void rectangle(const window_shell::AppHandle& app) override;
  void dictation(const window_shell::AppHandle& app, bool command) override;
  void upgrade_dictation(const window_shell::AppHandle& app, bool command) override;
  void cancel(const window_shell::AppHandle& app) override;

  // An editor window went away: it is no longer voice-ready.
  void forget_editor(const std::string& label);
  void set_ready(const std::string& label, bool ready);
  std::optional<Destination> current_route();

 private:
  // A held route moves to `to`; the route it had, or none when no chord is routed.
  std::optional<Destination> move_route(Destination::Kind to);

  std::mutex mutex_;
  std::optional<Destination> route_;  // under mutex_: the owner of the chord that is down
  std::set<std::string> ready_;       // under mutex_: voice-ready editor windows
};

bool is_editor_label(std::string_view label);

// The editor page's commands.
std::expected<core::json::Value, std::string> set_editor_voice_ready(const window_shell::AppHandle& app,
                                                                     const std::string& window, bool ready);
std::expected<core::json::Value, std::string> classify_editor_instruction(const window_shell::AppHandle& app,
                                                                          const std::string& window,
                                                                          const std::string& instruction);
std::expected<core::json::Value, std::string> open_editor_voice_destination(const window_shell::AppHandle& app,
                                                                            const std::string& window,
                                                                            const std::string& action);

}  // namespace quorbit::desktop::voice_routing
