// Tests that drive GTK from a worker thread: run a closure on the application's loop and
// wait for its value (nothing for a void closure). Unlike platform::on_main, the closure
// answers a plain value, and a loop that has ended leaves the caller waiting: tests call
// it only while their loop runs.
#pragma once

#include <future>
#include <type_traits>

#include "desktop/platform/main_thread.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::testing {

template <class F>
auto on_loop(const window_shell::AppHandle& app, F f) -> decltype(f()) {
  using R = decltype(f());
  std::promise<R> done;
  platform::post_to_main(app, [&](platform::MainThreadToken) {
    if constexpr (std::is_void_v<R>) {
      f();
      done.set_value();
    } else {
      done.set_value(f());
    }
  });
  return done.get_future().get();
}

}  // namespace quorbit::desktop::testing
