// The break-reminder service: runs the break schedule (core/breaks) on a thread of its
// own ("quorbit-breaks"), keeps the schedule's pause in the settings, puts up the break
// card ("break-reminder") in the card column, plays the chime and publishes a one-line
// status for the tray's Breaks submenu and the settings page.
//
// The service reaches everything outside through `Services` (presence, busy work, the
// card column, the chime, the tray), so tests drive it with a ManualClock and scripted
// presence; start-up fills them from the application (break_reminders.h).
//
// The card moves none → running (Show) → running (Update, a new deadline) → finished
// (Finish, "Next one in N min", leaves 2.2 s later) → none; End break and Snooze
// dismiss it at once; "Pause breaks until tomorrow" lets it leave after 1.3 s. A card
// that could not be shown stays none and that break is not shown again: the card column
// never keeps a slot for a card that is not there.
//
// Threading: thread-safe. `inner_` is held only for the schedule and card bookkeeping;
// every card, sound, settings and tray call runs after it is released, in the order the
// effects were decided. Only the break thread ticks, so two ticks never overlap.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/breaks/breaks.h"
#include "core/time/time.h"
#include "desktop/platform/types.h"
#include "desktop/ports/break_card.h"
#include "desktop/records/card.h"

namespace quorbit::core::settings {
class SettingsState;
}

namespace quorbit::desktop::break_reminders {

inline constexpr std::string_view card_label = "break-reminder";

// What the service asks of the application. Every function may be empty (does nothing,
// answers "no").
struct Services {
  core::Clock* clock = &core::system_clock();
  // One presence sample; none where presence cannot be sampled (no display).
  std::function<std::optional<platform::PresenceSample>()> presence;
  // Capture or recording work runs (a break then waits).
  std::function<bool()> busy;
  std::function<std::expected<void, std::string>(const records::CardContent&)> show_card;
  std::function<std::expected<void, std::string>(const records::CardContent&)> update_card;
  std::function<void()> dismiss_card;  // takes the card away and lays the column out again
  std::function<void()> relayout;      // lays the card column out again; failures printed
  std::function<void()> play_chime;    // sound 4
  // The settings snapshot's "play sounds and haptics"; none when it cannot be read.
  std::function<std::optional<bool>()> play_feedback;
  core::settings::SettingsState* settings = nullptr;  // the pause is written here
  std::function<void()> refresh_tray;                 // rebuilds the tray menu
};

// The status line of a schedule at Unix time now_unix (local time of the process's
// time zone), by the first rule that applies: paused, away, a break now, off, next.
std::string status_text(const core::breaks::BreakSchedule& schedule, std::int64_t now_unix);

// The running card of a break of this kind and length, and the completion card.
records::CardContent running_card(core::breaks::BreakKind kind, std::chrono::steady_clock::time_point deadline,
                                  double length);
records::CardContent finished_card(core::breaks::BreakKind kind, const core::breaks::BreakConfiguration& configuration);

// The outcome of a card button: a notice to say on the card, and whether the break
// reminders handled the action at all.
struct CardActionResult {
  std::optional<std::string> notice;
  bool handled = false;
};

// Made with std::make_shared: the leave-after waits hold it weakly. Offers the break card
// to the card column and the tray (break_reminders.cpp: each calls the function of its name).
class BreakReminders : public std::enable_shared_from_this<BreakReminders>, public ports::BreakCard {
 public:
  using provides = window_shell::Offers<ports::BreakCard>;

  // configuration and pause as read from the settings at start.
  BreakReminders(Services services, core::breaks::BreakConfiguration configuration, std::optional<std::int64_t> pause);
  ~BreakReminders();
  BreakReminders(const BreakReminders&) = delete;
  BreakReminders& operator=(const BreakReminders&) = delete;

  // Starts the thread "quorbit-breaks": tick, then wait 1 s while a break runs, else 5 s.
  void start_thread();
  // Stops the thread within one wake-up and waits for it. Idempotent.
  void stop();

  // One tick; true while a break is in progress.
  bool tick();
  [[nodiscard]] bool card_shown() const;
  CardActionResult card_action(records::PreviewAction action);
  // 0: one hour, 1: until tomorrow, 2: resume.
  void pause(int mode);
  void configure(const core::breaks::BreakConfiguration& configuration);
  void preview(core::breaks::BreakKind kind);

  [[nodiscard]] std::string status() const;
  [[nodiscard]] bool paused() const;
  [[nodiscard]] bool any_enabled() const;
  // The tray's Breaks submenu items: status, separator, then Resume or the two pauses.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> menu_items() const;
  // Presence samples taken so far (none while both kinds are off).
  [[nodiscard]] std::uint64_t samples() const { return samples_.load(); }

  [[nodiscard]] bool card_shown(const desktop::window_shell::AppHandle& app) const override;
  [[nodiscard]] std::optional<window_shell::MenuItem> tray_menu(
      const desktop::window_shell::AppHandle& app) const override;
  void pause(const desktop::window_shell::AppHandle& app, int mode) override;
  records::CardFeedback card_action(const desktop::window_shell::AppHandle& app,
                                    records::PreviewAction action) override;

 private:
  struct Running {
    std::chrono::steady_clock::time_point deadline;
    std::uint64_t id = 0;
    core::breaks::BreakKind kind = core::breaks::BreakKind::Eye;
  };
  struct Finished {
    std::uint64_t id = 0;
  };
  struct Effect {
    enum class Kind { show, update, finish, dismiss } kind = Kind::dismiss;
    bool chime = false;
    records::CardContent content;
    std::uint64_t id = 0;
  };

  double monotonic() const;
  std::int64_t unix_now() const;
  // Under inner_: the card's effects for the schedule now.
  std::vector<Effect> reconcile();
  std::optional<std::string> status_changed();
  void apply(std::vector<Effect> effects);
  void leave_after(std::uint64_t id, std::chrono::milliseconds delay);
  void write_pause(std::optional<std::int64_t> until);
  void refresh_tray();

  Services services_;
  const std::chrono::steady_clock::time_point origin_;  // monotonic zero of the schedule

  mutable std::mutex inner_;  // guards the fields below
  core::breaks::BreakSchedule schedule_;
  std::optional<double> last_seen_;           // monotonic seconds of the previous tick
  std::optional<std::int64_t> stored_pause_;  // the pause end last written to the settings
  std::string last_status_;                   // the status text last published
  std::optional<Running> running_;            // the card shows a running break
  std::optional<Finished> finished_;          // the card shows a completed break
  std::optional<std::uint64_t> failed_show_;  // the break whose card could not be shown

  std::atomic<std::uint64_t> samples_{0};
  std::stop_source stopping_;  // ends the thread's wait and the leave-after waits
  std::mutex thread_mutex_;    // guards thread_
  std::jthread thread_;
};

}  // namespace quorbit::desktop::break_reminders
