// The region and window pickers driven by xdotool on Xvfb, with GTK running on a thread
// of its own as the program's main loop would.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <array>
#include <future>
#include <thread>

#include "desktop/capture/x11/frame_picker.h"
#include "desktop/platform/capture_png.h"
#include "desktop/platform/linux/screenshots/capture_backend.h"
#include "tests/support/gtk_thread.h"
#include "tests/support/pixels.h"
#include "tests/support/shown_windows.h"
#include "tests/support/x_session.h"

namespace quorbit::platform::x11 {
namespace {

using desktop::capture::x11::FramePicker;
using desktop::capture::x11::PostToGtk;
using test_support::FakeXClient;
using test_support::pattern_crop;
using test_support::XSession;
using test_support::XSessionOptions;

// GTK's loop on a thread, on an X server (with openbox) that lives as long as the suite.
// GDK does not survive closing a display or losing its server while its loop runs, so
// the displays stay open and the loop ends before the server does.
class Gtk {
 public:
  Gtk() : session_(std::make_unique<XSession>(XSessionOptions{.window_manager = true})) {
    setenv("DISPLAY", session_->name().c_str(), 1);
    thread_ = std::make_unique<test_support::GtkThread>();
  }
  ~Gtk() { thread_.reset(); }
  XSession& session() { return *session_; }
  PostToGtk poster() { return test_support::GtkThread::poster(); }
  void run(std::function<void()> f) { thread_->run(std::move(f)); }
  // The default display, or a second one with GDK_SCALE=2 (GDK reads it when it opens a
  // display).
  GdkDisplay* display(int scale) {
    if (scale == 1) return gdk_display_get_default();
    if (!scaled_) {
      run([&] {
        setenv("GDK_SCALE", "2", 1);
        scaled_ = gdk_display_open(session_->name().c_str());
        unsetenv("GDK_SCALE");
      });
    }
    return scaled_;
  }

 private:
  std::unique_ptr<XSession> session_;
  std::unique_ptr<test_support::GtkThread> thread_;
  GdkDisplay* scaled_ = nullptr;  // made on the GTK thread
};

class SelectionOverlayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_ = new Gtk; }
  static void TearDownTestSuite() {
    delete gtk_;
    gtk_ = nullptr;
  }

  // A backend on the suite's X server with the fake client's pattern and windows;
  // `scale` stands for GDK_SCALE.
  void start(std::vector<std::string> client_args, int scale = 1) {
    client_args.insert(client_args.begin(), "--root");
    client_ = std::make_unique<FakeXClient>(gtk_->session(), client_args);
    auto screen = std::make_unique<ScreenCapture>(Connection::open(gtk_->session().name().c_str()), OwnWindows{},
                                                  [scale] { return double(scale); });
    backend_ = std::make_unique<FramePicker>(std::make_shared<CaptureBackend>(std::move(screen)), gtk_->poster(),
                                             gtk_->display(scale));
    probe_ = XOpenDisplay(gtk_->session().name().c_str());
  }
  void TearDown() override {
    backend_.reset();
    if (probe_) XCloseDisplay(probe_);
    client_.reset();
  }

  // True while another client (the overlay) holds the pointer.
  bool pointer_grabbed() {
    int status = XGrabPointer(probe_, DefaultRootWindow(probe_), False, 0, GrabModeAsync, GrabModeAsync, None, None,
                              CurrentTime);
    if (status == GrabSuccess) XUngrabPointer(probe_, CurrentTime);
    XSync(probe_, False);
    return status == AlreadyGrabbed;
  }
  bool keyboard_free() {
    int status = XGrabKeyboard(probe_, DefaultRootWindow(probe_), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) XUngrabKeyboard(probe_, CurrentTime);
    XSync(probe_, False);
    return status == GrabSuccess;
  }
  template <class F>
  auto while_picking(F capture, std::vector<std::string> xdotool) {
    auto result = std::async(std::launch::async, capture);
    EXPECT_TRUE(test_support::wait_until([&] { return pointer_grabbed(); }));
    xdotool.insert(xdotool.begin(), "xdotool");
    gtk_->session().run(xdotool);
    return result.get();
  }

