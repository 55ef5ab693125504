// Strict first-come admission of one model inference at a time. A caller takes an
// InferencePermit before it asks a model and holds it until the answer is in; waiters
// are admitted in the order they arrived, and one that cancels leaves without
// disturbing the others. Waiters recheck their flag every 5 ms.
//
// Threading: thread-safe. acquire() blocks; call it on a worker, never the main thread.
// A permit must not outlive its queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <mutex>
#include <string>

#include "core/tasks/tasks.h"

namespace quorbit::core::model {

class AdmissionQueue;

class InferencePermit {
 public:
  InferencePermit(InferencePermit&& other) noexcept : queue_(other.queue_), ticket_(other.ticket_) {
    other.queue_ = nullptr;
  }
  InferencePermit& operator=(InferencePermit&&) = delete;
  ~InferencePermit();

 private:
  friend class AdmissionQueue;
  InferencePermit(AdmissionQueue* queue, std::uint64_t ticket) : queue_(queue), ticket_(ticket) {}
  AdmissionQueue* queue_;
  std::uint64_t ticket_;
};

class AdmissionQueue {
 public:
  // The permit once every earlier caller has finished; "Cancelled." when the flag is
  // set (before or while waiting) or the queue is closed.
  [[nodiscard]] std::expected<InferencePermit, std::string> acquire(const CancelFlag& cancel);
  // Wakes every waiter with "Cancelled." and refuses later calls; a held permit stays.
  void close();

 private:
  friend class InferencePermit;
  void release(std::uint64_t ticket);

  std::mutex mutex_;  // guards queue_, closed_ and next_ticket_
  std::condition_variable ready_;
  std::deque<std::uint64_t> queue_;  // head = the admitted ticket
  bool closed_ = false;
  std::uint64_t next_ticket_ = 1;
};

}  // namespace quorbit::core::model
