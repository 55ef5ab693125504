// A future that already holds its value, for answers known at once.
#pragma once

#include <future>

namespace quorbit::desktop::window_shell {

template <class T>
std::future<T> ready(T value) {
  std::promise<T> promise;
  promise.set_value(std::move(value));
  return promise.get_future();
}

}  // namespace quorbit::desktop::window_shell
