// The clipboard palette as a user meets it on X11: the real window with its page, openbox
// managing it, XTest keys, another program's text field to paste into, and copies made
// by xclip and by an owner that marks its copy as a password.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "desktop/capture/dispatch.h"
#include "desktop/clipboard_history/paste.h"
#include "desktop/clipboard_history/tests/x11/palette_app.h"
#include "tests/support/clipboard_owner.h"
#include "tests/support/shown_windows.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {
namespace {

using namespace std::chrono_literals;
using clipboard_history::clipboard_history_paste;
using clipboard_history::clipboard_history_query;
using Previews = std::vector<std::string>;

void copy(const std::string& text) {
  ASSERT_TRUE(test_support::xclip(test_support::shared_x_server().display(), text));
}

// Waits for the store to open and the monitor to prime the change count.
void await_history(const window_shell::AppHandle& app) {
  ASSERT_TRUE(test_support::wait_until([&] { return clipboard_history_query(app, "", "all", 1).has_value(); }));
  ASSERT_TRUE(test_support::wait_until([&] { return clipboard_history::testing::monitor_primed(app); }));
}

// Copies `text` into a history that is open and primed, and waits until it lists only that.
bool history_holds_a_copy(const window_shell::AppHandle& app, const std::string& text) {
  await_history(app);
  copy(text);
  return test_support::wait_until([&] { return PaletteApp::previews(app) == Previews{text}; });
}

std::string first_id(const window_shell::AppHandle& app) {
  auto page = clipboard_history_query(app, "", "all", 1);
  return page && !(*page)["entries"].empty() ? (*page)["entries"][0]["id"].get<std::string>() : "";
}

TEST(PaletteX11, ReturnPastesTheSelectionIntoTheFieldItCameFromAndMovesItUp) {
  PaletteApp palette;
  TextField field("Target");
  ASSERT_TRUE(field.ready());
  palette.run([&](const window_shell::AppHandle& app) {
    await_history(app);
    copy("alpha");
    ASSERT_TRUE(test_support::wait_until([&] { return PaletteApp::previews(app) == Previews{"alpha"}; }));
    copy("beta");
    ASSERT_TRUE(test_support::wait_until([&] { return PaletteApp::previews(app) == (Previews{"beta", "alpha"}); }));

    clipboard_palette::toggle(app);
    ASSERT_TRUE(test_support::wait_until([&] { return PaletteApp::palette_shows(app, 2); }));
    shell("xdotool key Down Return");
    EXPECT_TRUE(field.shows("alpha"));
    EXPECT_TRUE(test_support::wait_until([&] { return PaletteApp::previews(app) == (Previews{"alpha", "beta"}); }));
    EXPECT_FALSE(app.window(clipboard_palette::label)->visible);
    EXPECT_FALSE(PaletteApp::on_screen(app));
  });
}

// Under a compositor, the palette's shortcut (a real key grab), Escape, a paste and a
// click in another window each hide it. The shortcut's grab takes the keyboard from the
// palette for as long as the keys are down: that is no loss of the keyboard.
TEST(PaletteX11, ItsShortcutEscapeAPasteAndAClickElsewhereEachHideIt) {
  test_support::shared_x_server().start_compositor();
  PaletteApp palette;
  TextField field("Target");
  ASSERT_TRUE(field.ready());
  // Beside the palette, which shows in the middle of the screen.
  shell("xdotool search --name '^Target$' windowmove 20 20");
  ASSERT_TRUE(test_support::wait_until([] {
    auto target = test_support::shown_window(test_support::shared_x_server().display(), "Target");
    return target && target->x < 100;
  }));
  palette.run([&](const window_shell::AppHandle& app) {
    await_history(app);
    copy("alpha");
    ASSERT_TRUE(test_support::wait_until([&] { return PaletteApp::previews(app) == Previews{"alpha"}; }));
    ASSERT_TRUE(
        palette.platform->shortcuts->register_hotkey(app, platform::HotkeyAction::ClipboardHistory, "Control+Alt+KeyV",
                                                     [app](platform::HotkeyAction a) { dispatch::dispatch(app, a); }));
    auto shown = [&] { return test_support::wait_until([&] { return PaletteApp::palette_shows(app, 1); }); };
    auto hidden = [&] {
      return test_support::wait_until(
          [&] { return !PaletteApp::on_screen(app) && !app.window(clipboard_palette::label)->visible; });
    };
    auto show = [&] {
      shell("xdotool key ctrl+alt+v");
      return shown();
    };
    ASSERT_TRUE(show());
    shell("xdotool key ctrl+alt+v");
    EXPECT_TRUE(hidden()) << "its shortcut";

    ASSERT_TRUE(show());
    shell("xdotool key Escape");
    EXPECT_TRUE(hidden()) << "Escape";

    ASSERT_TRUE(show());
    shell("xdotool key Return");
    EXPECT_TRUE(field.shows("alpha"));
    EXPECT_TRUE(hidden()) << "a paste";

    // A click in the field's window. The first loss of the keyboard within 500 ms of a
    // showing is taken back; the next one hides the palette.
    ASSERT_TRUE(show());
    auto target = test_support::shown_window(test_support::shared_x_server().display(), "Target");
    ASSERT_TRUE(target);
    auto click = fmt::format("xdotool mousemove {} {} click 1", target->x + 20, target->y + int(target->height) - 20);
    shell(click);
    if (!test_support::wait_until([&] { return !PaletteApp::on_screen(app); }, 2s)) shell(click);
    EXPECT_TRUE(hidden()) << "a click in another window";
  });
  test_support::shared_x_server().stop_compositor();
}

// Escape hides the palette on its press, so its release goes to the window that has the
// keyboard next and the palette's view never sees it: the next showing's Escape still
// hides it.
TEST(PaletteX11, EscapeHidesTheShowingAfterOneWhoseEscapeWasReleasedElsewhere) {
  PaletteApp palette;
  TextField field("Target");
  ASSERT_TRUE(field.ready());
  palette.run([&](const window_shell::AppHandle& app) {
    ASSERT_TRUE(history_holds_a_copy(app, "alpha"));
    auto hidden = [&] {
      return test_support::wait_until(
          [&] { return !PaletteApp::on_screen(app) && !app.window(clipboard_palette::label)->visible; });
    };
    for (const char* showing : {"first", "next"}) {
      clipboard_palette::toggle(app);
      ASSERT_TRUE(test_support::wait_until([&] { return PaletteApp::palette_shows(app, 1); })) << showing;
      shell("xdotool keydown Escape");
      EXPECT_TRUE(hidden()) << "the " << showing << " showing's Escape";
      shell("xdotool keyup Escape");
    }
  });
}

// Where a window's top left corner is on the root.
std::pair<int, int> root_position(unsigned long xid) {
  std::unique_ptr<Display, decltype(&XCloseDisplay)> d(XOpenDisplay(test_support::shared_x_server().display().c_str()),
                                                       XCloseDisplay);
  int x = 0, y = 0;
  Window child = 0;
  if (!d || !XTranslateCoordinates(d.get(), xid, DefaultRootWindow(d.get()), 0, 0, &x, &y, &child)) return {0, 0};
  return {x, y};
}

// The launch is done only once the palette is ready: asked while its page is still
// loading, the palette answers once the page holds the history's list and has drawn it
// (here an empty history's words), not when the page has merely loaded.
TEST(PaletteX11, ItIsReadyOnlyOnceItsPageHasDrawnTheList) {
  PaletteApp palette;
  palette.run([&](const window_shell::AppHandle& app) {
    auto ready = std::make_shared<std::atomic<bool>>(false);
    clipboard_palette::when_ready(app, [ready] { *ready = true; });
    ASSERT_TRUE(test_support::wait_until([&] { return ready->load(); }));
    EXPECT_NE(PaletteApp::evaluate(app, "document.body.textContent").find("Nothing copied yet"), std::string::npos);
  });
}

// A window manager busy elsewhere lets go of the hidden palette only after it was put off
// the screen, and letting go puts the window back where its frame was: the hidden palette
// goes off the screen again rather than stay there as a picture of its last showing.
TEST(PaletteX11, AHiddenPalettePutBackOnTheScreenGoesOffItAgain) {
  PaletteApp palette;
  palette.run([&](const window_shell::AppHandle& app) {
    await_history(app);
    copy("alpha");
    ASSERT_TRUE(test_support::wait_until([&] { return PaletteApp::previews(app) == Previews{"alpha"}; }));
    clipboard_palette::toggle(app);
    ASSERT_TRUE(test_support::wait_until([&] { return PaletteApp::palette_shows(app, 1); }));
    const auto shown_at =
        test_support::shown_window(test_support::shared_x_server().display(), "Quorbit Clipboard History");
    ASSERT_TRUE(shown_at);
    clipboard_palette::hide(app);
    ASSERT_TRUE(test_support::wait_until([&] { return !PaletteApp::on_screen(app); }));
    auto xid = PaletteApp::xid(app);
    ASSERT_TRUE(xid && *xid);
    const std::pair parked{-16000, -16000};
    ASSERT_TRUE(test_support::wait_until([&] { return root_position(*xid) == parked; }));
    shell(fmt::format("xdotool windowmove {} {} {}", *xid, shown_at->x, shown_at->y));
    EXPECT_TRUE(test_support::wait_until([&] { return root_position(*xid) == parked; }))
        << "the hidden palette stays at " << root_position(*xid).first << "," << root_position(*xid).second;
    EXPECT_FALSE(PaletteApp::on_screen(app));
  });
}

// The pixels of a rectangle of the screen, row by row, read over the given connection.
std::vector<unsigned long> screen_pixels_on(Display* d, int x, int y, int width, int height) {
  std::vector<unsigned long> out;
  if (XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap)) {
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) out.push_back(XGetPixel(image, i, j) & 0xFFFFFF);
    XDestroyImage(image);
  }
  return out;
}

