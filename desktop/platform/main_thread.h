// Native work crosses to the main thread here. on_main runs a closure there and waits
// for its result; post_to_main runs it there without waiting. Both run the closure at
// once when called on the main thread, so nested calls never wait.
//
// A caller of on_main on another thread blocks, with no time-out, until its closure has
// run: it must not hold a lock that main-thread code takes. When the loop refuses the
// task (it has ended) on_main returns the shell's error at once; when a queued task is
// destroyed unrun, or its closure ends abnormally, the caller gets
// "The native window operation was interrupted.".
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "desktop/platform/error.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

// Proof that code runs on the main thread; only the dispatcher makes one.
class MainThreadToken {
 private:
  MainThreadToken() = default;
  template <class F>
  friend auto on_main(const desktop::window_shell::AppHandle& app, F closure)
      -> std::invoke_result_t<F, MainThreadToken>;
  template <class F>
  friend void post_to_main(const desktop::window_shell::AppHandle& app, F closure);
};

inline constexpr std::string_view interrupted_sentence = "The native window operation was interrupted.";
inline constexpr std::string_view loop_ended_sentence = "The application's event loop has ended.";

namespace detail {

// A channel of one slot; destroying the sender without sending disconnects it.
template <class R>
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<R> value;
  bool disconnected = false;
};

template <class R>
class Sender {
 public:
  explicit Sender(std::shared_ptr<Channel<R>> channel) : channel_(std::move(channel)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) = delete;
  ~Sender() {
    if (!channel_) return;
    {
      std::lock_guard lock(channel_->mutex);
      channel_->disconnected = true;
    }
    channel_->ready.notify_all();
  }
  void send(R value) {
    auto channel = std::move(channel_);
    {
      std::lock_guard lock(channel->mutex);
      channel->value.emplace(std::move(value));
    }
    channel->ready.notify_all();
  }

 private:
  std::shared_ptr<Channel<R>> channel_;
};

}  // namespace detail

// F: R(MainThreadToken) where R is Result<T>.
template <class F>
auto on_main(const desktop::window_shell::AppHandle& app, F closure) -> std::invoke_result_t<F, MainThreadToken> {
  using R = std::invoke_result_t<F, MainThreadToken>;
  if (app.is_main_thread()) return closure(MainThreadToken{});
  auto channel = std::make_shared<detail::Channel<R>>();
  detail::Sender<R> sender(channel);
  bool posted = app.loop().post([closure = std::move(closure), sender = std::move(sender)]() mutable {
    sender.send(closure(MainThreadToken{}));
  });
  if (!posted)
    return std::unexpected(PlatformError(desktop::window_shell::ShellError{std::string(loop_ended_sentence)}));
  std::unique_lock lock(channel->mutex);
  channel->ready.wait(lock, [&] { return channel->value.has_value() || channel->disconnected; });
  if (channel->value) return std::move(*channel->value);
  return std::unexpected(PlatformError::native(std::string(interrupted_sentence)));
}

// F: void(MainThreadToken). A refused post drops the closure silently.
template <class F>
void post_to_main(const desktop::window_shell::AppHandle& app, F closure) {
  if (app.is_main_thread()) {
    closure(MainThreadToken{});
    return;
  }
  (void)app.loop().post([closure = std::move(closure)]() mutable { closure(MainThreadToken{}); });
}

}  // namespace quorbit::platform
