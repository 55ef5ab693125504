// Voice shortcut routing. See routing.h.
#include "desktop/voice_routing/routing.h"

#include <cstdio>
#include <cstdlib>

#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "core/voice_commands/classifier.h"
#include "core/voice_commands/confidence.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/ports/editor_takes.h"
#include "desktop/ports/voice_takes.h"
#include "desktop/records/instruction.h"
#include "desktop/records/voice_phrases.h"
#include "desktop/records/window_labels.h"
#include "desktop/windows/windows.h"

namespace quorbit::desktop::voice_routing {
namespace {

// The voice capture's take; none when its state is not managed (then nothing happens).
std::shared_ptr<ports::VoiceTakes> takes(const window_shell::AppHandle& app) {
  return app.try_state<ports::VoiceTakes>();
}

// With no managed settings state this answers false, so the chord calls go on as if no shortcut
// were being recorded.
bool recording_shortcut(const window_shell::AppHandle& app) {
  auto settings = app.try_state<core::settings::SettingsState>();
  return settings && settings->shortcut_recording.load(std::memory_order_acquire);
}

bool video_active(const window_shell::AppHandle& app) {
  return ports::capture_lease::running<ports::CaptureKind::video>(app);
}

// QUORBIT_TRACE_LIFECYCLE prints each chord call as "voice: press", "voice: release", …
void trace(std::string_view call) {
  // A string_view need not end in a null byte, so the text is printed by its length.
  if (std::getenv("QUORBIT_TRACE_LIFECYCLE") != nullptr)
    std::fprintf(stderr, "voice: %.*s\n", int(call.size()), call.data());
}

void held(const window_shell::AppHandle& app, bool value) {
  window_shell::AppHandle(app).emit("voice-shortcut-held", core::json::Value(value));
}

// The window may close between a chord's start and its stop; the phase is then dropped with a line
// on stderr, and the caller is not told.
void send_editor(const window_shell::AppHandle& app, const std::string& label, const std::string& id,
                 std::string_view phase) {
  if (!app.window(label)) {
    std::fprintf(stderr, "Could not deliver editor voice shortcut: the window %s is gone\n", label.c_str());
    return;
  }
  window_shell::AppHandle(app).emit_to(label, "editor-voice-shortcut",
                                       core::json::Value{{"id", id}, {"phase", std::string(phase)}});
}

// Ends the take by owner label and chord id first, then tells the page. The page hears "cancel"
// even when no EditorTakes state is managed.
void cancel_editor(const window_shell::AppHandle& app, const Destination& editor) {
  if (auto recording = app.try_state<ports::EditorTakes>()) recording->cancel_for_owner(editor.label, editor.id);
  send_editor(app, editor.label, editor.id, "cancel");
}

}  // namespace

bool is_editor_label(std::string_view label) { return records::is_editor(label); }

// A press picks a destination and stores it in route_; the release goes to whatever route_ holds
// by then, which rectangle() or the dictation calls may have changed meanwhile. Both decide under
// mutex_ and call out after letting it go.
void VoiceRoutingState::shortcut_with_grace(const window_shell::AppHandle& app, bool pressed, bool rectangle,
                                            bool extended) {
  trace(pressed ? (rectangle ? "press rectangle" : "press") : "release");
  // Only presses stop here. A release goes on, so a route stored before the recording began is
  // still cleared and its take told.
  if (pressed && recording_shortcut(app)) return;
  // True goes out for a plain press alone; a rectangle press and any release send false. This
  // comes before the route check, so a repeated press sends it again.
  held(app, pressed && !rectangle);
  bool recording = pressed && video_active(app);
  std::optional<Destination> acted;
  if (pressed) {
    // The voice-ready editor in front, asked before the lock (the shell answers for its windows).
    std::optional<std::string> candidate;
    // Off the main thread, or while a video capture runs, no editor is looked for and the press
    // becomes global.
    if (app.is_main_thread() && !recording) {
      std::set<std::string> ready;
      {
        // Copied so that mutex_ is not held while the shell lists its windows.
        std::lock_guard lock(mutex_);
        ready = ready_;
      }
      for (const auto& info : app.windows()) {
        const auto& label = info.spec.label;
        // Readiness alone is not enough: a ready editor that is visible but not focused is passed
        // over, and with no other match the press goes global.
        if (ready.contains(label) && info.focused && info.visible && !info.minimized) {
          candidate = label;
          break;
        }
      }
    }
    std::lock_guard lock(mutex_);
    // The first press keeps its destination and id; replacing them here would leave the take
    // already started without its release.
    if (route_) return;  // a second press while a chord is routed
    if (rectangle || recording || !candidate)
      route_ = Destination{Destination::Kind::global, "", ""};
    else
      route_ = Destination{Destination::Kind::editor, *candidate, core::new_uuid()};
    // A copy, since route_ must stay set until the release or a cancel.
    acted = route_;
  } else {
    std::lock_guard lock(mutex_);
    // Takes the route and clears it in one step, so a second release, or one after cancel(), finds
    // nothing and ends at the check below.
    acted.swap(route_);
  }
  if (!acted) return;
  switch (acted->kind) {
    case Destination::Kind::global:
      if (auto voice = takes(app))
        pressed ? voice->hold(app, true, rectangle, extended) : voice->hold(app, false, rectangle, false);
      return;
    case Destination::Kind::dictation:
      // Dictation began in dictation() or upgrade_dictation(), so there is just the release to
      // pass on.
      if (auto voice = takes(app); voice && !pressed) voice->hold(app, false, rectangle, false);
      return;
    case Destination::Kind::editor:
      // The id made at the press is still in the route, so "stop" carries the same id as its
      // "start".
      return send_editor(app, acted->label, acted->id, pressed ? "start" : "stop");
  }
}

// Turns a chord already held into an area selection. For example, a press routed to an editor with
// id A sends that editor "cancel" for A and starts a global hold with rectangle set; the later
// release then reaches the voice take, not the editor. A global or dictation route keeps its take,
// which is asked to select a rectangle.
void VoiceRoutingState::rectangle(const window_shell::AppHandle& app) {
  trace("rectangle");
  held(app, false);
  if (recording_shortcut(app)) return;
  auto old = move_route(Destination::Kind::global);
  if (!old) return;
  if (old->kind == Destination::Kind::editor) {
    cancel_editor(app, *old);
    if (auto voice = takes(app)) voice->hold(app, true, true, false);
    return;
  }
  if (auto voice = takes(app)) voice->select_rectangle(app);
}

void VoiceRoutingState::dictation(const window_shell::AppHandle& app, bool command) {
  trace(command ? "dictation command" : "dictation");
  if (recording_shortcut(app)) return;
  held(app, false);
  {
    std::lock_guard lock(mutex_);
    // A chord already routed is left alone; changing it to dictation is the work of
    // upgrade_dictation().
    if (route_) return;
    route_ = Destination{Destination::Kind::dictation, "", ""};
  }
  if (auto voice = takes(app)) voice->begin_dictation(app, command);
}

void VoiceRoutingState::upgrade_dictation(const window_shell::AppHandle& app, bool command) {
  trace(command ? "upgrade command" : "upgrade");
  held(app, false);
  if (recording_shortcut(app)) return;
  auto old = move_route(Destination::Kind::dictation);
  if (!old) return;
  // An editor's take cannot be carried over, so it is cancelled and dictation begins anew;
  // otherwise the voice take already running is upgraded.
  if (old->kind == Destination::Kind::editor) {
    cancel_editor(app, *old);
    if (auto voice = takes(app)) voice->begin_dictation(app, command);
    return;
  }
  if (auto voice = takes(app)) voice->upgrade_to_dictation(app, command);
}

void VoiceRoutingState::cancel(const window_shell::AppHandle& app) {
  trace("cancel");
  held(app, false);
  std::optional<Destination> old;
  {
    std::lock_guard lock(mutex_);
    // Emptying the route here makes the release that follows the cancel do nothing beyond its held
    // event.
    old.swap(route_);
  }
  if (!old) return;
  if (old->kind == Destination::Kind::editor) return cancel_editor(app, *old);
  if (auto voice = takes(app)) voice->cancel_hold(app);
}

// Swaps the destination under one lock and returns the former one. Without a route it stores
// nothing, so a call arriving after the release cannot revive the chord. The new route has an
// empty label and id, which suits global and dictation but not editor.
std::optional<Destination> VoiceRoutingState::move_route(Destination::Kind to) {
  std::lock_guard lock(mutex_);
  if (!route_) return std::nullopt;
  std::optional<Destination> old = route_;
  route_ = Destination{to, "", ""};
  return old;
}

// Affects later presses only; a route already pointing at this editor stays until its release or
// cancel.
void VoiceRoutingState::forget_editor(const std::string& label) {
  std::lock_guard lock(mutex_);
  ready_.erase(label);
}

void VoiceRoutingState::set_ready(const std::string& label, bool ready) {
  std::lock_guard lock(mutex_);
  if (ready)
    ready_.insert(label);
  else
    ready_.erase(label);
}

// Returns a copy, which another thread may outdate as soon as the lock is released.
std::optional<Destination> VoiceRoutingState::current_route() {
  std::lock_guard lock(mutex_);
  return route_;
}

std::expected<core::json::Value, std::string> set_editor_voice_ready(const window_shell::AppHandle& app,
                                                                     const std::string& window, bool ready) {
  if (!is_editor_label(window)) return std::unexpected(std::string(not_editor_sentence));
  // Without a managed routing state the flag is dropped and the caller still gets success.
  if (auto routing = app.try_state<VoiceRoutingState>()) routing->set_ready(window, ready);
  return core::json::Value(nullptr);
}

std::expected<core::json::Value, std::string> classify_editor_instruction(const window_shell::AppHandle& app,
                                                                          const std::string& window,
                                                                          const std::string& instruction) {
  if (!is_editor_label(window)) return std::unexpected(std::string(not_editor_sentence));
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return std::unexpected(std::string(core::settings::kUnavailable));
  auto snapshot = settings->shared_snapshot();
  if (!snapshot) return std::unexpected(snapshot.error().message);
  // Longer text skips the command match and goes straight to the instruction classifier below.
  if (instruction.size() <= core::voice_commands::max_transcript_bytes) {
    auto result = core::voice_commands::classify_with_custom(
        instruction, records::command_phrases((*snapshot)->voice_command_phrases));
    if (auto* parsed = std::get_if<core::voice_commands::ParsedCommand>(&result)) {
      bool opens =
          parsed->action == "open_editor" || parsed->action == "open_library" || parsed->action == "open_settings";
      // An opening command counts only when nothing else was said with it: open_library with an
      // empty context returns that action, while one with context left over is classified as an
      // instruction.
      if (opens && parsed->context.empty()) return core::json::Value{{"action", parsed->action}};
    }
  }
  return records::classify_instruction(instruction);
}

// Library and settings are shown by fixed names, whereas open_editor shows the very window that
// asked. An unknown action returns its error before any window is touched.
std::expected<core::json::Value, std::string> open_editor_voice_destination(const window_shell::AppHandle& app,
                                                                            const std::string& window,
                                                                            const std::string& action) {
  if (!is_editor_label(window)) return std::unexpected(std::string(not_editor_sentence));
  windows::ShowResult shown;
  if (action == "open_settings")
    shown = windows::show_window_on(app, "settings");
  else if (action == "open_library")
    shown = windows::show_window_on(app, "library");
  else if (action == "open_editor")
    shown = windows::show_window_exact(app, window);
  else
    return std::unexpected(std::string(unknown_command_sentence));
  if (!shown) return std::unexpected(shown.error());
  return core::json::Value(nullptr);
}

}  // namespace quorbit::desktop::voice_routing
