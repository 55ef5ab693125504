// The main windows as a user meets them under openbox, a compositor and a tint2 panel:
// each one opened by the code the program opens it with, in the GTK shell with the
// embedded front end and the program's window handlers. Each has the window manager's
// frame (title bar, close, and minimise and maximise where it may resize), moves with a
// drag of its title bar, and closes with its close button as its own close does
// (hidden, ended, or the dialog answered). A window first shows centred in the pointer's
// work area less the card column's strip, and afterwards where the user left it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/ids/ids.h"
#include "desktop/app/commands.h"
#include "desktop/app/lifecycle.h"
#include "desktop/app/tests/launched.h"
#include "desktop/imports/library_import/library_import.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/platform.h"
#include "desktop/platform/tests/on_loop.h"
#include "desktop/preview/preview.h"
#include "desktop/records/placement.h"
#include "desktop/text_capture/text_capture.h"
#include "desktop/video/video.h"
#include "desktop/window_shell/embedded_assets.h"
#include "desktop/windows/windows.h"
#include "tests/support/gtk_harness.h"
// Xlib after the headers its macros (Status) break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "tests/support/shown_windows.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop::testing::GtkHarness;
using desktop::testing::shell;
using test_support::shared_x_server;
using test_support::ShownWindow;
using test_support::wait_until;

std::string display() { return test_support::shared_x_server().display(); }

// The CARDINAL or ATOM list of a window's property, empty when it has none.
std::vector<unsigned long> property(Window w, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Display* d = XOpenDisplay(display().c_str());
  if (!d) return out;
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, type, &actual, &format, &n, &after, &data) ==
          Success &&
      data) {
    auto* values = reinterpret_cast<unsigned long*>(data);
    out.assign(values, values + n);
    XFree(data);
  }
  XCloseDisplay(d);
  return out;
}

bool allows(Window w, const char* action) {
  Display* d = XOpenDisplay(display().c_str());
  if (!d) return false;
  const Atom wanted = XInternAtom(d, action, False);
  XCloseDisplay(d);
  for (auto a : property(w, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM))
    if (a == wanted) return true;
  return false;
}

// The work area of the screen (openbox publishes it, less the panel).
struct Area {
  long x = 0, y = 0, width = 0, height = 0;
};
Area work_area() {
  Display* d = XOpenDisplay(display().c_str());
  if (!d) return {};
  const Window root = DefaultRootWindow(d);
  XCloseDisplay(d);
  auto v = property(root, "_NET_WORKAREA", XA_CARDINAL);
  if (v.size() < 4) return {};
  return {long(v[0]), long(v[1]), long(v[2]), long(v[3])};
}

using Finder = std::function<std::optional<ShownWindow>()>;

// Drags the title bar by (dx, dy) as a hand does: press, moves past the window manager's
// threshold a pixel at a time until the frame follows, then the rest, then release.
// Openbox starts the move on the first motion past its threshold and takes the motions
// queued with that one into the start: on a busy machine, where it finds them all at
// once, the frame stands until a later motion, as it does for a hand that paused.
bool drag_title_bar(const Finder& shown, const ShownWindow& w, int top, int dx, int dy) {
  const int x = int(w.x) + int(w.width) / 3, y = int(w.y) + top / 2;
  shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
  const int way = dx < 0 ? -1 : 1;
  bool following = false;
  for (int step = 20; step <= 40 && !following; ++step) {
    shell("xdotool mousemove " + std::to_string(x + way * step) + " " + std::to_string(y));
    following = wait_until(
        [&] {
          auto now = shown();
          return now && now->x == w.x + way * step;
        },
        1s);
  }
  shell("xdotool mousemove " + std::to_string(x + dx) + " " + std::to_string(y + dy));
  const bool moved = following && wait_until([&] {
                       auto now = shown();
                       return now && now->x == w.x + dx && now->y == w.y + dy;
                     });
  shell("xdotool mouseup 1");
  return moved;
}

