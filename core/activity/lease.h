// Activity leases: long-running work holds one so that an update never restarts the
// application under it.
//
//   auto lease = activity::begin_activity();
//   if (!lease) return lease.error();   // the sentence, passed on unchanged
//   ... work ...                        // the lease is released when it goes out of scope
//
// Once a restart has been approved (InstallationGate::approve_relaunch), no new lease
// is handed out, so running work drains and nothing new starts.
//
// Thread-safe: leases are taken and released on any thread. The gate's lock is held
// only for its two fields, never while other subsystems are asked anything.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorbit::core::activity {

class InstallationGate;

inline constexpr std::string_view kRestartingSentence =
    "Quorbit is restarting to install an update. Try again after it reopens.";
inline constexpr std::string_view kLeaseOpenSentence =
    "Wait for the current task to finish, then check for updates again.";

// A token of running work. Move-only; destroying it (or release()) ends the lease once.
class [[nodiscard]] ActivityLease {
 public:
  ActivityLease(ActivityLease&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
  ActivityLease& operator=(ActivityLease&& other) noexcept;
  ActivityLease(const ActivityLease&) = delete;
  ActivityLease& operator=(const ActivityLease&) = delete;
  ~ActivityLease() { release(); }
  void release() noexcept;

 private:
  friend class InstallationGate;
  explicit ActivityLease(InstallationGate* gate) : gate_(gate) {}
  InstallationGate* gate_;  // null once released or moved from
};

class InstallationGate {
 public:
  // A lease, or kRestartingSentence while a restart is approved.
  [[nodiscard]] std::expected<ActivityLease, std::string> begin_activity();

  // Approves a restart when no lease is open and `blocker` (asked without the gate's
  // lock, while new leases are already refused) names nothing; otherwise withdraws
  // and returns kLeaseOpenSentence or the blocker's sentence.
  [[nodiscard]] std::expected<void, std::string> approve_relaunch(
      const std::function<std::optional<std::string>()>& blocker);
  // The update bridge withdraws approval when an update is aborted or postponed.
  void withdraw();

  [[nodiscard]] std::size_t open_leases() const;
  [[nodiscard]] bool relaunch_approved() const;

 private:
  friend class ActivityLease;
  void release_one() noexcept;

  mutable std::mutex mutex_;  // guards the two fields below
  std::size_t open_leases_ = 0;
  bool relaunch_approved_ = false;
};

// What the gate asks of the rest of the application before a restart. Members left
// empty count as "nothing running". Called on the main thread, without the gate's lock.
struct BlockerProbe {
  std::function<bool()> capture_busy{};           // a screenshot capture is running
  std::function<bool()> video_active{};           // countdown, recording, paused or finalizing
  std::function<bool()> scroll_capture_active{};  // a scrolling capture session exists
  std::function<bool()> voice_take_active{};      // a voice take is active
  std::function<bool()> editor_recording_held{};  // an editor microphone take is held
  struct Window {
    std::string label;
    std::optional<bool> visible{};  // nullopt when the visibility cannot be read
  };
  std::function<std::vector<Window>()> windows{};  // every application window, hidden ones too
  std::function<bool()> library_ready_for_update{};
  // Captures still held in memory after a failed library save: neither in flight nor
  // under a lease, and lost by a restart.
  std::function<std::size_t()> held_captures{};
};

inline constexpr std::string_view kCaptureRunningSentence =
    "Finish the active capture or recording before restarting Quorbit.";
inline constexpr std::string_view kEditorsOpenSentence =
    "Save your edits, close screenshot, video, and text editors, and dismiss any remaining capture previews before "
    "restarting Quorbit.";
inline constexpr std::string_view kLibraryOpenSentence =
    "Save any changes and close the Library window before restarting Quorbit.";
inline constexpr std::string_view kSavesPendingSentence =
    "Wait for captures to finish saving. Retry any failed library saves before updating.";

// The sentence naming the first thing the user must finish, or nullopt.
[[nodiscard]] std::optional<std::string> installation_blocker(const BlockerProbe& probe);
// A capture, recording, scrolling capture, voice take or editor microphone take runs.
[[nodiscard]] bool capturing(const BlockerProbe& probe);

// The one gate of the process.
[[nodiscard]] InstallationGate& installation_gate();
// installation_gate().begin_activity().
[[nodiscard]] std::expected<ActivityLease, std::string> begin_activity();

}  // namespace quorbit::core::activity
