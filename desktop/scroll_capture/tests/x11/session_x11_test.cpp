// Scrolling captures in the running shell on the test program's X server (openbox, with
// xcompmgr where a test wants it, and a session bus with its accessibility bus), as a
// user takes them: the capture opens the selection overlay, xdotool drags a region inside
// a window that shows a page far taller than the screen, the bar is asked for
// "automatic", and the stitched picture becomes a library item.
//
// The test page (a GTK window, or a web view) must come out as the page's columns under
// the selection from its first row to its last, byte for byte. On the way a window
// raised over the selection pauses the capture until it is lowered again, and the bar is
// resized as its page would. Escape, pressed part way, keeps what is stitched; pressed
// before Start, it cancels. A page of rows that look alike, in Chromium, is stitched to
// its end or pauses with the uncertainty sentence, and what Finish keeps is the page.
//
// The tests share one X server and one session bus with the rest of the program (GTK
// opens one display a process, and the accessibility library keeps the first bus it is
// given), so they run together in one process as well as one by one.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <numeric>
#include <thread>

#include "core/settings/state.h"
#include "desktop/app/commands.h"
#include "desktop/app/lifecycle.h"
#include "desktop/app/linux_platform.h"
#include "desktop/capture/dispatch.h"
#include "desktop/dispatch/dispatcher.h"
#include "desktop/library_service/state.h"
#include "desktop/ports/cards.h"
#include "desktop/preview/content.h"
#include "desktop/scroll_capture/scroll_capture.h"
#include "desktop/window_shell/app.h"
#include "desktop/window_shell/embedded_assets.h"
#include "desktop/window_shell/gtk/gtk_backend.h"
#include "tests/fakes/scroll_page/pattern.h"
#include "tests/support/background_work.h"
#include "tests/support/command_output.h"
#include "tests/support/session_bus.h"
#include "tests/support/shown_windows.h"
#include "tests/support/test_folder.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::scroll_capture {
namespace {

namespace fs = std::filesystem;
namespace page = test_support::scroll_page;
using namespace std::chrono_literals;
using test_support::Child;
using test_support::wait_until;
std::string run(const std::string& command) { return test_support::command_output(command); }

// The windows' titles and frames, for a failure's message.
std::string titles(const std::vector<test_support::ShownWindow>& windows) {
  std::string out;
  for (const auto& w : windows) out += fmt::format("\"{}\" {}x{}+{}+{}; ", w.title, w.width, w.height, w.x, w.y);
  return out;
}

// The test program's windows that show on the screen: the selection overlay stays
// mapped between picks, parked off every screen, and is not one of them.
std::vector<test_support::ShownWindow> windows_on_screen(const std::string& display) {
  auto shown = test_support::shown_windows_of(display, ::getpid());
  int width = 0, height = 0;
  if (Display* d = XOpenDisplay(display.c_str())) {
    width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
    XCloseDisplay(d);
  }
  std::erase_if(shown, [&](const test_support::ShownWindow& w) {
    return w.x + int(w.width) <= 0 || w.y + int(w.height) <= 0 || w.x >= width || w.y >= height;
  });
  return shown;
}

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

// The test page's window (tests/fakes/scroll_page/main.cpp); without `on_bus` the page
// has no session bus, and so no accessibility either.
struct PageWindow {
  std::unique_ptr<Child> child;
  Window id = 0;
  PageWindow(const std::string& display, std::vector<std::string> args, bool on_bus = true) {
    args.insert(args.begin(), page_program());
    if (!on_bus) args.insert(args.begin(), {"env", "DBUS_SESSION_BUS_ADDRESS=disabled:"});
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

std::optional<Snapshot> shown(const window_shell::AppHandle& a) {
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
std::string from_bar(window_shell::App& app, const window_shell::AppHandle& a, std::string name,
                     core::json::Value args) {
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

// The program's X server and session bus for one test, with a compositor or without, and
// no compositor again afterwards. A stale accessibility-bus mark on the root (left there
// by another test's session) would send the test's programs to a bus that is gone.
struct SharedDesktop {
  test_support::XServer& x = test_support::shared_x_server();
  explicit SharedDesktop(bool compositor) {
    setenv("DBUS_SESSION_BUS_ADDRESS", test_support::shared_session_bus().c_str(), 1);
    unsetenv("AT_SPI_BUS_ADDRESS");
    setenv("DISPLAY", x.name().c_str(), 1);
    if (Display* d = XOpenDisplay(x.name().c_str())) {
      XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "AT_SPI_BUS", False));
      XCloseDisplay(d);
    }
    x.stop_compositor();
    if (compositor) x.start_compositor();
  }
  ~SharedDesktop() { x.stop_compositor(); }
  SharedDesktop(const SharedDesktop&) = delete;
  SharedDesktop& operator=(const SharedDesktop&) = delete;
};

// The running GTK shell with the Linux platform, the program's feature states and a
// library of its own, in which a test's user takes one scrolling capture.
class CaptureShell {
 public:
  // What a test's user does while the capture runs, on a thread of its own, from the
  // moment the selection overlay holds the pointer.
  using User = std::function<void(window_shell::App&, const window_shell::AppHandle&)>;

  CaptureShell() {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    std::ofstream(dir_ / "settings.json") << R"({"AutoCopyCaptures":false})";
  }
  ~CaptureShell() { fs::remove_all(dir_); }
  CaptureShell(const CaptureShell&) = delete;
  CaptureShell& operator=(const CaptureShell&) = delete;

  const fs::path& dir() const { return dir_; }
  std::string log() const {
    std::ifstream in(dir_ / "state" / "quorbit" / "scroll-capture.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Runs the capture through the capture dispatcher while `user` acts, and ends the shell
  // once the capture has ended and the user is done (or after `limit`, failing). The
  // capture's result; the library's one picture is in `stored`, the phases the bar went
  // through in `phases`.
  std::expected<void, std::string> capture(const User& user, std::chrono::seconds limit = 180s) {
    EXPECT_TRUE(window_shell::GtkBackend::open_display());
    window_shell::GtkBackend::Options options;
    options.assets = std::make_shared<window_shell::EmbeddedAssets>();
    window_shell::App app(std::make_unique<window_shell::GtkBackend>(std::move(options)));
    auto handle = app.handle();
    auto linux = std::make_shared<platform::LinuxPlatform>();
    handle.manage(std::make_shared<platform::Shell>(platform::Shell{linux}));
    app::manage_feature_states(handle);
    auto settings = core::settings::SettingsState::open(dir_ / "settings.json");
    EXPECT_TRUE(settings);
    if (settings) handle.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));
    handle.manage(std::make_shared<library_service::LibraryState>(dir_ / "data"));
    app.on_window_event(
        [](const window_shell::AppHandle& a, window_shell::WindowEvent& e) { app::on_window_event(a, e); });
    dispatch::Dispatcher dispatcher{app::command_table()};
    app.set_command_handler([&dispatcher](const window_shell::AppHandle& a, window_shell::IpcRequest& r) {
      return dispatcher.dispatch(a, r);
    });

    std::expected<void, std::string> captured = std::unexpected(std::string("not run"));
    std::thread worker;
    app.on_run_event([&](const window_shell::AppHandle& a, window_shell::RunEvent& e) {
      // Every run event reaches the platform, as in the program: it holds the running
      // application from its ready event to its exit. Given no exit, it kept the
      // application, and with it every view, connection and thread of the platform, for
      // the rest of the process: later tests ran beside them, and at the end they still
      // ran while the process destroyed its static objects.
      linux->session->handle_run_event(a, e);
      if (e.kind != window_shell::RunEvent::Kind::ready) return;
      worker = std::thread([&, a] {
        if (before_capture) before_capture(a);
        std::thread acting([&, a] {
          wait_until([&] { return test_support::pointer_grabbed(display_); });
          user(app, a);
        });
        std::atomic<bool> ended{false};
        std::thread watch([&, a] {
          while (!ended.load()) {
            if (auto s = shown(a); s && (phases.empty() || phases.back() != s->phase)) phases.push_back(s->phase);
            std::this_thread::sleep_for(20ms);
          }
        });
        captured = dispatch::capture(a, platform::HotkeyAction::CaptureScrolling);
        ended.store(true);
        if (after_capture) after_capture();
        acting.join();
        watch.join();
        auto item = library_item(a);
        stored = item.second;
        // The person closes the capture's card, as the last thing before the shell ends, and
        // it slides away: a card still shown holds the application after its run (and with
        // it the platform and its threads), and would stay on the program's screen for the
        // tests that follow.
        if (auto cards = a.try_state<ports::CardState>(); cards && !item.first.empty()) {
          EXPECT_TRUE(cards->dismiss_capture(a, item.first));
        }
        std::vector<test_support::ShownWindow> left;
        EXPECT_TRUE(wait_until([&] { return (left = windows_on_screen(display_)).empty(); }))
            << "a window of the capture stayed on the screen: " << titles(left);
        a.force_exit(0);
      });
    });
    EXPECT_TRUE(app.start());
    std::thread watchdog([handle, limit] {
      (void)wait_until([&] { return handle.loop().ended(); }, limit);
      handle.force_exit(99);
    });
    EXPECT_EQ(app.run(), 0) << "the capture did not end within " << limit.count() << " s";
    watchdog.join();
    worker.join();
    // The saved capture's text is read on the blocking pool, with a handle of the
    // application: that work ends first, so the application goes here, on GTK's thread,
    // and not with the pool's last handle on a pool thread.
    if (auto library = handle.try_state<library_service::LibraryState>()) {
      EXPECT_TRUE(wait_until([&] { return library->busy() == 0; }, 120s)) << "the library's work did not end";
    }
    return captured;
  }

  std::vector<std::string> phases;                                     // written by the capture's watcher
  std::string stored;                                                  // the library item's PNG, once the capture ended
  std::function<void(const window_shell::AppHandle&)> before_capture;  // runs on the capture's thread before it starts
  std::function<void()> after_capture;  // runs on the capture's thread as soon as it returns

 private:
  // The library's one item: its id and its picture's PNG (empty without one item).
  static std::pair<std::string, std::string> library_item(const window_shell::AppHandle& a) {
    std::string id, png;
    (void)library_service::with_slot(a, [&](library_service::LibrarySlot& slot) -> std::expected<void, std::string> {
      auto library = library_service::store(slot);
      if (!library) return std::unexpected(library.error());
      auto found = (*library)->query(library::Query{});
      if (!found || found->items.size() != 1) return std::unexpected(std::string("no single item"));
      auto item = (*library)->get(found->items[0].id);
      id = item->id;
      std::ifstream in(*(*library)->asset_path(item->id), std::ios::binary);
      png.assign(std::istreambuf_iterator<char>(in), {});
      return {};
    });
    return {id, png};
  }

  fs::path dir_ = fs::temp_directory_path() / ("quorbit-scroll-x11-" + std::to_string(::getpid()));
  std::string display_ = test_support::shared_x_server().name();
};

// A wait that fails finishes the session, so the test ends with its failure at once.
bool expect_or_finish(const window_shell::AppHandle& a, bool met, const char* what) {
  if (!met) {
    ADD_FAILURE() << what;
    request_finish(a);
  }
  return met;
}

// The selection's drag, from its top-left corner to its bottom-right one, as a person
// makes it.
void drag(int left, int top, int right, int bottom) {
  run(fmt::format("xdotool mousemove {} {} mousedown 1 mousemove {} {} mousemove {} {} mouseup 1", left, top,
                  (left + right) / 2, (top + bottom) / 2, right, bottom));
}

// One capture of the page (drawn by GTK, or by a web view without an accessibility bus),
// checked end to end; with `escape`, Escape pressed part way finishes with the part
// stitched so far, on a screen without a compositor (the bar is then a panel with round
// corners); with `cancel` as well, Escape is pressed before Start, the pointer having
// crossed a preview card before the capture and on its way to the bar, and nothing is
// kept. The selection, 800 pixels wide, reaches far enough right that the bar, placed
// right of a selection only where there is room for it, lies over the selection's left
// part.
void capture_page(bool web, bool escape = false, bool cancel = false) {
  // The GTK page's end is read from its scroll bar through the accessibility bus; the web
  // page, given no bus, has its end confirmed by the end probe instead.
  SharedDesktop desktop(!escape);
  const std::string display = desktop.x.name();
  CaptureShell shell;
  std::vector<std::string> args{"--x", "40", "--y", "60"};
  if (web) args.push_back("--webkit");
  PageWindow target(display, args, !web);
  ASSERT_NE(target.id, 0u);
  Display* d = XOpenDisplay(display.c_str());
  int ox = 0, oy = 0;
  Window child = 0;
  XTranslateCoordinates(d, target.id, DefaultRootWindow(d), 0, 0, &ox, &oy, &child);

  std::string covered_message;
  std::pair<int, int> resize_small{}, resize_large{};
  std::pair<int, int> rest{}, after{};
  std::vector<bool> corners;
  // The pointer goes over a preview card and leaves it, as a card's keys see it.
  auto cross_card = [](const window_shell::AppHandle& on) {
    std::promise<void> crossed;
    auto done = crossed.get_future();
    if (on.run_on_main([&] {
          grab_escape_as_a_card_does();
          crossed.set_value();
        }))
      done.wait();
  };
  if (cancel) shell.before_capture = cross_card;  // the card of an earlier capture, before this one
  shell.after_capture = [&] { after = pointer(d); };
  auto captured = shell.capture([&](window_shell::App& app, const window_shell::AppHandle& a) {
    drag(ox + 100, oy, ox + 900, oy + 700);
    if (!expect_or_finish(a, wait_until([&] { return shown(a) && a.window(bar_label); }, 20s), "the bar did not open"))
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
    run("xdotool mousemove 1200 900");
    rest = pointer(d);
    if (cancel) {
      cross_card(a);  // on the pointer's way to the bar
      run("xdotool key Escape");
      expect_or_finish(a, wait_until([&] { return !is_active(a); }, 10s),
                       "Escape did not cancel the capture before Start");
      return;
    }
    EXPECT_EQ(from_bar(app, a, "control_scroll_capture", {{"control", "automatic"}}), "");
    // A window raised over the selection pauses the capture until it is lowered.
    if (!expect_or_finish(a, wait_until([&] { return shown(a) && shown(a)->height > 1500; }, 60s),
                          "the capture did not grow past 1500 px"))
      return;
    if (escape) {
      run("xdotool key Escape");
      return;
    }
    PageWindow cover(display, {"--cover", "--x", std::to_string(ox + 300), "--y", std::to_string(oy + 200), "--width",
                               "300", "--height", "200", "--title", "Cover"});
    wait_until([&] {
      auto s = shown(a);
      if (s && s->phase == "waiting") covered_message = s->message;
      return !covered_message.empty();
    });
    kill(cover.child->pid(), SIGUSR2);
    wait_until([&] { return !shown(a) || shown(a)->phase != "waiting"; });
  });
  XCloseDisplay(d);

  ASSERT_TRUE(captured) << captured.error();
  EXPECT_EQ(resize_small, std::make_pair(580, 48));
  EXPECT_EQ(resize_large, std::make_pair(580, 620));
  EXPECT_EQ(rest, after);  // the pointer is back where the user left it
  if (cancel) {
    EXPECT_TRUE(shell.stored.empty());  // no library item
    return;
  }
  auto decoded = records::decode_rgba(shell.stored);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 800u);
  const std::string text = shell.log();
  if (escape) {
    EXPECT_EQ(corners, (std::vector<bool>{false, false, false, false, true, true, true}));
    ASSERT_GT(decoded->height, 1500u);
    ASSERT_LT(decoded->height, page::height);
    EXPECT_TRUE(decoded->pixels == page::rgba(100, 0, 800, decoded->height));
    return;
  }
  EXPECT_TRUE(covered_message.starts_with("Cover is covering part of the selected area.") ||
              covered_message.find(" is covering part of the selected area.") != std::string::npos)
      << covered_message;
  ASSERT_EQ(decoded->height, page::height) << text;
  EXPECT_TRUE(decoded->pixels == page::rgba(100, 0, 800, page::height));
  EXPECT_NE(text.find("finish: Reached the bottom. Preparing your preview. (800x6000)"), std::string::npos) << text;
  if (web) {
    EXPECT_NE(text.find("end probe=Confirmed"), std::string::npos) << text;
  }
}

TEST(ScrollingCapture, AutomaticCaptureOfAGtkPageMatchesThePage) { capture_page(false); }

TEST(ScrollingCapture, AutomaticCaptureOfAWebPageEndsThroughTheProbe) { capture_page(true); }

TEST(ScrollingCapture, EscapePartWayKeepsWhatIsStitched) { capture_page(false, true); }

TEST(ScrollingCapture, EscapeBeforeStartCancelsAfterThePointerCrossedACard) { capture_page(false, true, true); }

// ---- a page of rows that look alike, in Chromium --------------------------------------

constexpr int row_pitch = 62;  // a row of 60 pixels and its border of 2
constexpr int row_count = 120;
constexpr std::uint32_t border_rgb = 0x8a94a6, odd_rgb = 0xffffff, even_rgb = 0xeef2f8;
const char* const uncertain_sentence =
    "Could not find enough matching page content. Pause the video or scroll back slightly, then resume; or finish "
    "this portion.";

// 120 rows of 60 pixels and a 2-pixel border, white and pale blue in turn, each with the
// same sentence: only the labels "Row 001" to "Row 120" differ.
std::string rows_page() {
  std::string rows;
  for (int i = 1; i <= row_count; ++i)
    rows += fmt::format(
        "<div class=r style=\"background:#{:06x}\"><b>Row {:03d}</b>Every row of this list repeats the very same "
        "sentence word for word.</div>",
        i % 2 == 1 ? odd_rgb : even_rgb, i);
  return "<!doctype html><html><head><meta charset=utf-8><title>Look-alike rows</title><style>"
         "html,body{margin:0;padding:0}"
         ".r{height:60px;border-bottom:2px solid #8a94a6;display:flex;align-items:center;white-space:nowrap;"
         "overflow:hidden;font:18px/1 'DejaVu Sans',sans-serif;color:#1d2330}"
         ".r b{width:110px;padding-left:16px;flex:none}"
         "</style></head><body>" +
         rows + "</body></html>";
}

// Chromium as the tests start it: a profile of its own, no first-run pages and no
// networking in the background; without its sandbox only where it cannot have one (as
// root).
std::vector<std::string> chromium(const fs::path& profile, const std::vector<std::string>& more) {
  std::vector<std::string> args{"chromium"};
  if (::geteuid() == 0) args.emplace_back("--no-sandbox");
  for (const char* flag : {"--no-first-run", "--disable-gpu", "--log-level=3", "--disable-background-networking",
                           "--disable-component-update", "--disable-sync"})
    args.emplace_back(flag);
  args.push_back("--user-data-dir=" + profile.string());
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The whole page as Chromium draws it, 1000 pixels wide, from its headless screenshot.
std::optional<records::RgbaImage> rows_reference(const fs::path& dir, const fs::path& html) {
  const fs::path png = dir / "reference.png";
  std::string command = "timeout 60";
  for (const auto& arg :
       chromium(dir / "headless-profile",
                {"--headless", "--hide-scrollbars", "--window-size=1000," + std::to_string(row_pitch * row_count),
                 "--screenshot=" + png.string(), "file://" + html.string()}))
    command += " " + arg;
  run(command + " >/dev/null 2>&1");
  std::ifstream in(png, std::ios::binary);
  auto decoded = records::decode_rgba(std::string(std::istreambuf_iterator<char>(in), {}));
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// How many pixels of `picture` differ from the reference's below and right of (x, y) by
// more than a quarter of a channel's range: text drawn on screen and headless differs
// only in the softest edges of its letters, a row stitched out of place in whole letters.
std::size_t pixels_unlike(const records::RgbaImage& picture, const records::RgbaImage& reference, std::uint32_t x,
                          std::uint32_t y) {
  std::size_t unlike = 0;
  for (std::uint32_t row = 0; row < picture.height; ++row)
    for (std::uint32_t col = 0; col < picture.width; ++col) {
      const std::uint8_t* p = &picture.pixels[(std::size_t{row} * picture.width + col) * 4];
      if (y + row >= reference.height || x + col >= reference.width) {
        ++unlike;
        continue;
      }
      const std::uint8_t* q = &reference.pixels[(std::size_t{y + row} * reference.width + x + col) * 4];
      for (int c = 0; c < 3; ++c)
        if (std::abs(int(p[c]) - int(q[c])) > 64) {
          ++unlike;
          break;
        }
    }
  return unlike;
}

// The rows a stitched picture holds, top to bottom, as the reference numbers them (0 for
// "Row 001"), each told by its label, and whether every row line of the picture lies
// where the page draws one. The picture starts `top` rows below the page's top and `left`
// pixels right of its left edge, which leaves the rows' border lines at a column left of
// the labels. A row stitched twice or left out shows as a repeated or skipped number, a
// seam out of place as a border line off the 62-pixel pitch.
struct RowsSeen {
  std::vector<int> rows;
  bool borders_on_pitch = true;
};
RowsSeen rows_seen(const records::RgbaImage& picture, const records::RgbaImage& reference, int left, int top) {
  RowsSeen seen;
  auto rgb = [](const records::RgbaImage& image, int x, int y) {
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
  };
  for (int y = 0; y < int(picture.height); ++y)
    if ((rgb(picture, 0, y) == border_rgb) != ((y + top) % row_pitch >= row_pitch - 2)) seen.borders_on_pitch = false;
  constexpr int label_width = 120;
  auto unlike = [&](int picture_top, int reference_row, int from) {
    int n = 0;
    for (int r = from; r < row_pitch - 2; ++r)
      for (int x = 0; x < label_width; ++x)
        for (int shift = 0; shift < 24; shift += 8)
          if (std::abs(int(rgb(picture, x, picture_top + r) >> shift & 0xff) -
                       int(rgb(reference, x + left, reference_row * row_pitch + r) >> shift & 0xff)) > 64) {
            ++n;
            break;
          }
    return n;
  };
  for (int row = 0; (row + 1) * row_pitch - 2 - top <= int(picture.height); ++row) {
    const int picture_top = row * row_pitch - top;
    const int from = std::max(0, -picture_top);
    int best = 0, fewest = std::numeric_limits<int>::max();
    for (int candidate = 0; candidate < row_count; ++candidate)
      if (int n = unlike(picture_top, candidate, from); n < fewest) fewest = n, best = candidate;
    seen.rows.push_back(best);
  }
  return seen;
}

// Where the page's content lies inside the window's picture: its left edge, its first row
// (the first border, less a row) and how far down it shows, unshaded (the shadow of
// Chromium's bar above the page lies over its first rows); nothing until a border shows.
constexpr int shadowed_rows = 10;
struct Content {
  int left = 0, top = 0, bottom = 0;
};
std::optional<Content> rows_content(const std::vector<unsigned long>& picture, int width) {
  const int height = int(picture.size()) / std::max(width, 1);
  auto at = [&](int x, int y) { return std::uint32_t(picture[std::size_t(y) * width + x]); };
  for (int y = row_pitch; y + 1 < height; ++y) {
    if (at(width / 2, y) != border_rgb || at(width / 2, y + 1) != border_rgb) continue;
    Content c;
    c.top = y - (row_pitch - 2);
    while (c.left < width && at(c.left, y) != border_rgb) ++c.left;
    c.bottom = c.top + shadowed_rows;
    while (c.bottom < height && (at(c.left + 4, c.bottom) == odd_rgb || at(c.left + 4, c.bottom) == even_rgb ||
                                 at(c.left + 4, c.bottom) == border_rgb))
      ++c.bottom;
    return c;
  }
  return std::nullopt;
}

// How many recovery steps the session's log shows after its last new row.
int recoveries_after_last_row(const std::string& log) {
  const auto last_row = log.rfind("frame=Appended");
  int recoveries = 0;
  for (auto at = log.find("recover points=", last_row == std::string::npos ? 0 : last_row); at != std::string::npos;
       at = log.find("recover points=", at + 1))
    ++recoveries;
  return recoveries;
}

// One capture of the rows page in Chromium, the selection `width` pixels wide from the
// page's left margin. It ends at the page's bottom, pauses with the uncertainty sentence
// where no overlap can be told apart, or (on a build too slow to stitch the page within
// the session's 240 s of capturing, the sanitizers') ends at its time limit; `given_up`
// says whether pausing is allowed. Whichever it is, at most six recovery steps follow its
// last new row: a capture swinging back and forth without growing takes step after step.
// What it keeps (Finish, once paused) is the page from its top down, each row once, in
// order, as Chromium draws it.
void capture_rows(const std::string& display, const fs::path& html, const records::RgbaImage& reference, int width,
                  bool given_up) {
  CaptureShell shell;
  Child browser(chromium(html.parent_path() / ("profile-" + std::to_string(width)),
                         {"--window-position=40,60", "--window-size=1100,820", "--app=file://" + html.string()}),
                display);
  // The page drawn and still, its rows in view (what the selection must hold).
  std::optional<test_support::ShownWindow> window;
  std::optional<Content> content;
  EXPECT_TRUE(wait_until(
      [&] {
        window = test_support::settled_window(display, "Look-alike rows", 10s);
        if (window) content = rows_content(test_support::window_picture(display, *window), int(window->width));
        return content && content->bottom - content->top - shadowed_rows >= 400;
      },
      60s))
      << "Chromium did not show the page's rows"
      << (content ? fmt::format(" (content {} {} {})", content->left, content->top, content->bottom) : "");
  if (!content || !window) return;
  // The selection leaves out the page's left margin and its shaded top rows; the rows
  // below it at the page's end never come under it.
  const int left = window->x + content->left + 8, top = window->y + content->top + shadowed_rows;
  const int height = std::min(content->bottom - content->top - shadowed_rows, 700);
  const int below = content->bottom - content->top - shadowed_rows - height;

  std::optional<Snapshot> paused;
  std::chrono::steady_clock::duration quiet{};  // from the last new row to the pause, as a figure
  // A capture that ended at its time limit tells so in a dialog: the person reads it and
  // closes it, before the shell ends.
  shell.after_capture = [&] {
    if (shell.log().find("finish: Time limit reached.") == std::string::npos) return;
    const char* title = "Scrolling capture is incomplete";
    EXPECT_TRUE(wait_until([&] { return test_support::shown_window(display, title).has_value(); }, 30s));
    run(fmt::format("xdotool search --name '{}' windowactivate --sync key --clearmodifiers Escape", title));
  };
  auto captured = shell.capture(
      [&](window_shell::App& app, const window_shell::AppHandle& a) {
        drag(left, top, left + width, top + height);
        if (!expect_or_finish(a, wait_until([&] { return shown(a) && a.window(bar_label); }, 20s),
                              "the bar did not open"))
          return;
        EXPECT_EQ(from_bar(app, a, "control_scroll_capture", {{"control", "automatic"}}), "");
        std::uint32_t tallest = 0;
        auto grew = std::chrono::steady_clock::now();
        // The session ends itself at its own limits (600 s at most): the wait is for that.
        const bool over = wait_until(
            [&] {
              auto s = shown(a);
              if (!s) return true;  // the capture ended by itself
              if (s->height > tallest) tallest = s->height, grew = std::chrono::steady_clock::now();
              if (s->phase != "paused" || !s->needs_help) return false;
              paused = s;
              quiet = std::chrono::steady_clock::now() - grew;
              return true;
            },
            630s, 50ms);
        if (!expect_or_finish(a, over, "the capture neither ended nor paused within the session's limits")) return;
        if (paused) {
          EXPECT_EQ(from_bar(app, a, "control_scroll_capture", {{"control", "finish"}}), "");
        }
      },
      660s);
  EXPECT_TRUE(captured) << captured.error();
  const std::string text = shell.log();
  const bool bottom = text.find("finish: Reached the bottom.") != std::string::npos;
  const bool time_limit = text.find("finish: Time limit reached.") != std::string::npos;
  EXPECT_TRUE(bottom || time_limit || (paused && given_up)) << text;
  EXPECT_LE(recoveries_after_last_row(text), 6) << text;
  if (paused) {
    EXPECT_EQ(paused->message, uncertain_sentence);
    ::testing::Test::RecordProperty("seconds_from_last_row_to_pause_" + std::to_string(width),
                                    int(std::chrono::duration_cast<std::chrono::seconds>(quiet).count()));
  }
  ::testing::Test::RecordProperty("end_" + std::to_string(width), bottom       ? "bottom"
                                                                  : time_limit ? "time limit"
                                                                  : paused     ? "paused"
                                                                               : "none");
  auto picture = records::decode_rgba(shell.stored);
  EXPECT_TRUE(picture) << picture.error();
  if (!picture) return;
  EXPECT_EQ(picture->width, std::uint32_t(width));
  EXPECT_GE(picture->height, std::uint32_t(height));
  if (bottom) {
    EXPECT_EQ(picture->height, std::uint32_t(row_pitch * row_count - shadowed_rows - below));
  }
  EXPECT_LT(pixels_unlike(*picture, reference, 8, shadowed_rows), 100u) << text;
  const RowsSeen seen = rows_seen(*picture, reference, 8, shadowed_rows);
  EXPECT_TRUE(seen.borders_on_pitch) << text;
  std::vector<int> in_order(seen.rows.size());
  std::iota(in_order.begin(), in_order.end(), 0);
  EXPECT_EQ(seen.rows, in_order) << text;
}

// Rows that look alike but for their labels, in Chromium. Across the whole row the
// repeated sentence outweighs the labels and no overlap can be told apart: that capture
// may pause. With the labels a larger part of the selection the overlaps match, and the
// rows are stitched, not given up.
TEST(ScrollingCapture, LookAlikeRowsInChromiumEndOrPauseAndKeepThePage) {
  SharedDesktop desktop(true);
  test_support::TestFolder folder("scroll-rows");
  const fs::path html = folder.path() / "rows.html";
  std::ofstream(html) << rows_page();
  auto reference = rows_reference(folder.path(), html);
  ASSERT_TRUE(reference) << "headless Chromium drew no picture of the page";
  ASSERT_EQ(reference->height, std::uint32_t(row_pitch * row_count));
  for (auto [width, given_up] : {std::pair{900, true}, std::pair{500, false}}) {
    SCOPED_TRACE(fmt::format("a selection {} pixels wide", width));
    capture_rows(desktop.x.name(), html, *reference, width, given_up);
  }
}

}  // namespace
}  // namespace quorbit::desktop::scroll_capture