// The close button at the right end of the title bar (openbox's layout).
void click_close(const ShownWindow& w, int top) {
  shell("xdotool mousemove " + std::to_string(w.x + int(w.width) - 10) + " " + std::to_string(w.y + top / 2) +
        " click 1");
}

struct MainWindow {
  std::string label;  // the shell's label; empty for the import dialog, which is no shell window
  std::string title;  // as the title bar shows it
  bool centred;       // first shown centred in the work area (nobody else places it)
  bool resizes;       // a normal window, with minimise and maximise
  enum class Close { hides, ends } close;
  std::function<void(const window_shell::AppHandle&)> open;
  // Whether its page is ready for the close, for a window whose close its page makes
  // (what a user sees before they close it); none: the window is ready once shown.
  std::function<bool(const window_shell::AppHandle&)> ready{};
};

// The label of the window whose label begins with prefix.
std::string label_of(const window_shell::AppHandle& app, const std::string& prefix) {
  for (const auto& info : app.windows())
    if (info.spec.label.starts_with(prefix)) return info.spec.label;
  return prefix;
}

class MainWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(home_);
    fs::create_directories(home_ / ".config" / "quorbit");
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    std::ofstream(home_ / ".config" / "quorbit" / "settings.json") << R"({"onboardingVersion": 1})";
    setenv("HOME", home_.c_str(), 1);
    for (auto v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) unsetenv(v);
    setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    // The panel after the compositor: a tint2 that meets one later starts itself again.
    test_support::shared_x_server().start_compositor();
    panel_.emplace(test_support::shared_x_server());
    ASSERT_TRUE(wait_until([] { return work_area().height == 944 - 32; })) << work_area().height;
  }
  void TearDown() override {
    panel_.reset();
    test_support::shared_x_server().stop_compositor();
    testing::remove_launched_home(home_);
  }

  // Launches the program's features in this process and runs steps on a worker while
  // the windows live in the loop on this thread; ends them as the program's exit does.
  void run(std::function<void(const window_shell::AppHandle&)> steps) {
    auto app = harness_.app->handle();
    manage_feature_states(app);
    harness_.app->on_window_event(on_window_event);
    (void)serve_commands(*harness_.app);
    std::thread worker;
    harness_.run(
        [&](const window_shell::AppHandle& a) {
          window_shell::RunEvent ready{window_shell::RunEvent::Kind::ready};
          on_run_event(a, ready);
          ASSERT_TRUE(launch(a, {{"quorbit-desktop"}, false}));
          worker = std::thread([&, a] {
            steps(a);
            platform::post_to_main(a, [a](platform::MainThreadToken) {
              window_shell::RunEvent exit{window_shell::RunEvent::Kind::exit, 0};
              on_run_event(a, exit);
              a.force_exit(0);
            });
          });
        },
        240s);
    worker.join();
  }

  fs::path home_ = fs::temp_directory_path() / ("quorbit-main-windows-" + std::to_string(::getpid()));
  std::optional<test_support::Tint2Panel> panel_;
  GtkHarness harness_{window_shell::GtkBackend::Options{.assets = std::make_shared<window_shell::EmbeddedAssets>()}};
};

