// Waiting for the clipboard to change hands, for a platform that is told when it does.
// The clipboard history reads the clipboard on each change instead of sampling it: a copy
// that another one replaces a moment later is still seen. A platform that cannot wait
// offers no watch (Shell::pasteboard_watch is null), and its clipboard is sampled.
//
// Threading: any thread; `wait_for_pasteboard_change` blocks only its caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorbit::platform {

class PasteboardWatch {
 public:
  virtual ~PasteboardWatch() = default;
  // Blocks until the change count differs from `since` (the current count when none is
  // given) or `timeout` has passed. None when the platform has no change count.
  virtual std::optional<std::uint64_t> wait_for_pasteboard_change(std::optional<std::uint64_t> since,
                                                                  std::chrono::milliseconds timeout) = 0;
};

}  // namespace quorbit::platform