// This palette's frame on the screen: a palette an earlier test of the program made may
// still wait off the screen under the same title.
std::optional<test_support::ShownWindow> palette_frame(const window_shell::AppHandle& app) {
  const auto xid = PaletteApp::xid(app);
  for (const auto& w : test_support::shown_windows_of(test_support::shared_x_server().display(), ::getpid()))
    if (xid && w.client == *xid) return w;
  return std::nullopt;
}

// Shows the palette with an older entry and hides it, runs `between`, copies a newer
// entry and shows it again: the first frame of that showing holds the newest entry.
void expect_first_frame_holds_the_newest_entry(PaletteApp& palette,
                                               const std::function<void(const window_shell::AppHandle&)>& between) {
  test_support::shared_x_server().start_compositor();
  palette.run([&](const window_shell::AppHandle& app) {
    await_history(app);
    copy("an older entry");
    ASSERT_TRUE(test_support::wait_until([&] { return PaletteApp::previews(app) == Previews{"an older entry"}; }));
    shell("xdotool mousemove 0 0");  // no row under the pointer, none hovered
    // A first showing puts the palette where the next one will be, with the older list.
    clipboard_palette::toggle(app);
    ASSERT_TRUE(test_support::wait_until([&] { return PaletteApp::palette_shows(app, 1); }));
    auto frame = palette_frame(app);
    ASSERT_TRUE(frame);
    // The first row of the list, below the search bar, short of the scroll indicator.
    const int x = frame->x + 16, y = frame->y + 64, width = 260, height = 40;
    clipboard_palette::hide(app);
    ASSERT_TRUE(test_support::wait_until([&] { return !PaletteApp::on_screen(app); }));
    if (between) between(app);

    // One connection for every read: the reads come a millisecond apart, and a connection
    // opened for each would keep the X server from the compositor's painting under load.
    std::unique_ptr<Display, decltype(&XCloseDisplay)> display(
        XOpenDisplay(test_support::shared_x_server().display().c_str()), XCloseDisplay);
    ASSERT_TRUE(display);
    auto screen_pixels = [d = display.get()](int left, int top, int w, int h) {
      return screen_pixels_on(d, left, top, w, h);
    };

    copy("the newest entry");
    ASSERT_TRUE(test_support::wait_until([&] { return PaletteApp::previews(app).front() == "the newest entry"; }));
    // Once the compositor no longer shows the hidden palette, the row's place is the colour
    // of the screen beside the palette.
    std::vector<unsigned long> before;
    ASSERT_TRUE(test_support::wait_until([&] {
      const auto beside = screen_pixels(frame->x - 8, y, 1, 1);
      before = screen_pixels(x, y, width, height);
      return !before.empty() && !beside.empty() &&
             std::ranges::all_of(before, [&](unsigned long p) { return p == beside[0]; });
    }));
    // The first frame: the first change there, read alike twice in a row (a read may meet
    // the compositor halfway through a paint; a stale list would stay for many reads).
    std::vector<unsigned long> first, last;
    std::thread showing([&] { clipboard_palette::toggle(app); });
    test_support::wait_until(
        [&] {
          auto now = screen_pixels(x, y, width, height);
          if (now != before && now == last) first = now;
          last = std::move(now);
          return !first.empty();
        },
        5s, 1ms);
    showing.join();
    const auto now = palette_frame(app);
    ASSERT_FALSE(first.empty()) << "the palette never showed; on the screen: " << PaletteApp::on_screen(app)
                                << ", its frame at " << (now ? fmt::format("{},{}", now->x, now->y) : "nowhere")
                                << ", at the first showing " << frame->x << "," << frame->y << "; frame "
                                << (now ? shell(fmt::format("xprop -id {} _NET_WM_WINDOW_OPACITY", now->frame)) : "")
                                << "; client "
                                << (now ? shell(fmt::format("xprop -id {} _NET_WM_WINDOW_OPACITY", now->client)) : "");
    ASSERT_TRUE(test_support::wait_until([&] { return PaletteApp::palette_shows(app, 2); }));
    EXPECT_NE(PaletteApp::evaluate(app, "document.querySelector('.tm-clip-row').textContent").find("the newest entry"),
              std::string::npos);
    const auto settled = screen_pixels(x, y, width, height);
    // Alike but for the text's smoothing, which the web view may draw a shade apart from
    // one frame to the next (bbbbbb and bababa): a stale row differs by far more.
    auto apart = [](unsigned long a, unsigned long b) {
      for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return true;
      return false;
    };
    std::size_t differing = 0;
    for (std::size_t i = 0; i < settled.size() && i < first.size(); ++i) differing += apart(settled[i], first[i]);
    EXPECT_EQ(differing, 0u) << "the first frame's row differs from the settled one in " << differing << " pixels";
  });
  test_support::shared_x_server().stop_compositor();
}

