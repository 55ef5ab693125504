// What a dictation take needs of the voice take that runs it, and what it hands back.
//
// The voice take (voice capture) owns the shortcut, the microphone, the overlay and the
// take's interrupt; dictation owns the text side. The voice take implements VoiceTake and
// manages it as the state VoiceTake (app.manage(std::shared_ptr<dictation::VoiceTake>(…)));
// dictation reaches it through the application handle and does without it when it is
// not managed (a refusal is then dropped and requests get a fresh id).
//
// Order of calls from the voice take:
//   press         Session::begin (session.h); Session::switch_mode on a mode change
//   release       finish_audio on the blocking pool, then run_take (take.h) with a
//                 Timing started at the release
//   end           Timing::report with the outcome
//
// Threading: Interrupt is thread-safe (copies share one flag). VoiceTake's calls come
// from blocking-pool threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "core/tasks/tasks.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::dictation {

// The take's interrupt: raised when a newer take replaces this one. Never lowered.
class Interrupt {
 public:
  Interrupt() = default;
  // Shares the flag of the voice take's own interrupt.
  explicit Interrupt(core::CancelFlag flag) : flag_(std::move(flag)) {}
  void raise() const { flag_.cancel(); }
  [[nodiscard]] bool raised() const { return flag_.is_cancelled(); }
  // Waits up to d; true as soon as it is raised.
  bool wait_for(std::chrono::nanoseconds d) const { return flag_.wait_for(d); }

  // The future's value, or nullopt when the interrupt is raised first. The future is
  // left as it is then: its work runs on, unobserved.
  template <class T>
  std::optional<T> unless_raised(std::future<T>& future) const {
    using namespace std::chrono_literals;
    while (future.wait_for(0s) != std::future_status::ready) {
      if (wait_for(5ms)) return std::nullopt;
    }
    if (raised()) return std::nullopt;
    return future.get();
  }

 private:
  core::CancelFlag flag_;
};

// The voice take's side, implemented by voice capture.
class VoiceTake {
 public:
  virtual ~VoiceTake() = default;
  // Ends the dictation take of that session (when it is still the held one) and shows
  // the sentence as a notice on the overlay; a refusal for a take that ended is dropped.
  virtual void refuse_dictation(const window_shell::AppHandle& app, std::uint64_t session,
                                const std::string& sentence) = 0;
  // A new request id (a version 4 UUID) under the owner label; the microphone's start-up
  // diagnostics, when there are any, are filed under it.
  virtual std::string noted_request(const window_shell::AppHandle& app, const std::string& owner,
                                    const std::optional<std::string>& diagnostics) = 0;
};

// How a dictation take ended.
struct TakeOutcome {
  enum class Kind { done, done_with_note, failed, cancelled };
  Kind kind = Kind::done;
  std::string text;  // the note (done_with_note) or the sentence (failed)

  static TakeOutcome done() { return {}; }
  static TakeOutcome noted(std::string note) { return {Kind::done_with_note, std::move(note)}; }
  static TakeOutcome failed(std::string sentence) { return {Kind::failed, std::move(sentence)}; }
  static TakeOutcome cancelled() { return {Kind::cancelled, {}}; }
  friend bool operator==(const TakeOutcome&, const TakeOutcome&) = default;
};

}  // namespace quorbit::desktop::dictation
