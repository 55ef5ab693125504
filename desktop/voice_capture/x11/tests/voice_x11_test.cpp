// The voice take's X11 parts on a private X server with openbox, driven with xdotool:
// the HUD's pill where it belongs and click-through (with and without a compositor),
// the area-selection input taking a drag away from the window below, and the pointer's
// press count and held-button check.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "core/voice_gesture/gesture.h"
#include "desktop/voice_capture/x11/hud.h"
#include "desktop/voice_capture/x11/input.h"
#include "desktop/voice_capture/x11/voice_pointer.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::voice_capture::x11 {
namespace {

using desktop::testing::shell;
using platform::PointerSample;
using test_support::shared_x_server;
using namespace std::chrono_literals;

constexpr int screen_width = 1512, screen_height = 944;

// Runs GTK's pending work until `done` holds or `limit` has passed; its last answer. The
// events waiting are all handled before each ask, so whatever came in with the event
// that made `done` hold has been handled too.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  return test_support::wait_until(
      [&] {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        return done();
      },
      limit, 5ms);
}

struct Pixel {
  int r, g, b;
  bool dark() const { return r < 70 && g < 70 && b < 70; }
  bool pale() const { return r == 200 && g == 220 && b == 240; }  // the window underneath
};

// The screen as the X server shows it (the compositor's output when one runs).
class Screen {
 public:
  Screen() {
    Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XSync(d, False);
    image_ = XGetImage(d, DefaultRootWindow(d), 0, 0, screen_width, screen_height, AllPlanes, ZPixmap);
  }
  ~Screen() {
    if (image_) XDestroyImage(image_);
  }
  Pixel at(int x, int y) const {
    unsigned long p = XGetPixel(image_, x, y);
    return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
  }

 private:
  XImage* image_ = nullptr;
};

// Whether the X server maps `window` where it can be seen and take the pointer's events.
bool viewable(Window window) {
  XWindowAttributes a;
  return XGetWindowAttributes(gdk_x11_display_get_xdisplay(gdk_display_get_default()), window, &a) &&
         a.map_state == IsViewable;
}

// A plain window of another program's kind under everything: pale blue, counting the
// button presses and releases it gets.
struct Underneath {
  GtkWidget* window = nullptr;
  int presses = 0, releases = 0;
  double last_x = -1, last_y = -1;

  Underneath() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "below");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_set_default_size(GTK_WINDOW(window), screen_width, screen_height);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(window, "draw", G_CALLBACK(paint), nullptr);
    g_signal_connect(window, "button-press-event", G_CALLBACK(pressed), this);
    g_signal_connect(window, "button-release-event", G_CALLBACK(released), this);
    gtk_widget_show(window);
    // Placed over the whole screen and drawn there, corner to corner.
    pump_until([] {
      Screen screen;
      return screen.at(0, 0).pale() && screen.at(screen_width - 1, screen_height - 1).pale();
    });
  }
  ~Underneath() { gtk_widget_destroy(window); }

  static gboolean paint(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgb(cr, 200 / 255.0, 220 / 255.0, 240 / 255.0);
    cairo_paint(cr);
    return TRUE;
  }
  static gboolean pressed(GtkWidget*, GdkEventButton* e, gpointer self) {
    // GDK follows a second press soon after the first at the same place with a
    // double-click event of its own: that is no press of the button.
    if (e->type != GDK_BUTTON_PRESS) return TRUE;
    auto* u = static_cast<Underneath*>(self);
    ++u->presses, u->last_x = e->x_root, u->last_y = e->y_root;
    return TRUE;
  }
  static gboolean released(GtkWidget*, GdkEventButton*, gpointer self) {
    ++static_cast<Underneath*>(self)->releases;
    return TRUE;
  }
};

core::voice_gesture::HudFrame listening_frame() {
  core::voice_gesture::HudFrame frame;
  frame.take_id = "voice-overlay-test";
  frame.display = {0, 0, screen_width, screen_height};
  frame.trail = {{300, 300}, {340, 310}, {380, 330}, {420, 360}};
  frame.selection = {600, 200, 200, 120};
  frame.selection_kind = core::voice_gesture::SelectionKind::rectangle;
  frame.pill = core::voice_gesture::HudPill{
      "Listening", {0.2, 0.6, 0.4}, "0:03", false, true, core::voice_gesture::PillKind::listening};
  return frame;
}

