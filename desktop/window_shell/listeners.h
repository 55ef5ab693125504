// Event listeners of the pages and the delivery of back-end events to them.
//
// A page registers a listener for an event name, either for any window or for one window
// by label. Delivery rules:
//   - an event to all windows reaches every listener of its name, whatever its target;
//   - an event to window A reaches listeners registered for A and every listener
//     registered for any window, in whichever page it lives.
// Each delivery is one message to the page: {"event": name, "id": registration, "payload": …},
// with the payload encoded once per emission.
//
// Threading: thread-safe. The deliver callback is called without the registry's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace quorbit::desktop::window_shell {

// Event names may hold only letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

class Listeners {
 public:
  // Called once per matching listener with the page and the message's JSON text.
  using Deliver = std::function<void(const std::string& page, const std::string& message)>;

  explicit Listeners(Deliver deliver) : deliver_(std::move(deliver)) {}

  // Registers a listener of a page; target empty means any window. Returns its id.
  std::uint64_t listen(const std::string& page, std::string event, std::optional<std::string> target);
  // Removes a page's listener; unknown ids are ignored.
  void unlisten(const std::string& page, std::uint64_t id);
  // Removes every listener of a page (the page went away).
  void drop_page(const std::string& page);

  // target empty: to all windows; else to the window with that label.
  void emit(std::string_view event, const core::json::Value& payload, std::optional<std::string_view> target);

  std::size_t count() const;

 private:
  struct Listener {
    std::uint64_t id;
    std::string page;
    std::string event;
    std::optional<std::string> target;  // nullopt: any window
  };
  Deliver deliver_;
  mutable std::mutex mutex_;  // guards listeners_ and next_id_
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace quorbit::desktop::window_shell
