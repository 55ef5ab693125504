// The press side of a dictation take. See session.h.
#include "desktop/dictation/session.h"

#include <atomic>
#include <thread>

#include "core/tasks/tasks.h"
#include "desktop/dictation/model.h"
#include "desktop/platform/applications.h"
#include "desktop/platform/shell.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::desktop::dictation {

namespace {

using namespace std::chrono_literals;

// Learns about the focused field and, for Command Mode, the selection while other work goes on,
// and turns what is known into a refusal or a delivery. Session::begin starts the field job and
// switch_mode the selection job; each stores its value in a shared record under the mutex and
// recomputes the early refusal there. plan_delivery later judges the finished values by the same
// order of rules and adds the refusals that had to wait. The counter serves all sessions: the
// first gets 0 + 1 = 1, so 0 remains the value of a session that begin has not numbered.
std::atomic<std::uint64_t> next_session{0};

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// Hands the refusal to the voice take, when one is managed.
void refuse(const window_shell::AppHandle& app, std::uint64_t session, const std::optional<std::string>& sentence) {
  if (!sentence) return;
  if (auto take = app.try_state<VoiceTake>()) take->refuse_dictation(app, session, *sentence);
}

// Blocking work the take may stop waiting for; a pool that refuses it gives the job's
// "nothing" at once.
template <class F>
auto on_blocking_pool(F work) {
  // Shared, so that a session can hand out copies of the future and a reader does not use up the
  // result.
  return core::blocking_pool().submit(std::move(work)).share();
}

}  // namespace

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "’" is E2 80 99: only E2
// counts, so three bytes give one. The text is not validated.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

std::optional<std::string> Captured::early_refusal() const {
  // Nothing is certain before the field is captured, because its refusals outrank those of the
  // selection. If a blank selection arrives first, this returns none, and the target job's own
  // check gives the refusal later.
  if (!target) return std::nullopt;
  if (own_window) return refusal::own_window;
  if (*target && (*target)->password_field) return refusal::password;
  if (secure_input) return refusal::secure_input;
  if (command_mode && selection) {
    if (!*selection || blank(**selection)) return refusal::select_first;
    if (scalar_count(**selection) > kLongestSelection) return refusal::too_long;
    // A capture that found no field still allows the two selection refusals above; "Click into a
    // text field first." is left to plan_delivery.
    if (!*target) return std::nullopt;
    if ((*target)->terminal) return refusal::terminal;
    if (!(*target)->accepts_text) return refusal::not_editable;
  }
  return std::nullopt;
}

bool quorbit_window_has_keyboard(const window_shell::AppHandle& app) {
  for (const auto& window : app.windows()) {
    // A focused overlay must not count as our own window, or it would refuse the take it belongs
    // to.
    if (window.spec.label.starts_with("voice-overlay")) continue;
    if (window.focused && window.visible) return true;
  }
  return false;
}

Capture capture_target(const window_shell::AppHandle& app) {
  if (quorbit_window_has_keyboard(app)) return Capture{std::nullopt, false, true};
  auto applications = app.state<platform::Shell>().applications;
  auto target = applications->focused_text_target();
  std::optional<platform::ForegroundApplication> focus;
  if (target) {
    applications->prepare_text_target(target->application);
  } else {
    focus = applications->keyboard_focus_application();
    if (focus) applications->prepare_text_target(*focus);
  }
  bool settled = target && (target->accepts_text || target->terminal || target->password_field);
  // With neither a target nor a focused application there is no process to compare with, so the
  // pause is skipped.
  if (!settled && (target || focus)) {
    // A field that is not recognised yet (a web page's accessibility tree being switched
    // on) often is 120 ms later; only a reading from the same process counts.
    auto pid = target ? target->application.pid : focus->pid;
    window_shell::app_clock(app)->sleep_for(120ms);
    auto again = applications->focused_text_target();
    // A second reading from the same process replaces the first even if it is still unrecognised;
    // otherwise the first one stays.
    if (again && again->application.pid == pid) target = std::move(again);
  }
  return Capture{std::move(target), applications->secure_keyboard_entry_active(), false};
}

