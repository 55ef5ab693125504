// The AT-SPI binding of screen reading: capture-source enrichment, the hit test and the
// accessibility switch, over the accessibility bus of the session.
//
// libatspi is not thread-safe and keeps one connection to the accessibility bus per
// process, which GTK's accessibility bridge (our own windows on the bus) also uses, from
// GTK's main thread, dispatched by the main loop. So one thread owns libatspi, and every
// call here is a job handed to it and run there whole, with AT-SPI's messaging time-out
// set for that job (60 ms for enrichment, 250 ms for the hit test); the caller waits.
// In a process with a GTK main loop (`Options::owner` given) that loop's thread owns
// libatspi from the first job to the end, and the connection never leaves GTK's main
// context: a screen reader asking our windows is answered whenever the loop turns. A job
// the owner cannot take (its loop has ended) is answered as without a bus. Only a process
// that gives no owner (one without a GTK loop, which has no bridge either) lets a worker
// thread of the reader's own own libatspi, dispatching the bus's messages on a main
// context of its own between jobs.
// Applications are found by process id; this process's own applications are never
// queried (the owner would wait on itself). AT-SPI has no window numbers,
// so windows match by frame. Frames are AT-SPI's screen extents divided by the scale.
//
// Thread-safe: any thread may call (the owner thread too, where a job runs at once);
// calls are served one at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/time/time.h"
#include "desktop/platform/error.h"
#include "desktop/platform/types.h"

namespace quorbit::platform::atspi {

// A top-level window of the display, as the window system lists it.
struct ScreenWindow {
  std::uint32_t id = 0;        // the X11 window
  std::int32_t pid = 0;        // its process, 0 when unknown
  core::geometry::Rect frame;  // global points
  std::string title;
  std::string owner;  // the application's name, empty when unknown
};

// What screen reading needs of the window system.
class WindowFacts {
 public:
  virtual ~WindowFacts() = default;
  // The mapped top-level windows, front to back.
  virtual std::vector<ScreenWindow> windows() = 0;
  // Window id now, or nullopt when it is gone.
  virtual std::optional<ScreenWindow> window(std::uint32_t id) = 0;
  // The application id of the process: outer nullopt when no such process runs,
  // inner nullopt when it has no id.
  virtual std::optional<std::optional<std::string>> application_id(std::int32_t pid) = 0;
};

class Reader {
 public:
  struct Options {
    std::shared_ptr<WindowFacts> windows;
    std::int32_t own_pid = 0;      // 0: this process
    double scale = 1;              // device pixels per point
    core::Clock* clock = nullptr;  // nullptr: the system clock
    // Hands a job to the thread of the process's GTK main loop (which dispatches
    // libatspi's connection there): at once when called there, else when the loop takes
    // it, a job handed before the loop runs waiting for it. False when it cannot take
    // the job (the loop has ended, or waiting would deadlock), and a job it drops unrun
    // counts as refused: both are answered as without a bus. Unset: the reader's own
    // worker owns libatspi.
    std::function<bool(std::function<void()>)> owner{};
  };
  explicit Reader(Options options);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Whether the accessibility bus can be reached.
  bool available();
  desktop::records::SourceContext enrich(desktop::records::SourceContext context, const core::geometry::Rect& focus,
                                         bool after_preview);
  AccessibilityObservations analyze(const std::vector<desktop::records::Point>& probes,
                                    const core::geometry::Rect& capture, double width, double height);
  // Whether the vertical scroll bar around `point` (points) in the window of process
  // `pid` framed by `window` sits at its end: from the element at the point up at most
  // 64 parents to a scroll pane, whose first 32 children hold the bar; at the end when
  // its value is at least 0.999 of its range. 60 ms per message, 300 ms in all; every
  // failure answers unknown.
  ScrollEnd scroll_end(std::int32_t pid, const core::geometry::Rect& window, const desktop::records::Point& point);
  // Runs `job` on the owner thread whole, with the messaging time-out set, and waits for it;
  // the job is told whether the bus is up (libatspi may be used only then). For the
  // platform's other AT-SPI users (text fields), which must share this one thread.
  void run_job(std::chrono::milliseconds timeout, const std::function<void(bool bus_up)>& job);

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
};

// Turns accessibility on for the session (org.a11y.Status.IsEnabled on the session bus),
// then starts the desktop's accessibility settings when they are installed, without
// waiting for them. A failed start is the I/O error; no settings program is no error.
Result<> open_accessibility_settings();
// Whether the session's accessibility bus answers and has accessibility turned on
// (org.a11y.Status.IsEnabled); false without a session bus.
bool accessibility_enabled();

}  // namespace quorbit::platform::atspi
