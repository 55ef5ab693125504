// A scripted accessibility tree on a manual clock: every request costs time, so budgets
// and deadlines can be tested exactly.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/platform/screen_reading/accessibility.h"

namespace quorbit::platform::screen_reading::testing {

using namespace std::chrono_literals;

struct FakeElement : Element, std::enable_shared_from_this<FakeElement> {
  core::ManualClock* clock = nullptr;
  std::chrono::nanoseconds cost = 1ms;  // what each request takes
  int* requests = nullptr;              // counts every request, when set

  std::map<std::string, std::string, std::less<>> attributes;
  std::optional<core::geometry::Rect> rect;
  std::optional<std::uint32_t> number;
  std::vector<std::shared_ptr<FakeElement>> kids;
  std::vector<std::shared_ptr<FakeElement>> windows;
  std::weak_ptr<FakeElement> up;
  std::function<void()> on_walked;                // runs when its children are asked for (changes the tree mid-walk)
  std::function<void(std::string_view)> on_read;  // runs after an attribute was read

  void request() const {
    if (requests) ++*requests;
    if (clock) clock->advance(cost);
  }
  void set_timeout(std::chrono::milliseconds) override {}
  std::optional<std::string> text(std::string_view name) override {
    request();
    if (on_read) on_read(name);
    auto it = attributes.find(name);
    if (it == attributes.end()) return std::nullopt;
    return it->second;
  }
  std::vector<ElementRef> children(std::string_view name, std::size_t limit) override {
    request();
    if (on_walked) on_walked();
    const auto& list = name == "AXWindows" ? windows : kids;
    std::vector<ElementRef> out;
    for (std::size_t i = 0; i < list.size() && i < limit; ++i) out.push_back(list[i]);
    return out;
  }
  ElementRef parent() override {
    request();
    return up.lock();
  }
  std::optional<core::geometry::Rect> frame() override {
    request();
    return rect;
  }
  std::optional<std::uint32_t> window_number() override {
    request();
    return number;
  }
};
using Node = std::shared_ptr<FakeElement>;

// Builds trees whose every node shares one clock and request counter.
struct TreeBuilder {
  core::ManualClock* clock;
  int* requests;
  Node node(std::string role, std::optional<core::geometry::Rect> rect,
            std::map<std::string, std::string, std::less<>> attrs = {}) {
    auto n = std::make_shared<FakeElement>();
    n->clock = clock;
    n->requests = requests;
    n->rect = rect;
    n->attributes = std::move(attrs);
    if (!role.empty()) n->attributes["AXRole"] = std::move(role);
    return n;
  }
  static Node add(const Node& parent, Node child) {
    child->up = parent;
    parent->kids.push_back(child);
    return child;
  }
};

struct FakeService : AccessibilityService {
  bool is_trusted = true;
  std::int32_t own = 4242;
  std::map<std::int32_t, Node> apps;
  std::map<std::int32_t, std::optional<std::optional<std::string>>> ids;  // default: Some(None)
  std::function<bool(std::uint32_t, std::int32_t, std::string_view, bool)> unchanged = [](auto...) { return true; };
  std::function<ElementRef(double, double)> at = [](double, double) { return ElementRef{}; };
  std::vector<std::int32_t> asked;  // pids whose application element was asked for
  core::ManualClock* clock = nullptr;
  std::chrono::nanoseconds app_cost{0};  // what finding an application element takes

  bool trusted() override { return is_trusted; }
  ElementRef application(std::int32_t pid) override {
    asked.push_back(pid);
    if (clock) clock->advance(app_cost);
    auto it = apps.find(pid);
    return it == apps.end() ? nullptr : it->second;
  }
  ElementRef element_at(double x, double y, std::chrono::milliseconds) override { return at(x, y); }
  std::optional<std::optional<std::string>> application_id(std::int32_t pid) override {
    auto it = ids.find(pid);
    if (it == ids.end()) return std::optional<std::string>{};
    return it->second;
  }
  bool window_is_unchanged(std::uint32_t number, std::int32_t pid, std::string_view title, bool skip_title) override {
    return unchanged(number, pid, title, skip_title);
  }
  std::int32_t own_pid() override { return own; }
};

}  // namespace quorbit::platform::screen_reading::testing