// The first frame of the palette a showing puts on the screen already holds the newest
// entry: the palette's list row that the newest entry takes, watched from before the
// showing until it first changes, equals that row once the page has settled.
TEST(PaletteX11, TheFirstFrameOfAShowingHoldsTheNewestEntry) {
  PaletteApp palette;
  expect_first_frame_holds_the_newest_entry(palette, nullptr);
}

// As the program keeps it: once another page has come and gone, the hidden palette's page
// loads again in a fresh web process, and its next showing is as current as any.
TEST(PaletteX11, AfterItsPageMovedToAFreshWebProcessTheFirstFrameHoldsTheNewestEntry) {
  GtkBackend::Options options;
  options.rebuilds_page = [](std::string_view label) { return label == "library"; };
  options.renews_page = [](std::string_view label) { return label == clipboard_palette::label; };
  options.page_release_delay = 50ms;
  options.process_renewal_delay = 50ms;
  PaletteApp palette(std::move(options));
  expect_first_frame_holds_the_newest_entry(palette, [](const window_shell::AppHandle& app) {
    ASSERT_EQ(PaletteApp::evaluate(app, "window.__earlierPage = true"), "true");
    ASSERT_TRUE(app.create_window({.label = "library", .url = "index.html", .title = "Library"}));
    ASSERT_TRUE(test_support::wait_until(
        [&] { return test_support::shown_window(test_support::shared_x_server().display(), "Library").has_value(); }));
    ASSERT_TRUE(app.set_visible("library", false));
    // Ready as a user finds it some time later: the new page lists the entry.
    ASSERT_TRUE(test_support::wait_until([&] {
      return PaletteApp::evaluate(app, "typeof window.__earlierPage") == "undefined" &&
             PaletteApp::evaluate(app, "document.querySelectorAll('.tm-clip-row').length") == "1";
    })) << "the palette's page did not load again";
  });
}