std::optional<std::string> read_selection(const window_shell::AppHandle& app) {
  auto applications = app.state<platform::Shell>().applications;
  // Only a missing value leads to the second question; an empty string is returned at once.
  if (auto text = applications->selected_text()) return text;
  window_shell::app_clock(app)->sleep_for(120ms);
  return applications->selected_text();
}

std::unique_ptr<Session> Session::begin(const window_shell::AppHandle& app, bool command_mode) {
  std::unique_ptr<Session> session(new Session());
  session->number_ = next_session.fetch_add(1) + 1;
  auto number = session->number_;
  auto mutex = session->mutex_;
  auto captured = session->captured_;
  // The job holds shared pointers to the mutex and the record, not the session, so it may finish
  // after the session is destroyed.
  session->target_job_ = on_blocking_pool([app, number, mutex, captured] {
    auto capture = capture_target(app);
    std::optional<std::string> sentence;
    {
      std::lock_guard lock(*mutex);
      captured->target = capture.target;
      captured->secure_input = capture.secure_input;
      captured->own_window = capture.own_window;
      sentence = captured->early_refusal();
    }
    refuse(app, number, sentence);
    return capture;
  });
  // Command Mode is left out here because switch_mode, called next, starts its own warm-up:
  // command_mode_ is still false then.
  if (!command_mode) core::blocking_pool().post([app] { model::prepare(app, false); });
  (void)session->switch_mode(app, command_mode);
  return session;
}

std::optional<std::string> Session::switch_mode(const window_shell::AppHandle& app, bool command_mode) {
  if (command_mode) {
    if (!command_mode_) core::blocking_pool().post([app] { model::prepare(app, true); });
    // The job is kept when the user switches back to dictation, where its value is ignored. A
    // later switch to Command Mode reuses it, so the selection is the one read at the first
    // switch.
    if (!selection_job_) {
      auto number = number_;
      auto mutex = mutex_;
      auto captured = captured_;
      selection_job_ = on_blocking_pool([app, number, mutex, captured] {
        auto selection = read_selection(app);
        std::optional<std::string> sentence;
        {
          std::lock_guard lock(*mutex);
          captured->selection = selection;
          sentence = captured->early_refusal();
        }
        refuse(app, number, sentence);
        return selection;
      });
    }
  }
  command_mode_ = command_mode;
  // The jobs see the mode only through the record. A selection job that finished before this store
  // found command_mode false and refused nothing, so the check is made again here.
  std::lock_guard lock(*mutex_);
  captured_->command_mode = command_mode;
  return captured_->early_refusal();
}

std::optional<std::string> Session::early_refusal() const {
  std::lock_guard lock(*mutex_);
  return captured_->early_refusal();
}

std::variant<Delivery, std::string> plan_delivery(bool command_mode, const Capture& capture,
                                                  const std::optional<std::string>& selection) {
  if (capture.own_window) return std::string(refusal::own_window);
  if (capture.target && capture.target->password_field) return std::string(refusal::password);
  if (capture.secure_input) return std::string(refusal::secure_input);
  bool no_selection = !selection || blank(*selection);
  // Without a target, Command Mode names the selection problem first: 24,001 characters give the
  // too-long sentence, while 24,000 pass the limit and give click_first.
  if (!capture.target) {
    if (!command_mode) return std::string(refusal::click_first);
    if (no_selection) return std::string(refusal::select_first);
    if (scalar_count(*selection) > kLongestSelection) return std::string(refusal::too_long);
    return std::string(refusal::click_first);
  }
  // Dictation accepts a target whatever its accepts_text says; the checks on terminals and
  // editable fields below are for Command Mode.
  if (!command_mode) return Delivery{*capture.target, std::nullopt};
  if (no_selection) return std::string(refusal::select_first);
  if (scalar_count(*selection) > kLongestSelection) return std::string(refusal::too_long);
  if (capture.target->terminal) return std::string(refusal::terminal);
  if (capture.target->accepts_text) return Delivery{*capture.target, selection};
  return std::string(refusal::not_editable);
}

}  // namespace quorbit::desktop::dictation
