// The window shell's event loop. See main_loop.h.
#include "desktop/window_shell/main_loop.h"

#include <cstdio>
#include <exception>

namespace quorbit::desktop::window_shell {

namespace {

// A task that throws must not take the loop down with it; whoever waited for it has
// already been told (its reply or channel was destroyed while unwinding).
void run_task(MainLoop::Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Could not finish a main-thread task: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Could not finish a main-thread task: unknown fault\n");
  }
}

}  // namespace

MainLoop::MainLoop() : main_thread_(std::this_thread::get_id()) {}

MainLoop::~MainLoop() {
  std::unique_lock lock(mutex_);
  end_locked(lock);
}

bool MainLoop::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
  if (wake_) (*wake_)();
  return true;
}

void MainLoop::quit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!quitting_) exit_code_ = code;
    quitting_ = true;
  }
  ready_.notify_all();
  if (wake_) (*wake_)();
}

void MainLoop::attach(std::move_only_function<void()> wake) {
  main_thread_ = std::this_thread::get_id();
  wake_ = std::make_shared<std::move_only_function<void()>>(std::move(wake));
}

bool MainLoop::quit_requested() const {
  std::lock_guard lock(mutex_);
  return quitting_;
}

int MainLoop::finish() {
  std::unique_lock lock(mutex_);
  end_locked(lock);
  return exit_code_;
}

bool MainLoop::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::size_t MainLoop::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::optional<MainLoop::Task> MainLoop::next(bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) ready_.wait(lock, [&] { return quitting_ || !queue_.empty(); });
  if (quitting_ || queue_.empty()) return std::nullopt;
  Task task = std::move(queue_.front());
  queue_.pop_front();
  return task;
}

void MainLoop::run_pending(const std::function<void()>& before_each) {
  while (auto task = next(false)) {
    if (before_each) before_each();
    run_task(*task);
  }
}

int MainLoop::run() {
  main_thread_ = std::this_thread::get_id();
  while (auto task = next(true)) run_task(*task);
  std::unique_lock lock(mutex_);
  end_locked(lock);
  return exit_code_;
}

void MainLoop::end_locked(std::unique_lock<std::mutex>& lock) {
  ended_ = true;
  // Destroy the queued tasks outside the lock: their destructors may wake waiters that
  // post again (and are refused) or take other locks.
  std::deque<Task> dropped;
  dropped.swap(queue_);
  lock.unlock();
  dropped.clear();
  lock.lock();
}

}  // namespace quorbit::desktop::window_shell
