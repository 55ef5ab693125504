// Waiting in a test for something another process or thread brings about: the one way a
// test waits. A test waits for the condition it needs, never for a fixed time; the limit
// is only how long a condition that never comes is given before the test says so.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quorbit::test_support {

// Asks `done` every `every` until it holds or `limit` has passed; its last answer.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10),
                       std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(every);
  }
  return true;
}

// Waits `limit` and says whether `held` stayed true all that time, asking every `every`:
// for what must not happen (nothing typed, no second request) once what would have
// brought it has been given its time.
inline bool holds_for(const std::function<bool()>& held, std::chrono::milliseconds limit,
                      std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  return !wait_until([&] { return !held(); }, limit, every);
}

}  // namespace quorbit::test_support
