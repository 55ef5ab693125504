// The admission queue; see admission.h.
#include "core/model/admission.h"

#include <algorithm>
#include <chrono>

namespace quorbit::core::model {

namespace {
constexpr std::chrono::milliseconds kRecheck{5};
}  // namespace

InferencePermit::~InferencePermit() {
  if (queue_ != nullptr) queue_->release(ticket_);
}

std::expected<InferencePermit, std::string> AdmissionQueue::acquire(const CancelFlag& cancel) {
  std::unique_lock lock(mutex_);
  if (closed_ || cancel.is_cancelled()) return std::unexpected(std::string("Cancelled."));
  std::uint64_t ticket = next_ticket_++;
  queue_.push_back(ticket);
  while (!closed_) {
    if (cancel.is_cancelled()) break;
    if (queue_.front() == ticket) return InferencePermit(this, ticket);
    // Nobody signals a waiter's own cancellation: the timed wait lets it notice. Short,
    // so that closing an editor ends its waiting request well within 25 ms, activity
    // record included; a waiter costs a few microseconds per wake.
    ready_.wait_for(lock, kRecheck);
  }
  std::erase(queue_, ticket);
  ready_.notify_all();
  return std::unexpected(std::string("Cancelled."));
}

void AdmissionQueue::release(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  std::erase(queue_, ticket);
  ready_.notify_all();
}

void AdmissionQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  ready_.notify_all();
}

}  // namespace quorbit::core::model