TEST(PaletteX11, ACopyAnotherProcessMakesWhileThePaletteHasTheKeyboardIsNotOurs) {
  PaletteApp palette;
  palette.run([&](const window_shell::AppHandle& app) {
    await_history(app);
    clipboard_palette::toggle(app);
    ASSERT_TRUE(test_support::wait_until([&] { return PaletteApp::palette_shows(app, 0); }));
    // xclip forks away from the process that connected: the owner is named only while that
    // process still lives (a busy machine may ask in time), and never after the window in
    // front, which is ours.
    copy("made elsewhere");
    ASSERT_TRUE(test_support::wait_until([&] { return PaletteApp::previews(app) == Previews{"made elsewhere"}; }));
    auto page = clipboard_history_query(app, "", "all", 1);
    ASSERT_TRUE(page);
    const auto& entry = (*page)["entries"][0];
    for (const char* key : {"sourceAppName", "sourceBundleId"})
      EXPECT_TRUE(entry[key].is_null() || entry[key] == "xclip") << entry.dump();
  });
}

TEST(PaletteX11, WithAThirdWindowInFrontTheEntryIsCopiedAndNoKeyIsSent) {
  PaletteApp palette;
  TextField third("Third");
  ASSERT_TRUE(third.ready());
  // The application the palette was opened over, which has no window any more.
  test_support::Child gone({"sleep", "120"}, "");
  palette.run([&](const window_shell::AppHandle& app) {
    await_history(app);
    copy("gamma");
    ASSERT_TRUE(test_support::wait_until([&] { return PaletteApp::previews(app) == Previews{"gamma"}; }));
    PaletteApp::set_paste_target(app, {"org.example.Gone", gone.pid(), "Gone"});

    auto answer = clipboard_history_paste(app, first_id(app), false);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(),
              R"({"outcome":"copied","message":"Copied to the clipboard. The app you copied from is no longer in )"
              R"(front; press Ctrl+V where you want it."})");
    EXPECT_EQ(shell("xclip -selection clipboard -o"), "gamma");  // left on the clipboard
    // A key would have been pressed before the answer; it reaches the field within this.
    EXPECT_TRUE(test_support::holds_for([&] { return third.changes() == 0; }, 500ms));
  });
}

