// Event listeners and delivery. See listeners.h.
#include "desktop/window_shell/listeners.h"

#include <algorithm>

namespace quorbit::desktop::window_shell {

namespace json = core::json;

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

std::uint64_t Listeners::listen(const std::string& page, std::string event, std::optional<std::string> target) {
  std::lock_guard lock(mutex_);
  auto id = next_id_++;
  listeners_.push_back({id, page, std::move(event), std::move(target)});
  return id;
}

void Listeners::unlisten(const std::string& page, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.page == page; });
}

void Listeners::drop_page(const std::string& page) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.page == page; });
}

std::size_t Listeners::count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

void Listeners::emit(std::string_view event, const json::Value& payload, std::optional<std::string_view> target) {
  struct Delivery {
    std::string page;
    std::uint64_t id;
  };
  std::vector<Delivery> deliveries;
  {
    std::lock_guard lock(mutex_);
    for (const auto& l : listeners_) {
      if (l.event != event) continue;
      // A listener for any window hears everything; one for a window hears broadcasts
      // and events addressed to its window.
      if (l.target && target && *l.target != *target) continue;
      deliveries.push_back({l.page, l.id});
    }
  }
  if (deliveries.empty()) return;
  // Encode the payload once; only the id differs between the messages.
  const std::string head = "{\"event\":" + json::to_compact(json::Value(std::string(event))) + ",\"id\":";
  const std::string tail = ",\"payload\":" + json::to_compact(payload) + "}";
  for (const auto& d : deliveries) deliver_(d.page, head + std::to_string(d.id) + tail);
}

}  // namespace quorbit::desktop::window_shell
