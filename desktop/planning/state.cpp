// The planning request registry. See state.h.
#include "desktop/planning/state.h"

#include <algorithm>

namespace quorbit::desktop::planning {

namespace {
// Registers running requests under an owner, raises their cancel flags on demand and refuses
// owners that were closed. Closing and registering take the same lock, so a registration either
// lands before the close and is flagged by it, or comes after and is refused. The voice-take keys
// in closed_ are mirrored in closed_takes_, and both change together under that lock.
bool is_take_key(const std::string& owner) { return owner.starts_with("voice-overlay-"); }
}  // namespace

std::expected<PlanningState::Registration, std::string> PlanningState::register_for_window(
    const std::string& request_id, const std::string& owner) {
  if (request_id.empty() || request_id.size() > 128) return std::unexpected(std::string("Invalid request identifier."));
  core::CancelFlag flag;
  {
    std::lock_guard lock(mutex_);
    if (closed_.contains(owner)) return std::unexpected(std::string("This editor is closed."));
    if (requests_.contains(request_id)) return std::unexpected(std::string("This request is already running."));
    requests_.emplace(request_id, OwnedRequest{owner, flag});
  }
  // The guard holds the state alive: a request still running at exit unregisters safely.
  auto self = shared_from_this();
  // A shared_ptr made from null still runs its deleter when the last copy goes, so the guard needs
  // no object.
  std::shared_ptr<void> guard(nullptr, [self, request_id](void*) { self->unregister(request_id); });
  return Registration{std::move(guard), flag};
}

void PlanningState::unregister(const std::string& request_id) {
  std::lock_guard lock(mutex_);
  requests_.erase(request_id);
}

void PlanningState::cancel_request(const std::string& window, const std::string& request_id) {
  std::lock_guard lock(mutex_);
  auto found = requests_.find(request_id);
  if (found != requests_.end() && found->second.window == window) found->second.flag.cancel();
}

void PlanningState::cancel_window(const std::string& owner) {
  std::lock_guard lock(mutex_);
  // Only the first close queues the key; a repeated close must not list it twice.
  if (closed_.insert(owner).second && is_take_key(owner)) {
    closed_takes_.push_back(owner);
    // The 1,025th key pushes out the oldest, whose owner can then register again.
    if (closed_takes_.size() > kClosedTakeKeys) {
      closed_.erase(closed_takes_.front());
      closed_takes_.pop_front();
    }
  }
  for (auto& [id, request] : requests_)
    if (request.window == owner) request.flag.cancel();
}

void PlanningState::reopen_window(const std::string& owner) {
  std::lock_guard lock(mutex_);
  if (closed_.erase(owner) == 0 || !is_take_key(owner)) return;
  // The find succeeds because a take key in closed_ is also queued; erasing end() would be
  // undefined.
  closed_takes_.erase(std::find(closed_takes_.begin(), closed_takes_.end(), owner));
}

void PlanningState::cancel_all() {
  std::lock_guard lock(mutex_);
  for (auto& [id, request] : requests_) request.flag.cancel();
}

bool PlanningState::is_registered(const std::string& request_id) const {
  std::lock_guard lock(mutex_);
  return requests_.contains(request_id);
}

bool PlanningState::is_closed(const std::string& owner) const {
  std::lock_guard lock(mutex_);
  return closed_.contains(owner);
}

}  // namespace quorbit::desktop::planning