  static Gtk* gtk_;
  std::unique_ptr<FakeXClient> client_;
  std::unique_ptr<FramePicker> backend_;
  Display* probe_ = nullptr;
};
Gtk* SelectionOverlayTest::gtk_ = nullptr;

const std::vector<std::string> drag{"mousemove", "100",       "100", "mousedown", "1",       "mousemove", "200",
                                    "200",       "mousemove", "300", "250",       "mouseup", "1"};

TEST_F(SelectionOverlayTest, DragSelectsTheRegionFromTheFrozenFrame) {
  start({});
  auto shot = while_picking([&] { return backend_->capture_region(false); }, drag);
  ASSERT_TRUE(shot) << shot.error().display();
  EXPECT_EQ(shot->rect, (core::geometry::Rect{100, 100, 200, 150}));
  EXPECT_EQ(shot->width, 200u);
  EXPECT_EQ(shot->height, 150u);
  EXPECT_TRUE(shot->pixels->pixels == pattern_crop(100, 100, 200, 150));
  EXPECT_TRUE(test_support::decode_png(*encode_capture_png(*shot->pixels)).pixels == shot->pixels->pixels);
  EXPECT_FALSE(pointer_grabbed());
}

// Red, green and blue of a screen pixel.
std::array<unsigned, 3> rgb(const std::string& display, int x, int y) {
  auto p = test_support::screen_pixel(display, x, y).value_or(0);
  return {unsigned(p >> 16) & 0xFF, unsigned(p >> 8) & 0xFF, unsigned(p) & 0xFF};
}
bool light(const std::array<unsigned, 3>& c) { return c[0] >= 200 && c[1] >= 200 && c[2] >= 200; }
bool dark(const std::array<unsigned, 3>& c) { return c[0] < 60 && c[1] < 60 && c[2] < 60; }

TEST_F(SelectionOverlayTest, WhileDraggingACrosshairFollowsThePointerAndTheSizeShowsBesideIt) {
  start({});
  const auto& display = gtk_->session().name();
  auto shot = std::async(std::launch::async, [&] { return backend_->capture_region(false); });
  ASSERT_TRUE(test_support::wait_until([&] { return pointer_grabbed(); }));
  gtk_->session().run(
      {"xdotool", "mousemove", "100", "100", "mousedown", "1", "mousemove", "200", "180", "mousemove", "300", "250"});
  // The crosshair's lines run across the screen through the pointer; the size sits in a
  // dark label below and right of it.
  EXPECT_TRUE(test_support::wait_until([&] { return light(rgb(display, 900, 250)) && light(rgb(display, 300, 700)); }));
  EXPECT_TRUE(dark(rgb(display, 300 + 16, 250 + 16)));
  EXPECT_FALSE(light(rgb(display, 900, 300)));  // elsewhere the frame is dimmed
  gtk_->session().run({"xdotool", "mouseup", "1"});
  auto picked = shot.get();
  ASSERT_TRUE(picked) << picked.error().display();
  EXPECT_EQ(picked->rect, (core::geometry::Rect{100, 100, 200, 150}));
}

TEST_F(SelectionOverlayTest, WindowModeShowsWhatThePictureHoldsOfACoveredWindow) {
  start({"--window", "name=target,x=300,y=200,w=300,h=200,color=00ff00,title=Target", "--window",
         "name=cover,x=500,y=320,w=300,h=200,color=0000ff,title=Cover"});
  const auto& display = gtk_->session().name();
  auto& c = backend_->screen().connection();
  ASSERT_TRUE(test_support::wait_until([&] { return window_frame(c, client_->window("cover"))->height > 200; }));
  auto frame = *window_frame(c, client_->window("target"));
  const int covered_x = 550, covered_y = frame.y + int(frame.height) - 10;  // the cover's pixels on screen
  const std::array<unsigned, 3> green{0, 255, 0};
  for (bool compositor : {false, true}) {
    SCOPED_TRACE(compositor ? "xcompmgr" : "no compositor");
    if (compositor) gtk_->session().start_compositor();
    auto shot = std::async(std::launch::async, [&] { return backend_->capture_window(false); });
    ASSERT_TRUE(test_support::wait_until([&] { return pointer_grabbed(); }));
    gtk_->session().run({"xdotool", "mousemove", "350", "300"});
    ASSERT_TRUE(test_support::wait_until([&] { return rgb(display, 350, 300) == green; }));
    // A compositor keeps the covered part of the window, and the picture holds it: it
    // shows as the window's own green. Without one only the uncovered part is the
    // window's in the picture; the cover stays dimmed. (The green above is also what the
    // screen showed before the overlay: each case waits for the overlay's own pixels.)
    const std::array<unsigned, 3> expected = compositor ? green : std::array<unsigned, 3>{0, 0, 153};
    EXPECT_TRUE(test_support::wait_until([&] { return rgb(display, covered_x, covered_y) == expected; }))
        << "the covered point's blue: " << rgb(display, covered_x, covered_y)[2];
    gtk_->session().run({"xdotool", "key", "Escape"});
    EXPECT_FALSE(shot.get());
    if (compositor) gtk_->session().stop_compositor();
  }
}

