// A scrolling capture in the running shell on a private X server (1280 × 1024, openbox,
// xcompmgr, a session bus with its accessibility bus), as a user takes it: the capture
// opens the selection overlay, xdotool drags a region inside a GTK window that shows the
// test page, the bar is asked for "automatic", and the stitched picture becomes a library
// item whose PNG is the page's columns under the selection from its first row to its
// last, byte for byte. On the way a window raised over the selection pauses the capture
// until it is lowered again, and the bar is resized as its page would. Escape, pressed
// part way, keeps what is stitched; pressed before Start, it cancels.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/settings/state.h"
#include "desktop/app/commands.h"
#include "desktop/app/lifecycle.h"
#include "desktop/app/linux_platform.h"
#include "desktop/capture/dispatch.h"
#include "desktop/dispatch/dispatcher.h"
#include "desktop/library_service/state.h"
#include "desktop/preview/content.h"
#include "desktop/scroll_capture/scroll_capture.h"
#include "desktop/window_shell/app.h"
#include "desktop/window_shell/embedded_assets.h"
#include "desktop/window_shell/gtk/gtk_backend.h"
#include "tests/fakes/scroll_page/pattern.h"
#include "tests/support/background_work.h"
#include "tests/support/command_output.h"
#include "tests/support/session_bus.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::scroll_capture {
namespace {

namespace fs = std::filesystem;
namespace page = test_support::scroll_page;
using test_support::Child;
using test_support::wait_until;
using window_shell::AppHandle;

std::string run(const std::string& command) { return test_support::command_output(command); }

// The preview cards' keys, as the pointer goes over a card and off it: they take Escape
// with a grab on the root window from GDK's own X connection, let it go again, and leave
// a GDK filter that takes every Escape such a grab brings. A capture that grabbed Escape
// on that connection too would lose the key to either.
GdkFilterReturn take_grabbed_escape(GdkXEvent* native, GdkEvent*, gpointer) {
  auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  if (event->xkey.window != DefaultRootWindow(event->xkey.display)) return GDK_FILTER_CONTINUE;
  if (XLookupKeysym(&event->xkey, 0) != XK_Escape) return GDK_FILTER_CONTINUE;
  if (event->type == KeyPress) XAllowEvents(event->xkey.display, ReplayKeyboard, event->xkey.time);
  return GDK_FILTER_REMOVE;
}

// On the main thread.
void grab_escape_as_a_card_does() {
  static const bool filtering = (gdk_window_add_filter(nullptr, take_grabbed_escape, nullptr), true);
  (void)filtering;
  GdkDisplay* gdk = gdk_display_get_default();
  Display* d = GDK_DISPLAY_XDISPLAY(gdk);
  const Window root = DefaultRootWindow(d);
  const KeyCode escape = XKeysymToKeycode(d, XK_Escape);
  const unsigned locks[] = {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)};
  gdk_x11_display_error_trap_push(gdk);  // a grab another client holds is refused
  for (unsigned lock : locks) XGrabKey(d, escape, lock, root, False, GrabModeAsync, GrabModeSync);
  for (unsigned lock : locks) XUngrabKey(d, escape, lock, root);
  XSync(d, False);
  gdk_x11_display_error_trap_pop_ignored(gdk);
}

std::string page_program() { return QUORBIT_BINARY_DIR "/tests/fakes/scroll_page/quorbit-fake-scroll-page"; }

struct PageWindow {
  std::unique_ptr<Child> child;
  Window id = 0;
  PageWindow(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), page_program());
    child = std::make_unique<Child>(std::move(args), display, true);
    std::string line;
    while (child->read_line(line))
      if (std::sscanf(line.c_str(), "ready %lx", &id) == 1) break;
  }
};

std::pair<int, int> pointer(Display* d) {
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry};
}

std::optional<Snapshot> shown(const AppHandle& a) {
  auto& s = a.state<ScrollCaptureState>();
  std::lock_guard lock(s.snapshot_mutex);
  return s.snapshot;
}