// The pill: 48 high, its bottom 64 above the screen's bottom edge, dark on the pale
// window below; a click on it reaches that window.
void expect_pill_and_click_through(Underneath& below, const char* screenshot) {
  ASSERT_TRUE(voice_hud::prepare());
  const auto paints = voice_hud::paint_count();
  voice_hud::draw(listening_frame());
  const int middle = screen_height - 64 - 24;
  // The HUD has painted its pill (and a compositor, when one runs, shown it): the row
  // through the pill is dark from a column past the screen's edge. Until its first
  // paint a new window over a compositor that has just started may show black from edge
  // to edge. The pill is measured on the very frame that showed it, as a compositor
  // taking the window over may repaint the screen without it for a moment.
  std::optional<Screen> shown;
  int left = -1;
  pump_until([&] {
    if (voice_hud::paint_count() == paints) return false;
    shown.emplace();
    left = -1;
    for (int x = 0; x < screen_width && left < 0; ++x)
      if (shown->at(x, middle).dark()) left = x;
    return left > 0;
  });
  shell(std::string("import -window root ") + screenshot);
  ASSERT_TRUE(shown) << "the HUD did not paint";
  const Screen& screen = *shown;
  ASSERT_GT(left, 0) << "no pill in the row " << middle;
  const int column = left + 30;  // past the rounded corner
  EXPECT_FALSE(screen.at(column, screen_height - 64 - 48 - 2).dark());
  EXPECT_TRUE(screen.at(column, screen_height - 64 - 48 + 1).dark());
  EXPECT_TRUE(screen.at(column, screen_height - 64 - 2).dark());
  EXPECT_FALSE(screen.at(column, screen_height - 64 + 1).dark());
  EXPECT_FALSE(screen.at(100, 100).dark()) << "the HUD must not darken the screen";
  EXPECT_EQ(voice_hud::window_ids().size(), 1u);

  int presses = below.presses;
  shell("xdotool mousemove " + std::to_string(column) + " " + std::to_string(middle) + " click 1");
  pump_until([&] { return below.presses != presses; });
  EXPECT_EQ(below.presses, presses + 1);
  EXPECT_EQ(below.last_x, column);
  EXPECT_EQ(below.last_y, middle);

  voice_hud::draw(std::nullopt);
  pump_until([&] { return !Screen().at(column, middle).dark(); });
  EXPECT_FALSE(Screen().at(column, middle).dark());
}

TEST(VoiceHud, ThePillSitsAboveTheBottomEdgeAndClicksPassThrough) {
  test_support::shared_x_server();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Underneath below;
  {
    SCOPED_TRACE("without a compositor: the window is shaped to its drawing");
    expect_pill_and_click_through(below, "/tmp/voice-hud-shaped.png");
  }
  {
    SCOPED_TRACE("with a compositor: a transparent window");
    test_support::shared_x_server().start_compositor();
    pump_until([] { return gdk_screen_is_composited(gdk_screen_get_default()); }, 5s);
    ASSERT_TRUE(gdk_screen_is_composited(gdk_screen_get_default()));
    expect_pill_and_click_through(below, "/tmp/voice-hud-composited.png");
    test_support::shared_x_server().stop_compositor();
  }
}

TEST(VoiceHud, OnlyTheNewestWaitingFrameIsDrawnOnce) {
  std::vector<std::optional<core::voice_gesture::HudFrame>> drawn;
  voice_hud::Mailbox mailbox([&](const std::optional<core::voice_gesture::HudFrame>& f) { drawn.push_back(f); });
  std::vector<std::function<void()>> queued;
  auto post = [&](std::function<void()> f) {
    queued.push_back(std::move(f));
    return true;
  };
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) {
      core::voice_gesture::HudFrame frame;
      frame.take_id = std::to_string(i);
      mailbox.present(frame, false, post);
    }
  });
  producer.join();
  ASSERT_EQ(queued.size(), 1u);
  queued.front()();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn.front()->take_id, "99");
  // A refused post drops the frame and lets the next one try again.
  mailbox.present(std::nullopt, false, [](std::function<void()>) { return false; });
  mailbox.present(std::nullopt, true, post);
  EXPECT_EQ(drawn.size(), 2u);
}

