// The installation gate and its activity leases; see lease.h.
#include "core/activity/lease.h"

namespace quorbit::core::activity {

ActivityLease& ActivityLease::operator=(ActivityLease&& other) noexcept {
  if (this != &other) {
    release();
    gate_ = std::exchange(other.gate_, nullptr);
  }
  return *this;
}

void ActivityLease::release() noexcept {
  if (gate_ != nullptr) std::exchange(gate_, nullptr)->release_one();
}

std::expected<ActivityLease, std::string> InstallationGate::begin_activity() {
  std::lock_guard lock(mutex_);
  if (relaunch_approved_) return std::unexpected(std::string(kRestartingSentence));
  ++open_leases_;
  return ActivityLease(this);
}

void InstallationGate::release_one() noexcept {
  std::lock_guard lock(mutex_);
  if (open_leases_ > 0) --open_leases_;  // never below zero
}

std::expected<void, std::string> InstallationGate::approve_relaunch(
    const std::function<std::optional<std::string>()>& blocker) {
  {
    std::lock_guard lock(mutex_);
    if (open_leases_ != 0) return std::unexpected(std::string(kLeaseOpenSentence));
    relaunch_approved_ = true;
  }
  auto sentence = blocker ? blocker() : std::nullopt;
  if (sentence) {
    withdraw();
    return std::unexpected(std::move(*sentence));
  }
  return {};
}

void InstallationGate::withdraw() {
  std::lock_guard lock(mutex_);
  relaunch_approved_ = false;
}

std::size_t InstallationGate::open_leases() const {
  std::lock_guard lock(mutex_);
  return open_leases_;
}

bool InstallationGate::relaunch_approved() const {
  std::lock_guard lock(mutex_);
  return relaunch_approved_;
}

namespace {

bool ask(const std::function<bool()>& f) { return f && f(); }

}  // namespace

bool capturing(const BlockerProbe& p) {
  return ask(p.capture_busy) || ask(p.video_active) || ask(p.scroll_capture_active) || ask(p.voice_take_active) ||
         ask(p.editor_recording_held);
}

std::optional<std::string> installation_blocker(const BlockerProbe& p) {
  if (capturing(p)) return std::string(kCaptureRunningSentence);
  const auto windows = p.windows ? p.windows() : std::vector<BlockerProbe::Window>{};
  for (const auto& w : windows) {
    const std::string_view l = w.label;
    if (l == "editor" || l.starts_with("editor-") || l.starts_with("text-editor-") || l == "video-capture") {
      return std::string(kEditorsOpenSentence);
    }
  }
  for (const auto& w : windows) {
    if (w.label == "library" && w.visible.value_or(true)) return std::string(kLibraryOpenSentence);
  }
  const bool library_ready = !p.library_ready_for_update || p.library_ready_for_update();
  if (!library_ready || (p.held_captures && p.held_captures() > 0)) return std::string(kSavesPendingSentence);
  return std::nullopt;
}

InstallationGate& installation_gate() {
  static InstallationGate gate;
  return gate;
}

std::expected<ActivityLease, std::string> begin_activity() { return installation_gate().begin_activity(); }

}  // namespace quorbit::core::activity