// Every file under `folder` (none when it does not exist) that holds `bytes`.
std::vector<std::string> files_holding(const fs::path& folder, const std::string& bytes) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.find(bytes) != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}

TEST(PaletteX11, APasswordIsMaskedNeedsRevealAndLeavesNoBytesAfterItsLifetime) {
  PaletteApp palette;
  const std::string secret = "correct-horse-battery-staple-4711";
  palette.run([&](const window_shell::AppHandle& app) {
    await_history(app);
    {
      test_support::ClipboardOwner owner(test_support::shared_x_server().display(),
                                         {{"UTF8_STRING", secret}, {"x-kde-passwordManagerHint", "secret"}});
      ASSERT_TRUE(test_support::wait_until([&] { return PaletteApp::previews(app).size() == 1; }));
    }
    auto page = clipboard_history_query(app, "", "all", 10);
    ASSERT_TRUE(page);
    const auto& entry = (*page)["entries"][0];
    EXPECT_TRUE(entry["isSecret"].get<bool>());
    EXPECT_EQ(entry["preview"].get<std::string>().find("horse"), std::string::npos);
    EXPECT_FALSE(files_holding(palette.store_folder(), secret).empty());  // kept for its lifetime

    auto answer = clipboard_history_paste(app, entry["id"].get<std::string>(), false);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(), R"({"outcome":"needsReveal","message":"Reveal this entry before pasting it."})");
    EXPECT_TRUE(!fs::exists(palette.staging_folder()) || fs::is_empty(palette.staging_folder()));

    // Five minutes later the monitor's maintenance reaps it.
    auto reaped = palette.history->with_store(
        [](clipboard::Store& store) { return store.reap(records::now_ms() + 5 * 60'000 + 1'000).value_or(0); });
    EXPECT_EQ(reaped.value_or(0), 1u);
    EXPECT_EQ(PaletteApp::previews(app), Previews{});
    EXPECT_EQ(files_holding(palette.store_folder(), secret), std::vector<std::string>{});
    EXPECT_EQ(files_holding(palette.staging_folder(), secret), std::vector<std::string>{});
  });
}