TEST_F(SelectionOverlayTest, RegionInPointsUnderGdkScaleTwo) {
  start({}, 2);
  auto shot = while_picking([&] { return backend_->capture_region(false); }, drag);
  ASSERT_TRUE(shot) << shot.error().display();
  EXPECT_EQ(shot->rect, (core::geometry::Rect{50, 50, 100, 75}));
  EXPECT_EQ(shot->width, 200u);
  EXPECT_EQ(shot->height, 150u);
  EXPECT_TRUE(shot->pixels->pixels == pattern_crop(100, 100, 200, 150));
}

TEST_F(SelectionOverlayTest, EscapeCancelsAndReleasesEverything) {
  start({});
  auto shot = while_picking([&] { return backend_->capture_region(false); }, {"key", "Escape"});
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error().display(), "the user cancelled");
  EXPECT_FALSE(pointer_grabbed());
  EXPECT_TRUE(keyboard_free());
  EXPECT_EQ(test_support::our_shm_segments(), 0);
  // An exit request cancels as well.
  auto pending = std::async(std::launch::async, [&] { return backend_->capture_region(false); });
  ASSERT_TRUE(test_support::wait_until([&] { return pointer_grabbed(); }));
  gtk_->run([&] { backend_->cancel_pick(); });
  auto cancelled = pending.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), PlatformError::Kind::cancelled);
}

TEST_F(SelectionOverlayTest, AGrabHeldByAnotherProgramFailsWithOneSentence) {
  start({});
  ASSERT_EQ(XGrabKeyboard(probe_, DefaultRootWindow(probe_), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(probe_, False);
  auto shot = backend_->capture_region(false);
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error().display(),
            "capture failed: Another program is holding the keyboard or mouse. Close its menu and try again.");
  XUngrabKeyboard(probe_, CurrentTime);
  XSync(probe_, False);
  // The overlay is gone: the next pick works.
  auto next = while_picking([&] { return backend_->capture_region(false); }, drag);
  EXPECT_TRUE(next) << next.error().display();
}

TEST_F(SelectionOverlayTest, WindowModePicksTheFrameUnderTheClickOrSaysThereIsNone) {
  start({"--window", "name=target,x=300,y=200,w=300,h=200,color=00ff00,title=Target"});
  auto& c = backend_->screen().connection();
  // Managed: the frame with its title bar is taller than the client.
  ASSERT_TRUE(test_support::wait_until([&] { return window_frame(c, client_->window("target"))->height > 200; }));
  auto frame = *window_frame(c, client_->window("target"));
  auto shot = while_picking([&] { return backend_->capture_window(false); }, {"mousemove", "400", "300", "click", "1"});
  ASSERT_TRUE(shot) << shot.error().display();
  EXPECT_EQ(shot->width, frame.width);
  EXPECT_EQ(shot->height, frame.height);
  EXPECT_EQ(test_support::pixel(*shot->pixels, frame.width / 2, frame.height - 10),
            (std::vector<std::uint8_t>{0, 255, 0, 255}));

  auto root =
      while_picking([&] { return backend_->capture_window(false); }, {"mousemove", "1200", "750", "click", "1"});
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().display(), std::string("capture failed: ") + no_window_sentence);
}

}  // namespace
}  // namespace quorbit::platform::x11
