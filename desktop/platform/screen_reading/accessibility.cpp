// Deadline-checked accessibility readers and the hit test; see accessibility.h.
#include "desktop/platform/screen_reading/accessibility.h"

#include <cmath>

#include <fmt/format.h>

#include "core/grounding/analyzer.h"

namespace quorbit::platform::screen_reading {

namespace {

using namespace std::chrono_literals;

// Both limits are checked between requests, not during one, so a request begun just before the
// budget ends may run past it by its own time-out.
constexpr std::chrono::milliseconds kHitTimeout = 250ms;
constexpr std::chrono::seconds kHitBudget = 2s;
constexpr std::size_t kChildLimit = 100;
constexpr int kElementsPerPoint = 4;  // the element hit and up to three ancestors

bool expired(const core::Clock& clock, Instant deadline) { return clock.steady() >= deadline; }

core::grounding::Rect image_geometry(const core::geometry::Rect& r) {
  return core::grounding::Rect::of(r.x, r.y, r.width, r.height);
}

// The description is asked for only when the title is missing; a title that is present but empty
// gives the role alone. A role AXButton with the title Save gives AXButton "Save".
std::string element_label(const core::Clock& clock, Element& element, Instant deadline) {
  auto role = string_attribute(clock, element, "AXRole", deadline).value_or("element");
  auto title = string_attribute(clock, element, "AXTitle", deadline);
  if (!title) title = string_attribute(clock, element, "AXDescription", deadline);
  if (!title || title->empty()) return role;
  return fmt::format("{} \"{}\"", role, *title);
}

}  // namespace

std::optional<std::string> string_attribute(const core::Clock& clock, Element& element, std::string_view name,
                                            Instant deadline) {
  if (expired(clock, deadline)) return std::nullopt;
  return element.text(name);
}

std::vector<ElementRef> children(const core::Clock& clock, Element& element, std::string_view name, Instant deadline) {
  if (expired(clock, deadline)) return {};
  return element.children(name, kChildLimit);
}

std::optional<core::geometry::Rect> element_frame(const core::Clock& clock, Element& element, Instant deadline) {
  if (expired(clock, deadline)) return std::nullopt;
  // The shorter time-out stays on the element for its later requests too. The hit test sets 250 ms
  // and reads the frame directly instead of through this reader.
  element.set_timeout(kElementTimeout);
  return element.frame();
}

AccessibilityObservations analyze(AccessibilityService& service, const core::Clock& clock,
                                  const std::vector<desktop::records::Point>& points,
                                  const core::geometry::Rect& capture, double width, double height) {
  AccessibilityObservations out;
  if (!service.trusted()) return out;
  // Set before the input checks, so an empty probe list still reports the service as available;
  // only an untrusted service leaves it false.
  out.available = true;
  // The negated comparisons also refuse NaN, and they keep the divisions below from dividing by
  // zero.
  if (points.empty() || !(width > 0) || !(height > 0) || !(capture.width > 0) || !(capture.height > 0)) return out;
  const Instant deadline = clock.steady() + kHitBudget;
  for (const auto& point : points) {
    if (expired(clock, deadline)) break;
    // Scales image pixels to global points: with a capture at x 100 that is 800 points wide and an
    // image 1600 pixels wide, probe x 400 becomes 100 + 800 * 0.25 = 300.
    const double x = capture.x + capture.width * (point.x / width);
    const double y = capture.y + capture.height * (point.y / height);
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    ElementRef element = service.element_at(x, y, kHitTimeout);
    // Climbs from the hit element towards its ancestors. One whose frame is missing or does not
    // map into the image is not recorded but still uses up one of the four steps.
    for (int depth = 0; depth < kElementsPerPoint && element && !expired(clock, deadline); ++depth) {
      element->set_timeout(kHitTimeout);
      const auto frame = expired(clock, deadline) ? std::nullopt : element->frame();
      if (frame) {
        if (auto rect = core::grounding::accessibility_image_rect(image_geometry(*frame), image_geometry(capture),
                                                                  width, height)) {
          core::grounding::GroundingCandidate candidate;
          // Numbered by what has been recorded so far over all points, so the ids run on without
          // gaps.
          candidate.id = fmt::format("E{}", out.elements.size() + 1);
          candidate.label = element_label(clock, *element, deadline);
          candidate.rect = *rect;
          candidate.source = core::grounding::CandidateSource::AccessibilityElement;
          out.elements.push_back(std::move(candidate));
        }
      }
      element = expired(clock, deadline) ? nullptr : element->parent();
    }
  }
  return out;
}

}  // namespace quorbit::platform::screen_reading
