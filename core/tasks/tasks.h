// Where background work runs: one shared task pool (a worker per core) for short work
// and a pool for blocking work (file and network waits) that grows as needed up to a
// limit, plus CancelFlag for long requests.
//
// Both pools are thread-safe. Work submitted after shutdown() is refused: its future
// holds std::runtime_error("The task pool has stopped.").
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace quorbit::core {

class TaskPool {
 public:
  // min_threads are started at once; up to max_threads more are started while work
  // waits and every thread is busy; threads above min_threads end after idle_timeout.
  TaskPool(std::size_t min_threads, std::size_t max_threads,
           std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // The work, and whatever it holds, is destroyed as soon as it has run, before its
  // result is set: a future kept for its result does not keep the work's inputs too.
  template <class F>
  auto submit(F&& work) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
    using R = std::invoke_result_t<std::decay_t<F>>;
    std::promise<R> promise;
    auto future = promise.get_future();
    auto run = [promise = std::move(promise),
                work = std::optional<std::decay_t<F>>(std::in_place, std::forward<F>(work))]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          (*work)();
          work.reset();
          promise.set_value();
        } else {
          R result = (*work)();
          work.reset();
          promise.set_value(std::move(result));
        }
      } catch (...) {
        work.reset();
        promise.set_exception(std::current_exception());
      }
    };
    if (!post(std::move(run))) {
      std::promise<R> refused;
      refused.set_exception(std::make_exception_ptr(std::runtime_error("The task pool has stopped.")));
      return refused.get_future();
    }
    return future;
  }

  // Runs work with no result; false when the pool has stopped.
  bool post(std::move_only_function<void()> work);
  // Finishes queued work, then joins every thread. Called by the destructor.
  void shutdown();
  std::size_t thread_count() const;

 private:
  void start_thread_locked();
  void run();

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable_any ready_;
  std::deque<std::move_only_function<void()>> queue_;
  std::vector<std::jthread> threads_;
  std::size_t min_threads_;
  std::size_t max_threads_;
  std::chrono::milliseconds idle_timeout_;
  std::size_t live_ = 0;  // threads running run()
  std::size_t idle_ = 0;  // threads waiting for work
  bool stopping_ = false;
};

// The shared pool: one worker per core.
TaskPool& task_pool();
// The pool for blocking work: grows to 64 threads.
TaskPool& blocking_pool();

// A cancellation flag shared by a request and whoever may cancel it. Copies share
// the same flag. Thread-safe.
class CancelFlag {
 public:
  CancelFlag();
  void cancel() const;
  bool is_cancelled() const;
  // Waits up to d; true as soon as the flag is raised.
  bool wait_for(std::chrono::nanoseconds d) const;

 private:
  struct State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable raised;
  };
  std::shared_ptr<State> state_;
};

}  // namespace quorbit::core
