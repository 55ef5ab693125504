// Scrolling capture's native side on X11. See scrolling.h.
#include "desktop/platform/linux/scrolling/scrolling.h"

#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "core/scroll_capture/pace.h"
#include "core/time/time.h"
#include "desktop/platform/linux/screenshots/window_list.h"

namespace quorbit::platform::x11 {

namespace {

using namespace std::chrono_literals;

constexpr int target_polls = 12;
constexpr auto poll_pause = 50ms;
constexpr double steady_slack = 0.5;  // points a window may drift between sightings
constexpr double points_per_click = 60;

bool positive(const core::geometry::Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) && r.width > 0 &&
         r.height > 0;
}

bool overlaps(const core::geometry::Rect& a, const core::geometry::Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool holds(const core::geometry::Rect& outer, const core::geometry::Rect& inner) {
  return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.width >= inner.x + inner.width &&
         outer.y + outer.height >= inner.y + inner.height;
}

bool near(const core::geometry::Rect& a, const core::geometry::Rect& b) {
  return std::fabs(a.x - b.x) <= steady_slack && std::fabs(a.y - b.y) <= steady_slack &&
         std::fabs((a.x + a.width) - (b.x + b.width)) <= steady_slack &&
         std::fabs((a.y + a.height) - (b.y + b.height)) <= steady_slack;
}

desktop::records::Point centre(const core::geometry::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

bool inside(const core::geometry::Rect& r, const desktop::records::Point& p) {
  return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

// Where the wheel goes in: the selection's centre, or, when one of `ours` covers it, the
// point nearest the centre on a 17 × 17 grid inside the selection that none of them
// covers; none when they cover every such point.
std::optional<desktop::records::Point> free_point(const core::geometry::Rect& area,
                                                  const std::vector<core::geometry::Rect>& ours) {
  auto free = [&](const desktop::records::Point& p) {
    return std::ranges::none_of(ours, [&](const core::geometry::Rect& r) { return inside(r, p); });
  };
  const desktop::records::Point middle = centre(area);
  if (free(middle)) return middle;
  constexpr int cells = 16;
  std::optional<desktop::records::Point> best;
  double best_distance = 0;
  for (int i = 0; i <= cells; ++i)
    for (int j = 0; j <= cells; ++j) {
      // A point in from the edges, so the pointer's pixel lies inside the selection.
      const desktop::records::Point p{area.x + 1 + std::max(0.0, area.width - 2) * i / cells,
                                      area.y + 1 + std::max(0.0, area.height - 2) * j / cells};
      const double distance = std::hypot(p.x - middle.x, p.y - middle.y);
      if (free(p) && (!best || distance < best_distance)) {
        best = p;
        best_distance = distance;
      }
    }
  return best;
}

// The application's name from WM_CLASS: its desktop entry's Name, else the class.
std::string owner_of(Connection& c, Window w) {
  auto cls = wm_class(c, w);
  if (!cls) return "Another app";
  if (auto entry = desktop_entry_for_class(*cls); entry && !entry->name.empty()) return entry->name;
  auto name = !cls->name.empty() ? cls->name : cls->instance;
  const bool blank = std::ranges::all_of(name, [](unsigned char ch) { return std::isspace(ch) != 0; });
  return blank ? std::string("Another app") : name;
}

// Puts the pointer back where it was when the guard goes, whatever happened meanwhile.
class PointerVisit {
 public:
  explicit PointerVisit(Connection& c) : c_(c) {
    Window root = None, child = None;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    saved_ = XQueryPointer(c_.display(), c_.root(), &root, &child, &x_, &y_, &wx, &wy, &mask) != 0;
  }
  ~PointerVisit() {
    if (!saved_) return;
    XTestFakeMotionEvent(c_.display(), -1, x_, y_, CurrentTime);
    XSync(c_.display(), False);
  }
  PointerVisit(const PointerVisit&) = delete;
  PointerVisit& operator=(const PointerVisit&) = delete;

 private:
  Connection& c_;
  bool saved_ = false;
  int x_ = 0, y_ = 0;
};

}  // namespace

std::string blocker_label(std::string_view owner) {
  if (owner == "SecurityAgent" || owner == "UserNotificationCenter") return "A macOS dialog";
  return std::string(owner);
}

int wheel_clicks(double distance) {
  return std::max(1, static_cast<int>(core::scroll_capture::round_half_away(std::fabs(distance) / points_per_click)));
}

Scrolling::Scrolling(std::unique_ptr<ScreenCapture> capture, Options options)
    : capture_(std::move(capture)), options_(std::move(options)) {
  if (options_.own_pid == 0) options_.own_pid = static_cast<std::int32_t>(getpid());
}

Result<std::vector<VisibleWindow>> Scrolling::windows(const WindowQuery& query) {
  auto& c = capture_->connection();
  auto guard = c.lock();
  const double scale = capture_->scale();
  std::vector<core::geometry::Rect> displays;
  for (const auto& m : capture_->monitors()) displays.push_back(monitor_points(m, scale));
  const auto shade = options_.shade_windows ? options_.shade_windows() : std::vector<Window>{};
  std::map<std::int32_t, std::string> owners;  // looked up once per process in this call
  std::vector<VisibleWindow> out;
  for (const auto& w : list_windows(c, scale)) {
    if (std::ranges::find(shade, w.client) != shade.end()) continue;
    if (w.layer < 0 || w.layer >= 1000 || w.system_overlay) continue;
    const std::int32_t pid = window_pid(c, w.client).value_or(-1);
    if (pid <= 0) continue;
    if (w.alpha && *w.alpha <= 0) continue;
    if (!positive(w.bounds)) continue;
    if (query.overlap && !overlaps(w.bounds, query.rect)) continue;
    // A raised window over a whole monitor (a full-screen player, a lock screen) is not
    // an application window a page could scroll in.
    if (w.layer > 0 && std::ranges::any_of(displays, [&](const core::geometry::Rect& d) { return holds(w.bounds, d); }))
      continue;
    auto [it, fresh] = owners.try_emplace(pid);
    if (fresh) it->second = owner_of(c, w.client);
    out.push_back({it->second, w.bounds, pid, static_cast<std::uint32_t>(w.client)});
  }
  return out;
}

Result<ScrollingTarget> Scrolling::target(const Capture& selection, bool skip_own) {
  if (!selection.rect || !positive(*selection.rect)) return std::unexpected(PlatformError::capture(no_bounds_sentence));
  const core::geometry::Rect area = *selection.rect;
  std::vector<VisibleWindow> run;  // consecutive sightings of one window
  for (int poll = 0; poll < target_polls; ++poll) {
    if (poll > 0) options_.clock->sleep_for(poll_pause);
    auto listed = windows({true, area});
    if (!listed) return std::unexpected(listed.error());
    const VisibleWindow* candidate = nullptr;
    for (const auto& w : *listed)
      if (!skip_own || w.pid != options_.own_pid) {
        candidate = &w;
        break;
      }
    if (!candidate || !holds(candidate->frame, area)) {
      run.clear();
      continue;
    }
    const bool continues = !run.empty() && run.back().pid == candidate->pid && run.back().number == candidate->number &&
                           near(run.back().frame, candidate->frame);
    if (!continues) run.clear();
    run.push_back(*candidate);
    if (run.size() >= 3)
      return ScrollingTarget{candidate->number, candidate->pid,  area,
                             candidate->frame,  selection.width, selection.height};
  }
  return std::unexpected(PlatformError::capture(no_target_sentence));
}

Result<> Scrolling::validate(const ScrollingTarget& target, bool own_blocks) {
  auto listed = windows({false, {}});
  if (!listed) return std::unexpected(listed.error());
  return validate_in(*listed, target, own_blocks);
}

Result<> Scrolling::validate_in(const std::vector<VisibleWindow>& listed, const ScrollingTarget& target,
                                bool own_blocks) const {
  auto it = std::ranges::find_if(
      listed, [&](const VisibleWindow& w) { return w.pid == target.pid && w.number == target.window; });
  if (it == listed.end()) return std::unexpected(PlatformError::capture(window_gone_sentence));
  if (!positive(it->frame) || !positive(target.bounds) || !near(it->frame, target.bounds) ||
      !holds(it->frame, target.area))
    return std::unexpected(PlatformError::capture(window_moved_sentence));
  const bool ours = target.pid == options_.own_pid;
  for (auto front = listed.begin(); front != it; ++front) {
    if (!own_blocks && !ours && front->pid == options_.own_pid) continue;
    if (overlaps(front->frame, target.area))
      return std::unexpected(PlatformError::scroll_obstructed(
          fmt::format("{} is covering part of the selected area.", blocker_label(front->owner))));
  }
  return {};
}

bool Scrolling::automatic_available() {
  auto& c = capture_->connection();
  auto guard = c.lock();
  int event = 0, error = 0, major = 0, minor = 0;
  return XTestQueryExtension(c.display(), &event, &error, &major, &minor) != 0;
}

Result<> Scrolling::step(const ScrollingTarget& target, double distance) {
  if (!std::isfinite(distance) || std::fabs(distance) < 1 || std::fabs(distance) > 350)
    return std::unexpected(PlatformError::capture(invalid_distance_sentence));
  // One list of the windows for the whole step: a window that maps while the step looks
  // is judged once, by the first check it fails, and not by whichever list saw it.
  auto all = windows({false, {}});
  if (!all) return std::unexpected(all.error());
  if (auto valid = validate_in(*all, target, false); !valid) return valid;
  // X11 hands the wheel to the window under the pointer, so our own windows in front of
  // the target (the bar beside a wide selection) would take it: the point moves off them.
  std::vector<core::geometry::Rect> ours;
  std::string own_owner;
  for (const auto& w : *all) {
    if (w.pid == target.pid && w.number == target.window) break;
    if (!overlaps(w.frame, target.area)) continue;
    if (w.pid != options_.own_pid || w.pid == target.pid) continue;
    ours.push_back(w.frame);
    own_owner = w.owner;
  }
  const auto free = free_point(target.area, ours);
  if (!free)
    return std::unexpected(
        PlatformError::scroll_obstructed(fmt::format("{} is covering the scrolling point.", blocker_label(own_owner))));
  const desktop::records::Point point = *free;
  const core::geometry::Rect at_point{point.x, point.y, 1, 1};
  bool found = false;
  for (const auto& w : *all) {
    if (!overlaps(w.frame, at_point)) continue;
    if (w.pid == options_.own_pid && w.pid != target.pid) continue;
    if (w.pid != target.pid || w.number != target.window)
      return std::unexpected(
          PlatformError::scroll_obstructed(fmt::format("{} is covering the scrolling point.", blocker_label(w.owner))));
    found = true;
    break;
  }
  if (!found) return std::unexpected(PlatformError::capture(not_under_point_sentence));
  if (!automatic_available()) return std::unexpected(PlatformError::capture(no_events_sentence));

  auto& c = capture_->connection();
  auto guard = c.lock();
  const double scale = capture_->scale();
  const unsigned button = distance > 0 ? 5 : 4;  // wheel down shows what lies further on
  PointerVisit visit(c);
  XTestFakeMotionEvent(c.display(), -1, static_cast<int>(std::lround(point.x * scale)),
                       static_cast<int>(std::lround(point.y * scale)), CurrentTime);
  for (int i = wheel_clicks(distance); i > 0; --i) {
    XTestFakeButtonEvent(c.display(), button, True, CurrentTime);
    XTestFakeButtonEvent(c.display(), button, False, CurrentTime);
  }
  XSync(c.display(), False);
  return {};
}

Result<desktop::records::RgbaImage> Scrolling::grab_selection(const ScrollingTarget& target, bool hide_own) {
  const double scale = capture_->scale();
  const PixelRect pixels{static_cast<int>(std::lround(target.area.x * scale)),
                         static_cast<int>(std::lround(target.area.y * scale)), target.pixel_width, target.pixel_height};
  // The window's own pixmap holds only its pixels: neither our bar nor the shade can
  // appear in it, and a window passing over the selection does not either.
  if (auto own = capture_->composited(target.window, pixels)) return std::move(*own);
  const auto shade = options_.shade_windows ? options_.shade_windows() : std::vector<Window>{};
  return capture_->rgba_with_visibility(target.area, target.pixel_width, target.pixel_height, hide_own, shade);
}

Result<desktop::records::RgbaImage> Scrolling::frame(const ScrollingTarget& target, bool hide_own) {
  if (auto valid = validate(target, !hide_own); !valid) return std::unexpected(valid.error());
  auto image = grab_selection(target, hide_own);
  if (!image) return std::unexpected(image.error());
  // A frame taken while the window went away or got covered is not a frame of the page.
  if (auto valid = validate(target, !hide_own); !valid) return std::unexpected(valid.error());
  return image;
}

ScrollEnd Scrolling::at_end(const ScrollingTarget& target) {
  return options_.at_end ? options_.at_end(target) : ScrollEnd::unknown;
}

}  // namespace quorbit::platform::x11