// Dock windows whose struts leave a work area of `area` (x, y, width, height) on the
// server's 1512 × 944 screen; openbox publishes it in _NET_WORKAREA.
class Struts {
 public:
  explicit Struts(int x, int y, int width, int height)
      : d_(XOpenDisplay(test_support::shared_x_server().display().c_str())) {
    const int screen_w = 1512, screen_h = 944;
    // left, right, top, bottom with their start and end: _NET_WM_STRUT_PARTIAL.
    dock({x, 0, 0, 0, 0, screen_h - 1, 0, 0, 0, 0, 0, 0});
    dock({0, screen_w - x - width, 0, 0, 0, 0, 0, screen_h - 1, 0, 0, 0, 0});
    dock({0, 0, y, 0, 0, 0, 0, 0, 0, screen_w - 1, 0, 0});
    dock({0, 0, 0, screen_h - y - height, 0, 0, 0, 0, 0, 0, 0, screen_w - 1});
    XSync(d_, False);
  }
  ~Struts() { XCloseDisplay(d_); }

 private:
  void dock(std::vector<long> strut) {
    Window w = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    Atom type = XInternAtom(d_, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d_, w, XInternAtom(d_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    XChangeProperty(d_, w, XInternAtom(d_, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut.data()), int(strut.size()));
    XMapWindow(d_, w);
  }
  Display* d_;
};

TEST(PaletteX11, OnASmallWorkAreaThePaletteFitsAndIsCentred) {
  PaletteApp palette;
  Struts struts(100, 60, 700, 500);
  ASSERT_TRUE(test_support::wait_until([] {
    return shell("xprop -root _NET_WORKAREA").find("100, 60, 700, 500") != std::string::npos;
  })) << shell("xprop -root _NET_WORKAREA");
  palette.run([&](const window_shell::AppHandle& app) {
    await_history(app);
    clipboard_palette::toggle(app);
    ASSERT_TRUE(test_support::wait_until([&] { return PaletteApp::palette_shows(app, 0); }));
    // 790 × 640 asked; the work area less 48 each way, centred in it.
    auto geometry = shell("xdotool getactivewindow getwindowgeometry --shell");
    EXPECT_NE(geometry.find("WIDTH=652\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=452\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("X=124\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Y=84\n"), std::string::npos) << geometry;
    // No compositing manager runs: the window is cut to the page's rounded frame, so its
    // corners show what lies below rather than a dark square.
    const Window palette_window = std::stoul(shell("xdotool getactivewindow"));
    auto holds = [&](int x, int y) {
      Display* d = XOpenDisplay(test_support::shared_x_server().display().c_str());
      int count = 0, ordering = 0;
      XRectangle* rects = XShapeGetRectangles(d, palette_window, ShapeBounding, &count, &ordering);
      bool inside = false;
      for (int i = 0; i < count; ++i)
        inside = inside || (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y &&
                            y < rects[i].y + rects[i].height);
      if (rects) XFree(rects);
      XCloseDisplay(d);
      return inside;
    };
    EXPECT_FALSE(holds(0, 0));
    EXPECT_FALSE(holds(651, 451));
    EXPECT_TRUE(holds(326, 0));
    EXPECT_TRUE(holds(326, 226));
    auto& state = app.state<clipboard_palette::PaletteState>();
    std::lock_guard lock(state.mutex);
    EXPECT_EQ(state.presented, (clipboard_palette::Size{652, 452}));
  });
}

}  // namespace
}  // namespace quorbit::desktop::testing
