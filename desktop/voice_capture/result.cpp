// The pending result of a released take: its stage on the HUD, notices, the commit that
// ends it, and how failures reach the user. See state.h.
#include <cstdio>

#include "desktop/voice_capture/common.h"
#include "desktop/voice_capture/state.h"

namespace quorbit::desktop::voice_capture {
namespace {

constexpr auto notice_time = std::chrono::milliseconds(2800);

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// An id that no longer matches the pending result is ignored, so a late caller cannot overwrite a
// newer take's stage.
void set_stage(const window_shell::AppHandle& app, const std::string& id, Stage stage) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return;
  {
    std::lock_guard lock(state->pending_mutex);
    if (!state->pending || state->pending->frame.take_id != id) return;
    state->pending->stage = std::move(stage);
  }
  // Published after the pending lock is released, because the lock order puts `publisher` before
  // `pending`.
  publish_hud(app);
}

void show_notice(const window_shell::AppHandle& app, const std::string& id, const std::string& text,
                 const Interrupt& interrupt) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return;
  detail::trace("notice " + text);
  set_stage(app, id, Stage{Stage::Kind::notice, text});
  if (interrupt.raised()) return;
  // The notice stays up for its time unless a newer take replaces it meanwhile.
  auto deadline = state->clock().steady() + notice_time;
  while (state->clock().steady() < deadline) {
    if (interrupt.raised()) return;
    // Sleeps in steps of at most 20 ms so that a raised interrupt is noticed soon; with 5 ms left,
    // the step is 5 ms and does not overshoot the deadline.
    state->clock().sleep_until(std::min(deadline, state->clock().steady() + std::chrono::milliseconds(20)));
  }
  if (interrupt.raised()) return;
  // When interrupted, `active` is left set, since it then belongs to the newer take.
  if (commit(app, interrupt)) state->active.store(false, std::memory_order_release);
}

// Also returns true when no pending result matches, as long as the interrupt is not raised.
bool commit(const window_shell::AppHandle& app, const Interrupt& interrupt) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return false;
  std::optional<Pending> taken;
  {
    std::lock_guard lock(state->pending_mutex);
    // Matching on the interrupt's identity leaves another take's result in place; the swap empties
    // `state->pending`.
    if (state->pending && state->pending->interrupt == interrupt) taken.swap(state->pending);
  }
  if (interrupt.raised()) return false;
  // Without a stage there is nothing of this result to hide here.
  if (taken && taken->stage) hide_overlay(app);
  return true;
}

// The first match wins: a suggestion outranks whatever the sentence says, and an unmatched
// sentence gets the general hint. The tests rely on the wording of the failure sentences, so
// change both together.
std::string notice_for(std::string_view sentence, const core::voice_commands::CommandConfidence& confidence,
                       bool model_in_use) {
  if (!confidence.suggestions.empty()) return "Did you mean “" + confidence.suggestions.front().phrase + "”?";
  if (contains(sentence, "too long")) return "That took too long. Try a built-in phrase.";
  if (model_in_use && contains(sentence, "Settings → Models"))
    return "Choose a model in Settings to use your own wording.";
  if (sentence.starts_with("No action taken. Say one direct command")) return "Say one direct command.";
  if (sentence.starts_with("No action taken. Specify")) return "Say whether you want an image, text or a colour.";
  return "Not a command. Try “screenshot this”.";
}

void report(const window_shell::AppHandle& app, const std::string& sentence, std::string_view title) {
  // The precision bounds the print, as a string_view need not end in a null.
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(title.size()), title.data(), sentence.c_str());
  // The dialog's answer is not awaited: the report only informs.
  (void)app.dialogs().message({.title = std::string(title), .message = sentence});
}

}  // namespace quorbit::desktop::voice_capture