// The bar's page size on screen: its X window less the glass's shadow (_GTK_FRAME_EXTENTS).
std::pair<int, int> bar_page_size() {
  int width = 0, height = 0, left = 0, right = 0, top = 0, bottom = 0;
  auto info = run("xwininfo -name 'Scrolling capture'");
  if (auto at = info.find("Width: "); at != std::string::npos) width = std::atoi(info.c_str() + at + 7);
  if (auto at = info.find("Height: "); at != std::string::npos) height = std::atoi(info.c_str() + at + 8);
  auto extents = run("xprop -name 'Scrolling capture' _GTK_FRAME_EXTENTS");
  (void)std::sscanf(extents.c_str(), "_GTK_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right, &top, &bottom);
  return {width - left - right, height - top - bottom};
}

// Whether the bar's bounding shape holds each point (window coordinates).
std::vector<bool> bar_shape_holds(Display* d, const std::vector<std::pair<int, int>>& points) {
  Window bar = 0;
  auto info = run("xwininfo -name 'Scrolling capture'");
  if (auto at = info.find("Window id: "); at != std::string::npos)
    bar = std::strtoul(info.c_str() + at + 11, nullptr, 16);
  int count = 0, ordering = 0;
  XRectangle* rects = bar ? XShapeGetRectangles(d, bar, ShapeBounding, &count, &ordering) : nullptr;
  std::vector<bool> held;
  for (auto [x, y] : points) {
    bool in = false;
    for (int i = 0; i < count; ++i)
      in = in ||
           (x >= rects[i].x && y >= rects[i].y && x < rects[i].x + rects[i].width && y < rects[i].y + rects[i].height);
    held.push_back(in);
  }
  if (rects) XFree(rects);
  return held;
}

// Sends a command as the bar's page does, on the main thread; its failure text, or "".
std::string from_bar(window_shell::App& app, const AppHandle& a, std::string name, core::json::Value args) {
  std::promise<std::string> answered;
  auto answer = answered.get_future();
  a.run_on_main([&app, &a, name, args, &answered] {
    app.route({name, args, std::string(bar_label), "page-1", a.page_key(),
               window_shell::Reply(name, [&answered](window_shell::Answer r) {
                 answered.set_value(r.kind == window_shell::Answer::Kind::failure ? r.failure_text() : "");
               })});
  });
  return answer.get();
}

// One capture of the page (drawn by GTK, or by a web view without an accessibility bus),
// checked end to end; with `escape`, Escape pressed part way finishes with the part
// stitched so far, on a screen without a compositor (the bar is then a panel with round
// corners); with `cancel` as well, Escape is pressed before Start, the pointer having
// crossed a preview card before the capture and on its way to the bar, and nothing is
// kept.
void capture_page(bool web, bool escape = false, bool cancel = false) {
  // The session: X server, window manager, compositor, and for the GTK page a bus with
  // its accessibility bus (the end is read from the scroll bar; the web page's end is
  // confirmed by the end probe instead).
  test_support::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  setenv("DBUS_SESSION_BUS_ADDRESS", web ? "disabled:" : bus.address().c_str(), 1);
  unsetenv("AT_SPI_BUS_ADDRESS");
  test_support::XSession x({1280, 1024, true, !escape});
  setenv("DISPLAY", x.name().c_str(), 1);
  fs::path dir = fs::temp_directory_path() / ("quorbit-scroll-x11-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "data");
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  std::ofstream(dir / "settings.json") << R"({"AutoCopyCaptures":false})";

  std::vector<std::string> args{"--x", "40", "--y", "60"};
  if (web) args.push_back("--webkit");
  PageWindow target(x.name(), args);
  ASSERT_NE(target.id, 0u);
  Display* d = XOpenDisplay(x.name().c_str());
  int ox = 0, oy = 0;
  Window child = 0;
  XTranslateCoordinates(d, target.id, DefaultRootWindow(d), 0, 0, &ox, &oy, &child);

  ASSERT_TRUE(window_shell::GtkBackend::open_display());
  window_shell::GtkBackend::Options options;
  options.assets = std::make_shared<window_shell::EmbeddedAssets>();
  window_shell::App app(std::make_unique<window_shell::GtkBackend>(std::move(options)));
  auto handle = app.handle();
  auto linux = std::make_shared<platform::LinuxPlatform>();
  handle.manage(std::make_shared<platform::Shell>(platform::Shell{linux}));
  app::manage_feature_states(handle);
  auto settings = core::settings::SettingsState::open(dir / "settings.json");
  ASSERT_TRUE(settings);
  handle.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));
  handle.manage(std::make_shared<library_service::LibraryState>(dir / "data"));
  app.on_window_event([](const AppHandle& a, window_shell::WindowEvent& e) { app::on_window_event(a, e); });
  dispatch::Dispatcher dispatcher{app::command_table()};
  app.set_command_handler(
      [&dispatcher](const AppHandle& a, window_shell::IpcRequest& r) { return dispatcher.dispatch(a, r); });

  std::expected<void, std::string> captured = std::unexpected(std::string("not run"));
  std::string stored;
  std::vector<std::string> phases;
  std::string covered_message;
  std::pair<int, int> resize_small{}, resize_large{};
  std::pair<int, int> rest{}, after{};
  std::vector<bool> corners;
  std::thread worker;
  app.on_run_event([&](const AppHandle& a, window_shell::RunEvent& e) {
    if (e.kind != window_shell::RunEvent::Kind::ready) return;
    linux->handle_run_event(a, e);
    worker = std::thread([&, a] {
      // The pointer goes over a preview card and leaves it, as a card's keys see it.
      auto cross_card = [](const AppHandle& on) {
        std::promise<void> crossed;
        auto done = crossed.get_future();
        if (on.run_on_main([&] {
              grab_escape_as_a_card_does();
              crossed.set_value();
            }))
          done.wait();
      };
      if (cancel) cross_card(a);  // the card of an earlier capture, before this one
      std::thread user([&, a] {
        wait_until([&] { return test_support::pointer_grabbed(x.name()); });
        run(fmt::format("xdotool mousemove {} {} mousedown 1 mousemove {} {} mousemove {} {} mouseup 1", ox + 100, oy,
                        ox + 400, oy + 300, ox + 700, oy + 700));
        // A wait that fails finishes the session, so the test ends with its failure at once.
        auto expect = [&](bool met, const char* what) {
          if (!met) {
            ADD_FAILURE() << what;
            request_finish(a);
          }
          return met;
        };
        if (!expect(wait_until([&] { return shown(a) && a.window(bar_label); }, std::chrono::seconds(20)),
                    "the bar did not open"))
          return;
        // The bar's page reports its height: the window follows within 48..620.
        EXPECT_EQ(from_bar(app, a, "resize_scroll_capture", {{"height", 10}}), "");
        wait_until([&] { return (resize_small = bar_page_size()).second == 48; });
        EXPECT_EQ(from_bar(app, a, "resize_scroll_capture", {{"height", 5000}}), "");
        wait_until([&] { return (resize_large = bar_page_size()).second == 620; });
        if (escape)  // the corner pixels are cut, the edges between them kept
          wait_until([&] {
            corners = bar_shape_holds(d, {{0, 0}, {579, 0}, {0, 619}, {579, 619}, {290, 0}, {0, 300}, {579, 300}});
            return corners == std::vector<bool>{false, false, false, false, true, true, true};
          });
        run(fmt::format("xdotool mousemove 1200 1000"));
        rest = pointer(d);
        if (cancel) {
          cross_card(a);  // on the pointer's way to the bar
          run("xdotool key Escape");
          expect(wait_until([&] { return !is_active(a); }, std::chrono::seconds(10)),
                 "Escape did not cancel the capture before Start");
          return;
        }
        EXPECT_EQ(from_bar(app, a, "control_scroll_capture", {{"control", "automatic"}}), "");
        // A window raised over the selection pauses the capture until it is lowered.
        if (!expect(wait_until([&] { return shown(a) && shown(a)->height > 1500; }, std::chrono::seconds(60)),
                    "the capture did not grow past 1500 px"))
          return;
        if (escape) {
          run("xdotool key Escape");
          return;
        }
        PageWindow cover(x.name(), {"--cover", "--x", std::to_string(ox + 300), "--y", std::to_string(oy + 200),
                                    "--width", "300", "--height", "200", "--title", "Cover"});
        wait_until([&] {
          auto s = shown(a);
          if (s && s->phase == "waiting") covered_message = s->message;
          return !covered_message.empty();
        });
        kill(cover.child->pid(), SIGUSR2);
        wait_until([&] { return !shown(a) || shown(a)->phase != "waiting"; });
      });
      std::atomic<bool> ended{false};
      std::thread watch([&, a] {
        while (!ended.load()) {
          if (auto s = shown(a); s && (phases.empty() || phases.back() != s->phase)) phases.push_back(s->phase);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
      captured = capture::capture(a, platform::HotkeyAction::CaptureScrolling);
      ended.store(true);
      after = pointer(d);
      user.join();
      watch.join();
      (void)library_service::with_slot(a, [&](library_service::LibrarySlot& slot) -> std::expected<void, std::string> {
        auto library = library_service::store(slot);
        if (!library) return std::unexpected(library.error());
        auto found = (*library)->query(library::Query{});
        if (!found || found->items.size() != 1) return std::unexpected(std::string("no single item"));
        auto item = (*library)->get(found->items[0].id);
        std::ifstream in(*(*library)->asset_path(item->id), std::ios::binary);
        stored.assign(std::istreambuf_iterator<char>(in), {});
        return {};
      });
      a.force_exit(0);
    });
  });
  ASSERT_TRUE(app.start());
  std::thread watchdog([handle] {
    for (int i = 0; i < 180 * 10 && !handle.loop().ended(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    handle.force_exit(99);
  });
  EXPECT_EQ(app.run(), 0);
  watchdog.join();
  worker.join();
  XCloseDisplay(d);

  ASSERT_TRUE(captured) << captured.error();
  EXPECT_EQ(resize_small, std::make_pair(580, 48));
  EXPECT_EQ(resize_large, std::make_pair(580, 620));
  EXPECT_EQ(rest, after);  // the pointer is back where the user left it
  if (cancel) {
    EXPECT_TRUE(stored.empty());  // no library item
    fs::remove_all(dir);
    return;
  }
  auto decoded = preview::decode_rgba(stored);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 600u);
  std::ifstream log(dir / "state" / "quorbit" / "scroll-capture.log");
  std::string text{std::istreambuf_iterator<char>(log), {}};
  if (escape) {
    EXPECT_EQ(corners, (std::vector<bool>{false, false, false, false, true, true, true}));
    ASSERT_GT(decoded->height, 1500u);
    ASSERT_LT(decoded->height, page::height);
    EXPECT_TRUE(decoded->pixels == page::rgba(100, 0, 600, decoded->height));
    fs::remove_all(dir);
    return;
  }
  EXPECT_TRUE(covered_message.starts_with("Cover is covering part of the selected area.") ||
              covered_message.find(" is covering part of the selected area.") != std::string::npos)
      << covered_message;
  ASSERT_EQ(decoded->height, page::height) << text;
  EXPECT_TRUE(decoded->pixels == page::rgba(100, 0, 600, page::height));
  EXPECT_NE(text.find("finish: Reached the bottom. Preparing your preview. (600x6000)"), std::string::npos) << text;
  if (web) {
    EXPECT_NE(text.find("end probe=Confirmed"), std::string::npos) << text;
  }
  fs::remove_all(dir);
}

TEST(ScrollingCapture, AutomaticCaptureOfAGtkPageMatchesThePage) { capture_page(false); }

TEST(ScrollingCapture, AutomaticCaptureOfAWebPageEndsThroughTheProbe) { capture_page(true); }

TEST(ScrollingCapture, EscapePartWayKeepsWhatIsStitched) { capture_page(false, true); }

TEST(ScrollingCapture, EscapeBeforeStartCancelsAfterThePointerCrossedACard) { capture_page(false, true, true); }

}  // namespace
}  // namespace quorbit::desktop::scroll_capture
