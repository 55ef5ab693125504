// Whether the user is at the computer, for break reminders: one sample of
// (screen locked, on the console, displays asleep, seconds since the last input).
//
//   | part          | source                                                         |
//   |---------------|----------------------------------------------------------------|
//   | idle seconds  | the X server's screen-saver extension (time since any input)   |
//   | locked        | logind's session LockedHint, over the system bus               |
//   | on console    | logind's session Active (the session is in front on its seat)  |
//   | asleep        | DPMS: enabled and the monitor's power level other than On      |
//
// Present = not locked, on the console, and the displays awake; DPMS is asked only
// when the first two hold. Without logind, or without a session of ours (a program not
// started in a login session), the screen counts as unlocked and on the console; a
// malformed answer counts the same. The session is found from $XDG_SESSION_ID, else
// from our process id.
//
// Threading: thread-safe. One X connection and one bus connection are kept for the
// life of the sampler and used under its mutex; a bus connection that closed is made
// again on the next sample. Each sample costs two local round trips.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/platform/types.h"

namespace quorbit::platform::linux_platform {

// The session's lock and console state as logind answers it; each absent when unknown.
struct SessionState {
  std::optional<bool> locked;
  std::optional<bool> active;
};

class PresenceSampler {
 public:
  // display_name: the X display to open (empty: $DISPLAY).
  explicit PresenceSampler(std::string display_name = {});
  ~PresenceSampler();
  PresenceSampler(const PresenceSampler&) = delete;
  PresenceSampler& operator=(const PresenceSampler&) = delete;

  PresenceSample sample();
  // The parts, for tests and the benchmark.
  std::optional<double> idle_seconds();
  SessionState session();
  bool displays_asleep();

 private:
  struct Connections;
  std::mutex mutex_;  // guards connections_
  std::unique_ptr<Connections> connections_;
  std::string display_name_;
};

// Present from the parts, by the rule above.
bool is_present(const PresenceSample& sample);

}  // namespace quorbit::platform::linux_platform
