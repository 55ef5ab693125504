#pragma once
// The planning registry's windows, as other features reach them: an owner (an editor's label
// or a voice take's id) cancelled with everything it started, or allowed to register again.
// Offered by the planning feature's state; absent when that state is not managed.
// Thread-safe: each operation takes the registry's mutex briefly.
#include <string>

namespace quorbit::desktop::ports {

struct PlanningWindows {
  virtual ~PlanningWindows() = default;
  // Cancels every request the owner started; it registers nothing new until reopened.
  // Absent: nothing.
  virtual void cancel_window(const std::string& owner) = 0;
  // The owner may register requests again; absent: nothing.
  virtual void reopen_window(const std::string& owner) = 0;
};

}  // namespace quorbit::desktop::ports
