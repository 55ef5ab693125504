// eventually(): waits in a desktop test until something another thread or process
// brings about holds, asking every 10 ms; its last answer.
#pragma once

#include <chrono>
#include <functional>

#include "tests/support/wait.h"

namespace quorbit::desktop::testing {

inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return test_support::wait_for(done, limit, std::chrono::milliseconds(10));
}

}  // namespace quorbit::desktop::testing