TEST_F(MainWindows, EachIsFramedMovesByItsTitleBarAndClosesByItsCloseButton) {
  std::future<std::expected<std::vector<std::string>, std::string>> picked;
  const std::vector<MainWindow> windows{
      {"library", "Quorbit Library", true, true, MainWindow::Close::hides,
       [](auto& app) { EXPECT_TRUE(windows::show_window_on(app, "library")); }},
      {"settings", "Settings", true, true, MainWindow::Close::hides,
       [](auto& app) { EXPECT_TRUE(windows::show_window_on(app, "settings")); }},
      {"onboarding", "Welcome to Quorbit", true, true, MainWindow::Close::ends,
       [](auto& app) { EXPECT_TRUE(windows::show_window_on(app, "onboarding")); }},
      {"editor", "Quorbit", false, true, MainWindow::Close::ends,
       [](auto& app) { EXPECT_TRUE(windows::show_window_on(app, "editor")); }},
      {"activity", "Quorbit Activity", false, false, MainWindow::Close::hides,
       [](auto& app) { EXPECT_TRUE(app.template state<platform::Shell>().windows->toggle_activity(app)); }},
      {"text-editor-", "Captured Text — Quorbit", true, true, MainWindow::Close::hides,
       [id = core::new_uuid(), carded = std::make_shared<bool>(false)](auto& app) {
         // The card a text capture leaves, and its Edit (which shows the parked editor again).
         if (!std::exchange(*carded, true)) {
           auto card = preview::show_text(app, id, "Words the capture read");
           EXPECT_TRUE(card) << card.error();
         }
         EXPECT_TRUE(text_capture::edit(app, id, "Words the capture read"));
       },
       [](auto& app) {
         return desktop::testing::evaluate_in(app, label_of(app, "text-editor-"),
                                              "document.querySelector('textarea')?.value") == "Words the capture read";
       }},
      {"video-capture", "Record Video", true, true, MainWindow::Close::hides,
       [](auto& app) { EXPECT_TRUE(video::show_window_at(app, std::optional<std::uint32_t>(0))); }},
      {"", "Import images into Library", false, true, MainWindow::Close::ends,
       [&picked](auto& app) {
         picked = std::async(std::launch::async, [app] {
           return imports::library_import::library_pick_import_paths(app, "library",
                                                                     imports::library_import::PickerKind::files);
         });
       }},
  };
  run([&](const window_shell::AppHandle& app) {
    const Area area = work_area();
    ASSERT_GT(area.height, 0);
    for (const auto& w : windows) {
      SCOPED_TRACE(w.title);
      // A shell window by its own X window (the tray's icon is titled "Quorbit" too), the
      // others by their titles.
      const Finder shown = [&]() -> std::optional<ShownWindow> {
        if (w.label.empty()) return test_support::shown_window(display(), w.title);
        const auto xid = desktop::testing::on_loop(app, [&]() -> unsigned long {
          auto* gtk = dynamic_cast<window_shell::GtkBackend*>(&app.backend());
          GtkWindow* window = gtk ? gtk->native_window(label_of(app, w.label)) : nullptr;
          GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
          return gdk ? GDK_WINDOW_XID(gdk) : 0;
        });
        auto found = test_support::shown_windows(display(), [xid](Display*, Window c) { return c == xid; });
        if (found.empty()) return std::nullopt;
        return found.back();
      };
      w.open(app);
      std::optional<ShownWindow> frame;
      ASSERT_TRUE(wait_until([&] { return (frame = shown()).has_value(); }, 30s));
      if (w.ready) {
        ASSERT_TRUE(wait_until([&] { return w.ready(app); }, 30s));
      }
      // The window manager's frame: its extents, with a title bar on top.
      std::vector<unsigned long> extents;
      ASSERT_TRUE(wait_until(
          [&] { return (extents = property(frame->client, "_NET_FRAME_EXTENTS", XA_CARDINAL)).size() == 4; }));
      const int top = int(extents[2]);
      EXPECT_GT(top, 0);
      EXPECT_TRUE(allows(frame->client, "_NET_WM_ACTION_CLOSE"));
      if (w.resizes) {
        EXPECT_TRUE(allows(frame->client, "_NET_WM_ACTION_MINIMIZE"));
        EXPECT_TRUE(allows(frame->client, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
      }
      if (w.centred) {
        // The window manager frames and places a window after it maps: wait for it there,
        // in the middle of the work area left clear of the card column.
        const auto clear = records::placement::clear_of_cards(
            {double(area.x), double(area.y), double(area.width), double(area.height)});
        const auto centred = [&] {
          frame = shown();
          return frame && std::abs(frame->x + frame->width / 2.0 - (clear.x + clear.width / 2.0)) <= 2 &&
                 std::abs(frame->y + frame->height / 2.0 - (clear.y + clear.height / 2.0)) <= top;
        };
        EXPECT_TRUE(wait_until(centred)) << "frame at " << (frame ? frame->x : -1) << "," << (frame ? frame->y : -1)
                                         << " in a clear area " << clear.width << "x" << clear.height;
      }
      // Away from the work area's edges, where openbox holds a window back.
      frame = shown();
      const int dx = frame->x - area.x >= 70 ? -60 : 60, dy = frame->y - area.y >= 30 ? -20 : 20;
      const auto from = *frame;
      ASSERT_TRUE(drag_title_bar(shown, from, top, dx, dy)) << [&] {
        auto now = shown();
        return fmt::format("dragged from {},{} {}x{} by {},{}; now at {}", from.x, from.y, from.width, from.height, dx,
                           dy, now ? fmt::format("{},{}", now->x, now->y) : std::string("nowhere"));
      }();
      frame = shown();
      click_close(*frame, top);
      EXPECT_TRUE(wait_until([&] { return !shown(); }));
      if (!w.label.empty() && !w.label.ends_with('-')) {
        auto info = app.window(w.label);
        if (w.close == MainWindow::Close::hides) {
          ASSERT_TRUE(info);
          EXPECT_FALSE(info->visible);
        } else {
          EXPECT_FALSE(info);
        }
      }
      // Shown again, a hidden window stands where the user left it.
      if (w.close == MainWindow::Close::hides && w.centred) {
        w.open(app);
        std::optional<ShownWindow> again;
        EXPECT_TRUE(wait_until([&] {
          again = shown();
          return again && again->x == frame->x && again->y == frame->y;
        })) << "shown again at "
            << (again ? again->x : -1) << "," << (again ? again->y : -1) << ", left at " << frame->x << "," << frame->y;
      }
    }
    // The import dialog answered its caller with nothing chosen.
    ASSERT_TRUE(picked.valid());
    ASSERT_EQ(picked.wait_for(10s), std::future_status::ready);
    auto answer = picked.get();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->empty());
  });
}

// A script that lists the words of the page a box cuts off or another element covers:
// every line of text shown lies inside each box around it that clips, up to the box that
// scrolls it (beyond which it is reached by scrolling), and where it is in view it is on
// top.
constexpr const char* kClippedWords = R"js((() => {
  const cut = [];
  const scrolls = (v) => v === "auto" || v === "scroll";
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement, words = n.textContent.trim();
    if (!words || !el || el.closest("[hidden]") || getComputedStyle(el).visibility === "hidden") continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    for (const r of range.getClientRects()) {
      if (r.width < 1 || r.height < 1) continue;
      let acrossOpen = true, downOpen = true, inView = true;
      for (let box = el; box && box !== document.documentElement; box = box.parentElement) {
        const style = getComputedStyle(box), b = box.getBoundingClientRect();
        const outsideX = r.left < b.left - 1 || r.right > b.right + 1;
        const outsideY = r.top < b.top - 1 || r.bottom > b.bottom + 1;
        const sx = scrolls(style.overflowX), sy = scrolls(style.overflowY);
        if (acrossOpen && style.overflowX !== "visible" && !sx && outsideX) cut.push(words + " (cut across by " + box.className + ")");
        if (downOpen && style.overflowY !== "visible" && !sy && outsideY) cut.push(words + " (cut below by " + box.className + ")");
        if ((sx && outsideX) || (sy && outsideY)) inView = false;
        if (sx) acrossOpen = false;
        if (sy) downOpen = false;
      }
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      if (!inView || x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) continue;
      const top = document.elementFromPoint(x, y);
      if (top && top !== el && !el.contains(top) && !top.contains(el)) cut.push(words + " (under " + top.className + ")");
    }
  }
  return JSON.stringify([...new Set(cut)]);
})())js";

