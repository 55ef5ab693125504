// Motion and delayed work of the native cards: timing curves, animated values, the
// arrival lead, and the timers every delayed card task goes through.
//
// Time is read from one injectable clock (the system's unless a test sets a
// core::ManualClock); animated values are evaluated against it on every frame of the
// column window's frame clock, and timers run on the GTK main loop once the clock has
// passed their deadline. A test that moves a manual clock calls run_due_timers() and
// draws a frame to see the effect at once.
//
// Curves are cubic Béziers from (0, 0) to (1, 1) with two control points:
//   linear (0, 0, 1, 1)   ease_out (0, 0, 0.58, 1)   snap (0.2, 0.8, 0.2, 1)
//   draw_in (0.3, 0.7, 0.2, 1)   fill_in (0.4, 0, 0.2, 1)   breathe (0.45, 0, 0.55, 1)
//   glide (0.16, 1, 0.3, 1) column slides   standard (0.4, 0, 0.2, 1) the button strip
//
// Threading: main thread only, apart from set_clock (before any card exists).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/time/time.h"

namespace quorbit::desktop::preview::x11::cards {

struct Curve {
  double x1, y1, x2, y2;
  // The eased progress at linear progress t in [0, 1].
  double at(double t) const;
};
namespace curves {
inline constexpr Curve linear{0, 0, 1, 1};
inline constexpr Curve ease_out{0, 0, 0.58, 1};
inline constexpr Curve snap{0.2, 0.8, 0.2, 1};
inline constexpr Curve draw_in{0.3, 0.7, 0.2, 1};
inline constexpr Curve fill_in{0.4, 0, 0.2, 1};
inline constexpr Curve breathe{0.45, 0, 0.55, 1};
inline constexpr Curve glide{0.16, 1, 0.3, 1};
inline constexpr Curve standard{0.4, 0, 0.2, 1};
}  // namespace curves

void set_clock(core::Clock& clock);
core::Clock& clock();
// Seconds on the clock's steady time line.
double now();

// The arrival lead (seconds): positive only while the column lays out a column in which
// a card arrives with animation; animations made meanwhile begin that much later.
double& lead();

// Whether motion is reduced: GtkSettings "gtk-enable-animations" is false.
bool reduce_motion();

// One animation of a number: keyframe values at key times (0..1) over a duration,
// beginning at a time on the clock. Before it begins the first value shows (it fills
// backwards); after it ends it is over and the property's model value shows.
struct Tween {
  std::vector<double> values;
  std::vector<double> times;
  Curve curve = curves::linear;
  double begin = 0;
  double duration = 0;
  bool repeat_reversed = false;  // runs forward and back for ever
  bool over(double t) const { return !repeat_reversed && t >= begin + duration; }
  double value(double t) const;
};

// A drawn value: its model value and the animation that shows instead while it runs.
struct Animated {
  Animated(double value = 0) : model(value) {}  // NOLINT: a number converts to a still value
  double model = 0;
  std::optional<Tween> tween;
  double shown(double t) const;
  bool running(double t) const { return tween && !tween->over(t); }
  // Sets the model value and animates from→to over duration, delay seconds from now.
  void animate(double from, double to, Curve curve, double duration, double delay = 0);
  void keyframes(std::vector<double> values, std::vector<double> times, Curve curve, double duration, double delay);
  void set(double value) {
    model = value;
    tween.reset();
  }
};

// Runs body on the main loop after the given seconds (finite, not negative).
void later(std::function<void()> body, double seconds);
// Runs every timer whose time has come, in time order; bodies may add timers.
void run_due_timers();
// How many timers wait.
std::size_t pending_timers();

}  // namespace quorbit::desktop::preview::x11::cards
