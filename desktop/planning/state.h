// The planning service's managed state: the registry of the long requests editor windows
// and voice takes start (planning, transcription, model requests of a take), so that a
// page can cancel one by its id, closing a window cancels everything it started and
// quitting cancels everything; and the grounding analyzer with its cache of image
// analyses.
//
// A request is registered under its owner key (an editor window's label, or a voice
// take's id "voice-overlay-…") and stays registered until its guard is dropped, also
// after it was cancelled, so a cancelled id cannot be reused while its work still runs.
// An owner closed by cancel_window gets no new registrations until reopen_window.
// Closed editor labels are kept for the application's life; of voice-take keys only
// the 1,024 most recently closed are kept, since every take makes a new one.
//
// Threading: thread-safe. Two plain mutexes, never held together: the registry's (held
// only for its own map update) and the analyzer's (held around one image analysis).
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/grounding/analyzer.h"
#include "core/speech/transcribe.h"
#include "core/tasks/tasks.h"
#include "desktop/ports/planning.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::planning {

class PlanningState final : public core::speech::RequestRegistry,
                            public ports::PlanningWindows,
                            public std::enable_shared_from_this<PlanningState> {
 public:
  using provides = window_shell::Offers<ports::PlanningWindows>;
  static constexpr std::size_t kClosedTakeKeys = 1'024;

  // The request's guard (dropping it unregisters the id) and its new flag, or
  // "Invalid request identifier.", "This editor is closed.",
  // "This request is already running.".
  std::expected<Registration, std::string> register_for_window(const std::string& request_id,
                                                               const std::string& owner) override;
  // Raises the flag of the request when `window` owns it; otherwise does nothing.
  void cancel_request(const std::string& window, const std::string& request_id);
  void cancel_window(const std::string& owner) override;
  void reopen_window(const std::string& owner) override;
  void cancel_all();

  bool is_registered(const std::string& request_id) const;
  bool is_closed(const std::string& owner) const;

  std::mutex analyzer_mutex;  // guards analyzer
  core::grounding::LocalGroundingAnalyzer analyzer;

 private:
  void unregister(const std::string& request_id);

  struct OwnedRequest {
    std::string window;  // owner key
    core::CancelFlag flag;
  };
  mutable std::mutex mutex_;  // guards the three below
  std::unordered_map<std::string, OwnedRequest> requests_;
  std::unordered_set<std::string> closed_;
  std::deque<std::string> closed_takes_;  // voice-take keys in closed_, oldest first
};

}  // namespace quorbit::desktop::planning