// Settings as a user reads it, in the web view the program shows it in, at its smallest
// size: no words of any section are cut off or covered, nor the hint of a shortcut being
// recorded; Escape ends the recording, and the next Escape closes the window.
TEST_F(MainWindows, SettingsShowsEveryWordOfEverySectionAndClosesWithEscape) {
  run([&](const window_shell::AppHandle& app) {
    ASSERT_TRUE(windows::show_window_on(app, "settings"));
    auto eval = [&](const std::string& script) { return desktop::testing::evaluate_in(app, "settings", script); };
    // As small as it may be made.
    desktop::testing::on_loop(app, [&] {
      auto* gtk = dynamic_cast<window_shell::GtkBackend*>(&app.backend());
      if (GtkWindow* window = gtk ? gtk->native_window("settings") : nullptr) gtk_window_resize(window, 1, 1);
    });
    ASSERT_TRUE(wait_until(
        [&] { return eval("String(document.querySelectorAll('.tm-setting-row').length > 3)") == "true"; }, 30s));
    const int sections = std::stoi(eval("String(document.querySelectorAll('.tm-settings-tab').length)"));
    ASSERT_GE(sections, 9);
    // Every part of every section: the sections one by one, each scrolled down a view at
    // a time.
    auto read_all = [&](const std::string& what) {
      for (int i = 0; i < sections; ++i) {
        ASSERT_EQ(eval(fmt::format("document.querySelectorAll('.tm-settings-tab')[{}].click(); 'ok'", i)), "ok");
        ASSERT_TRUE(wait_until([&] {
          return eval(fmt::format(
                     "String(document.querySelectorAll('.tm-settings-tab')[{}].getAttribute('aria-current'))", i)) ==
                 "page";
        }));
        for (int view = 0; view < 40; ++view) {
          const auto at = eval(fmt::format(
              "(() => {{ const b = document.querySelector('.tm-settings-body'); b.scrollTop = {} * b.clientHeight; "
              "return String(b.scrollTop + b.clientHeight >= b.scrollHeight - 1); }})()",
              view));
          EXPECT_EQ(eval(kClippedWords), "[]") << what << ", section " << i << ", view " << view;
          if (at == "true") break;
        }
      }
    };
    read_all("at rest");
    // The Shortcuts section with its first recorder recording: its hint is longer.
    ASSERT_EQ(eval("[...document.querySelectorAll('.tm-settings-tab')].find((t) => t.textContent === "
                   "'Shortcuts').click(); 'ok'"),
              "ok");
    ASSERT_TRUE(wait_until([&] { return eval("String(!!document.querySelector('.tm-shortcut-field'))") == "true"; }));
    ASSERT_EQ(eval("document.querySelector('.tm-shortcut-field').click(); 'ok'"), "ok");
    ASSERT_TRUE(wait_until(
        [&] { return eval("String(document.querySelector('.tm-shortcut-field').dataset.recording)") == "recording"; },
        20s));
    EXPECT_EQ(eval(kClippedWords), "[]") << "while recording";
    // The script finds words a box cuts off: a sentence planted in a box too small for it.
    EXPECT_NE(eval("(() => { const d = document.createElement('div'); d.id = 'planted'; "
                   "d.style.cssText = 'overflow: hidden; width: 60px; height: 6px'; "
                   "d.textContent = 'A planted sentence'; document.querySelector('.tm-settings-body').prepend(d); "
                   "d.scrollIntoView(); return 'ok'; })()"),
              "");
    EXPECT_NE(eval(kClippedWords).find("A planted sentence"), std::string::npos);
    ASSERT_EQ(eval("document.getElementById('planted').remove(); 'ok'"), "ok");

    // Escape ends the recording and leaves the window; the next Escape closes it.
    auto recording = [&] { return eval("String(document.querySelector('.tm-shortcut-field').dataset.recording)"); };
    auto shown = [&] { return app.window("settings") && app.window("settings")->visible; };
    shell("xdotool key Escape");
    EXPECT_TRUE(wait_until([&] { return recording() == "undefined"; }, 10s)) << recording();
    EXPECT_TRUE(shown());
    shell("xdotool key Escape");
    EXPECT_TRUE(wait_until([&] { return !shown(); }, 10s)) << "Settings did not close with Escape";
  });
}

}  // namespace
}  // namespace quorbit::desktop::app
