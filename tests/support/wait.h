// Waiting in a test for something another process or thread brings about.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quorbit::test_support {

// Asks DONE every EVERY until it holds or LIMIT passes; true when it held.
inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5),
                     std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(every);
  return done();
}

}  // namespace quorbit::test_support
