// ActivityState: the application's activity log over activity.json, the tail of its
// event lines for the debug report, and the live request queues editor windows report.
// Every change is saved at once and the whole picture is sent to all windows as
// "activity-changed" (payload: ActivitySnapshot below).
//
// ActivitySnapshot: {"entries": [ActivityEntry], "usage": ActivityUsage, "requests": [LiveRequest]}
//   ActivityEntry: "id", "kind", "instruction" (the title), "status" ("running",
//     "completed", "failed", "canceled"), "timestamp" (start, ms since 1970),
//     "finished_at" (ms; left out while running), "detail" (failed: the message;
//     canceled: "Cancelled."; completed: the last "result" or "reply" detail; else left
//     out), "details" [{"label","value"}], "turn" (or null), "owner" (first "editor"
//     detail, or null), "request_id" (first "request id" detail, or null).
//   ActivityUsage: "requests", "free_turns", "input_tokens", "output_tokens",
//     "known_cost_usd", "unpriced_models".
//   LiveRequest: "owner", "id", "turn", "instruction", "status", "detail" (or null), for
//     queued, running and transcribing requests; owners in byte order.
//
// Threading: any thread. The log, queue and event-tail mutexes guard their parts; the
// log and queue mutexes are never held together, and events are sent after both are
// released. activity.json is written on the calling thread under the log mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/activity/log.h"
#include "core/events/events.h"
#include "core/settings/state.h"

namespace quorbit::core::activity {

// The Storage of activity.json: atomic replacement, parents created on save.
class AtomicStorage final : public Storage {
 public:
  explicit AtomicStorage(std::filesystem::path path) : path_(std::move(path)) {}
  std::optional<std::string> load() override;
  std::expected<void, std::string> save(std::string_view bytes) override;
  std::expected<void, std::string> clear() override;

 private:
  std::filesystem::path path_;
};

// A duration as the activity details write it: seconds with three decimals and the word,
// "0.390 seconds".
std::string seconds_text(std::chrono::duration<double> elapsed);

// One request an editor window reports. JSON: "id", "turn", "instruction", "status"
// required, "detail" string/null/absent; other keys ignored.
struct QueueRequest {
  std::string id;                     // 1..128 bytes
  std::int32_t turn = 0;              // at least 1
  std::string instruction;            // at most 32,000 bytes
  std::string status;                 // queued, running, transcribing, completed, failed, canceled
  std::optional<std::string> detail;  // at most 64,000 bytes
  friend bool operator==(const QueueRequest&, const QueueRequest&) = default;
};
json::Result<void> decode(const json::Value& value, QueueRequest& out);

class ActivityState {
 public:
  struct Dependencies {
    EventSink& events;
    Clock& clock = system_clock();
    const settings::SettingsState* settings = nullptr;  // price rates; none: every paid model unpriced
    // Shows or hides the activity panel (builds its window first); the sentence on failure.
    std::function<std::expected<void, std::string>()> toggle_panel;
  };

  // Opens activity.json (importing the legacy file when the new one is missing). An
  // unreadable or newer-version file is kept under a new name before the empty log
  // replaces it.
  [[nodiscard]] static std::expected<std::unique_ptr<ActivityState>, std::string> open(
      const std::filesystem::path& path, const std::optional<std::filesystem::path>& legacy, Dependencies deps);

  // Recording by the subsystems that run requests.
  std::string begin_request(Kind kind, std::string instruction, std::string owner, std::string request_id,
                            std::optional<std::uint32_t> turn = std::nullopt);
  void detail(std::string_view entry, std::string label, std::string value);
  // Details known at the same moment (a stage and its figures), added in order as one
  // change: one save and one "activity-changed" instead of one per detail.
  using Labelled = std::vector<std::pair<std::string, std::string>>;
  void details(std::string_view entry, Labelled labelled);
  // Success, after the details that come with it (the reply), as one change.
  void succeed(std::string_view entry, Labelled last_details = {});
  void fail(std::string_view entry, std::string message);
  void cancel(std::string_view entry);
  void record_usage(std::string_view entry, const TokenUsage& usage, const std::string& model_id, bool on_device);
  void record_free_turn();
  void close_owner(const std::string& label);
  void reopen_owner(const std::string& label);
  [[nodiscard]] json::Value snapshot() const;
  // The last 120 log lines of this launch, oldest first.
  [[nodiscard]] std::vector<std::string> event_tail() const;

  // Commands. Errors are the sentences the pages show. A command's change stays in the
  // log in memory when activity.json cannot be written; the command then answers
  // "The activity log could not be saved: {}" with the storage's sentence.
  [[nodiscard]] json::Value get_activity() const { return snapshot(); }
  // The snapshot after clearing; "The activity log could not be saved: {}" when the
  // emptied log could not be written (it is empty in memory all the same).
  [[nodiscard]] std::expected<json::Value, std::string> clear_activity();
  [[nodiscard]] std::expected<void, std::string> activity_queue_update(const std::string& window,
                                                                       std::uint64_t revision,
                                                                       const std::vector<QueueRequest>& requests);
  [[nodiscard]] std::expected<void, std::string> record_local_activity(const std::string& instruction,
                                                                       const std::string& result);
  [[nodiscard]] std::expected<void, std::string> record_recording_failure(const std::string& window,
                                                                          const std::string& detail);
  [[nodiscard]] std::expected<void, std::string> activity_cancel_request(const std::string& owner,
                                                                         const std::string& id);
  [[nodiscard]] std::expected<void, std::string> toggle_activity();

 private:
  explicit ActivityState(Dependencies deps);
  // Runs a change of the log under its mutex, saves, then sends the new picture.
  template <class F>
  auto change(F&& f);
  // The same for a command: the save's failure is its answer.
  template <class F>
  std::expected<void, std::string> command_change(F&& f);
  void emit();
  json::Value live_requests() const;  // takes the queue mutex

  Dependencies deps_;
  mutable std::mutex log_mutex_;  // guards log_
  std::unique_ptr<ActivityLog> log_;
  mutable std::mutex tail_mutex_;  // guards tail_; taken inside the log mutex by the logger
  std::deque<std::string> tail_;
  mutable std::mutex queue_mutex_;  // guards closed_ and queues_
  std::set<std::string> closed_;
  std::map<std::string, std::pair<std::uint64_t, std::vector<QueueRequest>>> queues_;
};

}  // namespace quorbit::core::activity
