// Reading other applications' accessibility trees: the small interface the screen
// reading algorithms need of the system's accessibility service, the readers that check
// a deadline before every request, and the hit test that turns the elements under the
// probe points of a spoken request into grounding candidates (E1, E2 …).
//
// The interface speaks the AX names the rest of the program uses ("AXRole", "AXTitle",
// "AXValue", …); the Linux binding (platform/linux/screen_reading/atspi) maps AT-SPI onto them and tests
// use a scripted tree. Every request may block for up to the messaging time-out set on
// its element; the algorithms bound their total time with deadlines on the given clock.
//
// Threading: an AccessibilityService and its elements are used on one thread at a time
// (the AT-SPI binding runs each whole job on its own worker thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/time.h"
#include "desktop/platform/types.h"

namespace quorbit::platform::screen_reading {

// How long one accessibility call may wait for an application before it counts as silent.
inline constexpr std::chrono::milliseconds kElementTimeout{60};

using Instant = core::SteadyTime;

// One accessibility element of another application.
class Element {
 public:
  virtual ~Element() = default;
  // The messaging time-out of this element's later requests.
  virtual void set_timeout(std::chrono::milliseconds timeout) = 0;
  // A text attribute ("AXRole", "AXSubrole", "AXTitle", "AXValue", "AXDescription",
  // "AXIdentifier", "AXDocument", "AXURL"); nullopt when missing, not text or unreadable.
  virtual std::optional<std::string> text(std::string_view name) = 0;
  // "AXChildren" or, of an application, "AXWindows": at most limit elements.
  virtual std::vector<std::shared_ptr<Element>> children(std::string_view name, std::size_t limit) = 0;
  virtual std::shared_ptr<Element> parent() = 0;
  // "AXPosition" and "AXSize" together, in global screen points.
  virtual std::optional<core::geometry::Rect> frame() = 0;
  // The window-server number of a window element; nullopt where the service has none.
  virtual std::optional<std::uint32_t> window_number() = 0;
};
using ElementRef = std::shared_ptr<Element>;

// The system's accessibility service and the window facts screen reading checks.
class AccessibilityService {
 public:
  virtual ~AccessibilityService() = default;
  // Whether other applications' trees can be read at all.
  virtual bool trusted() = 0;
  // The application element of a process; null when the service has none.
  virtual ElementRef application(std::int32_t pid) = 0;
  // The deepest element at a global screen point in the front window there that is not
  // ours; null when there is none. Requests take at most timeout each.
  virtual ElementRef element_at(double x, double y, std::chrono::milliseconds timeout) = 0;
  // The application id of the running process pid: outer nullopt when no application
  // runs with that pid, inner nullopt when it has no id.
  virtual std::optional<std::optional<std::string>> application_id(std::int32_t pid) = 0;
  // Whether window number still belongs to pid and, unless skip_title, still has title.
  virtual bool window_is_unchanged(std::uint32_t number, std::int32_t pid, std::string_view title, bool skip_title) = 0;
  // This process's id: its own windows are never read (the request would wait on our
  // own main loop).
  virtual std::int32_t own_pid() = 0;
};

// The deadline-checked readers: past the deadline they answer nothing without asking.
std::optional<std::string> string_attribute(const core::Clock& clock, Element& element, std::string_view name,
                                            Instant deadline);
std::vector<ElementRef> children(const core::Clock& clock, Element& element, std::string_view name, Instant deadline);
// Sets the element's messaging time-out to 60 ms, then reads its frame.
std::optional<core::geometry::Rect> element_frame(const core::Clock& clock, Element& element, Instant deadline);

// The elements under probe points (image pixels) of an image of width x height pixels
// that shows capture (global points): each point's element and up to three ancestors
// whose frames map into the image, within 2 s. Not trusted: none, available false.
AccessibilityObservations analyze(AccessibilityService& service, const core::Clock& clock,
                                  const std::vector<desktop::records::Point>& points,
                                  const core::geometry::Rect& capture, double width, double height);

}  // namespace quorbit::platform::screen_reading
