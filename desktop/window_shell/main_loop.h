// The window shell's event loop: the one thread that owns windows and runs synchronous
// commands. Other threads hand it work as one-shot closures.
//
// Threading: post() and quit() are thread-safe. run() is called once, on the thread that
// becomes the main thread. Before run() the main thread is the thread that made the loop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quorbit::desktop::window_shell {

class MainLoop {
 public:
  using Task = std::move_only_function<void()>;

  MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;
  ~MainLoop();

  // Queues a task for a later turn of the loop. False, with the task destroyed unrun,
  // once the loop has ended.
  bool post(Task task);

  // Runs tasks one at a time until quit(); returns the exit code given to quit(). Tasks
  // still queued when the loop ends are destroyed unrun, and later posts are refused.
  int run();

  // Asks the loop to end after the task it is running. The first code given wins.
  void quit(int code);

  // Runs queued tasks until none is left or quit() was called; for tests and for
  // backends that drive their own loop (GTK) and drain ours from it. A backend with a
  // queue of its own gives before_each, which runs before every task: what a thread
  // queued there before it posted the task then runs first.
  void run_pending(const std::function<void()>& before_each = {});

  // For backends that drive their own loop (GTK) instead of run(): makes the calling
  // thread the main thread and has wake called after every post() and quit(), from the
  // posting thread and outside the loop's lock, so the backend drains the queue with
  // run_pending() at once instead of polling. Called once, before the backend's loop.
  void attach(std::move_only_function<void()> wake);
  // Whether quit() was called.
  bool quit_requested() const;
  // Ends a loop that a backend drove: queued tasks are destroyed unrun and later posts
  // refused, as when run() returns. Returns the exit code given to quit().
  int finish();

  bool is_main_thread() const { return std::this_thread::get_id() == main_thread_.load(); }
  bool ended() const;
  std::size_t pending() const;  // tasks waiting in the queue

 private:
  std::optional<Task> next(bool wait);
  void end_locked(std::unique_lock<std::mutex>& lock);

  std::atomic<std::thread::id> main_thread_;
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable ready_;
  std::deque<Task> queue_;
  bool quitting_ = false;
  bool ended_ = false;
  int exit_code_ = 0;
  std::shared_ptr<std::move_only_function<void()>> wake_;  // set once by attach(), before other threads post
};

}  // namespace quorbit::desktop::window_shell
