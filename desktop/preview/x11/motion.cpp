// Curves, animated values and timers of the native cards. See motion.h.
#include "desktop/preview/x11/motion.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace quorbit::desktop::preview::x11::cards {

namespace {

core::Clock* active_clock = nullptr;  // set before the first card; read on the main thread

struct Timer {
  core::SteadyTime due;
  std::uint64_t order = 0;  // timers due at the same time run in the order they were made
  std::function<void()> body;
};

// The main loop's timers and the one GLib source that wakes them; main thread only.
struct Timers {
  std::vector<Timer> waiting;
  std::uint64_t made = 0;
  guint source = 0;
};
Timers& timers() {
  static Timers t;
  return t;
}

void arm();

gboolean on_timeout(gpointer) {
  timers().source = 0;
  run_due_timers();
  arm();
  return G_SOURCE_REMOVE;
}

// Wakes the loop at the earliest deadline, at least once a second so a clock that a
// test moves is noticed even without run_due_timers.
void arm() {
  auto& t = timers();
  if (t.source) {
    g_source_remove(t.source);
    t.source = 0;
  }
  if (t.waiting.empty()) return;
  auto earliest = std::min_element(t.waiting.begin(), t.waiting.end(), [](const Timer& a, const Timer& b) {
                    return a.due < b.due;
                  })->due;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliest - clock().steady()).count();
  t.source = g_timeout_add(guint(std::clamp<std::int64_t>(wait, 0, 1000)), on_timeout, nullptr);
}

// Where the cubic Bézier with these x control points reaches x, by bisection.
double solve(double x1, double x2, double x) {
  auto bezier = [](double a, double b, double s) {
    double u = 1 - s;
    return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
  };
  double lo = 0, hi = 1, s = x;
  for (int i = 0; i < 40; ++i) {
    s = (lo + hi) / 2;
    (bezier(x1, x2, s) < x ? lo : hi) = s;
  }
  return s;
}

}  // namespace

double Curve::at(double t) const {
  t = std::clamp(t, 0.0, 1.0);
  if (t == 0 || t == 1) return t;
  double s = solve(x1, x2, t);
  double u = 1 - s;
  return 3 * u * u * s * y1 + 3 * u * s * s * y2 + s * s * s;
}

void set_clock(core::Clock& c) { active_clock = &c; }
core::Clock& clock() { return active_clock ? *active_clock : core::system_clock(); }
double now() { return std::chrono::duration<double>(clock().steady().time_since_epoch()).count(); }

double& lead() {
  static double seconds = 0;
  return seconds;
}

bool reduce_motion() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean enabled = TRUE;
  g_object_get(settings, "gtk-enable-animations", &enabled, nullptr);
  return !enabled;
}

double Tween::value(double t) const {
  if (values.empty()) return 0;
  double progress = duration > 0 ? (t - begin) / duration : 1;
  if (repeat_reversed && progress > 0) {
    double cycle = std::fmod(progress, 2.0);
    progress = cycle <= 1 ? cycle : 2 - cycle;
  }
  progress = std::clamp(progress, 0.0, 1.0);
  // The segment between the key times around progress, eased by the curve.
  for (std::size_t i = 1; i < values.size(); ++i) {
    double t0 = i - 1 < times.size() ? times[i - 1] : double(i - 1) / double(values.size() - 1);
    double t1 = i < times.size() ? times[i] : double(i) / double(values.size() - 1);
    if (progress <= t1 || i + 1 == values.size()) {
      double local = t1 > t0 ? (progress - t0) / (t1 - t0) : 1;
      double eased = curve.at(local);
      return values[i - 1] + (values[i] - values[i - 1]) * eased;
    }
  }
  return values.back();
}

double Animated::shown(double t) const { return running(t) ? tween->value(t) : model; }

void Animated::animate(double from, double to, Curve curve, double duration, double delay) {
  model = to;
  tween = Tween{{from, to}, {0, 1}, curve, now() + delay, duration, false};
}

void Animated::keyframes(std::vector<double> values, std::vector<double> times, Curve curve, double duration,
                         double delay) {
  tween = Tween{std::move(values), std::move(times), curve, now() + delay, duration, false};
}

void later(std::function<void()> body, double seconds) {
  auto& t = timers();
  auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  t.waiting.push_back(Timer{clock().steady() + delay, t.made++, std::move(body)});
  arm();
}

void run_due_timers() {
  auto& t = timers();
  // Bodies that add timers already due run in the same pass; the bound keeps a body that
  // keeps adding zero-delay timers from holding the loop.
  for (int pass = 0; pass < 64; ++pass) {
    auto current = clock().steady();
    std::vector<Timer> due;
    std::erase_if(t.waiting, [&](Timer& timer) {
      if (timer.due > current) return false;
      due.push_back(std::move(timer));
      return true;
    });
    if (due.empty()) break;
    std::sort(due.begin(), due.end(),
              [](const Timer& a, const Timer& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
    for (auto& timer : due) timer.body();
  }
  arm();
}

std::size_t pending_timers() { return timers().waiting.size(); }

}  // namespace quorbit::desktop::preview::x11::cards
