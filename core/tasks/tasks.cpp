// The task pools and CancelFlag described in tasks.h.
#include "core/tasks/tasks.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace quorbit::core {

// A maximum below the minimum is raised to it: (4, 2) gives 4 and 4.
TaskPool::TaskPool(std::size_t min_threads, std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : min_threads_(min_threads), max_threads_(std::max(max_threads, min_threads)), idle_timeout_(idle_timeout) {
  // The new threads wait for this lock in run(), so none works before all have been started.
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < min_threads_; ++i) start_thread_locked();
}

TaskPool::~TaskPool() { shutdown(); }

void TaskPool::start_thread_locked() {
  ++live_;
  threads_.emplace_back([this] { run(); });
}

bool TaskPool::post(std::move_only_function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(work));
    // Compares with the whole queue, as a notified thread still counts as idle until it runs: with
    // one idle thread and one item waiting, a second post sees 1 < 2 and starts another.
    if (idle_ < queue_.size() && live_ < max_threads_) start_thread_locked();
  }
  ready_.notify_one();
  return true;
}

void TaskPool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    bool woke = ready_.wait_for(lock, idle_timeout_, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) {
      // Reached only with an empty queue, so work queued before a shutdown is still run. A timeout
      // ends only threads above the minimum.
      if (stopping_ || (!woke && live_ > min_threads_)) break;
      continue;
    }
    auto work = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked, so that a task may itself post to this pool.
    lock.unlock();
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Could not finish a background task: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "Could not finish a background task\n");
    }
    work = nullptr;  // destroy captured state outside the lock as well
    lock.lock();
  }
  --live_;
}

void TaskPool::shutdown() {
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    // Taken out so that the joins run without the mutex, which the ending threads need.
    threads.swap(threads_);
  }
  ready_.notify_all();
  for (auto& t : threads) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // shut down from inside one of our own tasks
    } else if (t.joinable()) {
      t.join();
    }
  }
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return live_;
}

TaskPool& task_pool() {
  static TaskPool pool(std::max(1u, std::thread::hardware_concurrency()),
                       std::max(1u, std::thread::hardware_concurrency()));
  return pool;
}

TaskPool& blocking_pool() {
  // With a minimum of 0, threads start on demand, up to 64, and all may end when idle.
  static TaskPool pool(0, 64);
  return pool;
}

CancelFlag::CancelFlag() : state_(std::make_shared<State>()) {}

// Copies of a flag share one state, so raising any copy raises them all.
void CancelFlag::cancel() const {
  {
    // Without the lock, a waiter between its check and its sleep could miss the notification.
    std::lock_guard lock(state_->mutex);
    state_->cancelled.store(true);
  }
  state_->raised.notify_all();
}

bool CancelFlag::is_cancelled() const { return state_->cancelled.load(); }

// True as soon as the flag is up, at once if it already was; false when the whole time passed
// without it.
bool CancelFlag::wait_for(std::chrono::nanoseconds d) const {
  std::unique_lock lock(state_->mutex);
  return state_->raised.wait_for(lock, d, [&] { return state_->cancelled.load(); });
}

}  // namespace quorbit::core