TEST(VoiceInput, ADragOnTheInputWindowsNeverReachesTheWindowUnderneath) {
  test_support::shared_x_server();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Underneath below;
  auto pointer = VoicePointer::open();
  ASSERT_TRUE(pointer);
  core::voice_gesture::Gesture gesture(screen_width, screen_height, 0, {0, 0}, false);
  int reports = 0, downs = 0, ups = 0;
  auto report = [&](const std::string& take, bool down, bool up, double x, double y) {
    EXPECT_EQ(take, "voice-overlay-drag");
    ++reports, downs += down, ups += up;
    if (down)
      gesture.begin_panel_drag(x, y);
    else if (up)
      gesture.end_panel_drag(x, y);
    else
      gesture.rectangle_motion(x, y);
  };
  ASSERT_TRUE(voice_input::begin("voice-overlay-drag", pointer->button_held_from_before(), report));
  EXPECT_EQ(voice_input::mapped_window_ids().size(), 1u);  // one monitor
  pump_until([] {
    auto ids = voice_input::mapped_window_ids();
    return !ids.empty() && std::ranges::all_of(ids, viewable);
  });
  int presses = below.presses, releases = below.releases;
  shell("xdotool mousemove 100 100 mousedown 1 mousemove 180 160 mousemove 300 250 mouseup 1");
  pump_until([&] { return ups == 1; });  // the drag's end: every event before it is handled
  EXPECT_GE(reports, 3);
  EXPECT_EQ(gesture.selection(), (core::geometry::Rect{100, 100, 200, 150}));
  EXPECT_EQ(below.presses, presses);
  EXPECT_EQ(below.releases, releases);

  // Finishing waits for the button held down meanwhile; its release is ours too.
  shell("xdotool mousemove 400 400 mousedown 1");
  pump_until([&] { return downs == 2; });
  std::promise<bool> done;
  auto finished = done.get_future();
  voice_input::finish("voice-overlay-drag", std::move(done));
  // Unfinished while the button stays down: the release check (every 100 ms) runs twice
  // meanwhile.
  (void)pump_until([&] { return finished.wait_for(0s) == std::future_status::ready; }, 200ms);
  EXPECT_EQ(finished.wait_for(0s), std::future_status::timeout);
  shell("xdotool mouseup 1");
  pump_until([&] { return finished.wait_for(0s) == std::future_status::ready; });
  ASSERT_EQ(finished.wait_for(0s), std::future_status::ready);
  EXPECT_TRUE(finished.get());
  EXPECT_TRUE(voice_input::mapped_window_ids().empty());
  EXPECT_EQ(below.releases, releases);

  // A take that does not own the input is answered at once.
  std::promise<bool> other;
  auto answered = other.get_future();
  voice_input::finish("voice-overlay-other", std::move(other));
  EXPECT_EQ(answered.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(voice_input::begin("voice-overlay-held", true, report).error().display(),
            voice_input::button_held_sentence);
  voice_input::close_all();
}

TEST(VoicePointerTest, CountsClicksAndScrollsAndTellsAButtonHeldBeforeTheShortcut) {
  test_support::shared_x_server();
  auto pointer = VoicePointer::open();
  ASSERT_TRUE(pointer);
  shell("xdotool mousemove 300 200");
  PointerSample first = pointer->sample(1);
  EXPECT_EQ(std::pair(first.x, first.y), std::pair(300.0, 200.0));
  EXPECT_FALSE(first.pressed);
  EXPECT_EQ(pointer->sample(2).x, 150);  // points at scale 2
  shell("xdotool click 4 click 5 mousedown 3");
  PointerSample after = pointer->sample(1);
  EXPECT_EQ(after.activity, first.activity + 3);
  EXPECT_TRUE(after.pressed);
  shell("xdotool mouseup 3");

  // Held before the chord's modifiers went down: refused; pressed after them: a drag.
  shell("xdotool mousedown 1 keydown ctrl+alt");
  EXPECT_TRUE(pointer->button_held_from_before());
  shell("xdotool mouseup 1 keyup ctrl+alt");
  EXPECT_FALSE(pointer->button_held_from_before());  // nothing is down
  shell("xdotool keydown ctrl+alt mousedown 1");
  EXPECT_FALSE(pointer->button_held_from_before());
  shell("xdotool mouseup 1 keyup ctrl+alt");
}

}  // namespace
}  // namespace quorbit::desktop::voice_capture::x11
