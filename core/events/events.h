// Where back-end events go. Features emit named events ("settings-changed",
// "library-changed", …) with a JSON payload through an EventSink; the window shell
// implements it for the real windows, and tests use RecordingEventSink.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace quorbit::core {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // To every window. Thread-safe in every implementation.
  virtual void emit(std::string_view event, const json::Value& payload) = 0;
  // To the window with this label only (listeners registered for any window hear it too).
  virtual void emit_to(std::string_view label, std::string_view event, const json::Value& payload) = 0;
};

// Keeps every event it is given, for tests. Thread-safe.
class RecordingEventSink final : public EventSink {
 public:
  struct Event {
    std::string label;  // empty for events to every window
    std::string name;
    json::Value payload;
  };
  void emit(std::string_view event, const json::Value& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({{}, std::string(event), payload});
  }
  void emit_to(std::string_view label, std::string_view event, const json::Value& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(label), std::string(event), payload});
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;  // guards events_
  std::vector<Event> events_;
};

}  // namespace quorbit::core
