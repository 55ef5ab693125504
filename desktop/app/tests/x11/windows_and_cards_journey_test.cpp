// The program's cards, tray menu and windows beside one another, as a user meets them
// on a 1920 × 1080 screen with openbox, xcompmgr and a tint2 panel whose tray holds our
// icon (no StatusNotifierItem host on the session bus): the tray menu opened after a
// capture on a fresh launch shows every item, and the launch printed no GTK critical; a new capture's card covers no
// window of ours beside it, and goes below a window of ours the user moved under it and works in; the activity log
// opened from the tray goes below the library once the user works there.
//
// What the menu shows is read over the accessibility bus (tests/support/accessibles.h), the cards
// from the card column's input shape, the windows from the X server.
#include "desktop/app/tests/x11/journey.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <fmt/format.h>

#include "desktop/records/placement.h"
#include "tests/support/accessibles.h"
#include "tests/support/tint2_panel.h"

namespace quorbit::desktop::app {
namespace {

using namespace testing;
using test_support::ShownWindow;
using test_support::wait_until;

// The helpers below share a batch with other journeys' when the tests compile in batches.
namespace beside {

constexpr unsigned screen_width = 1920, screen_height = 1080, panel_height = 32;

struct Box {
  long x = 0, y = 0, width = 0, height = 0;
  long right() const { return x + width; }
  long bottom() const { return y + height; }
  bool meets(const Box& o) const { return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom(); }
  // Less a margin on every side: the edge of a window, where no control lies.
  Box inset(long m) const { return {x + m, y + m, width - 2 * m, height - 2 * m}; }
};

std::string describe(const Box& b) { return fmt::format("{}x{}+{}+{}", b.width, b.height, b.x, b.y); }

Box box_of(const ShownWindow& w) { return {w.x, w.y, long(w.width), long(w.height)}; }

// Our program on its screen, with the panel, the session bus it reads the accessibility
// bus from, and the shortcuts the user presses.
struct Desk {
  explicit Desk(const std::string& name)
      : x({.window_manager = true, .compositor = true, .width = screen_width, .height = screen_height}),
        panel(x, {.height = panel_height}),
        home(name, R"({"onboardingVersion": 1, "CaptureFullScreenHotKey": )" +
                       test_support::stored_binding(R"({"keyCode":3,"modifiers":6144,"keyLabel":"F"})") +
                       R"(, "OpenLibraryHotKey": )" +
                       test_support::stored_binding(R"({"keyCode":37,"modifiers":6144,"keyLabel":"L"})") + "}") {}

  bool start() {
    if (!bus.ok()) return false;
    program.emplace(home.options(x.display(), {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()}));
    return program->started() && home.launched();
  }

  // Each object of these roles the program shows, read as a screen reader reads it.
  std::vector<test_support::Accessible> accessibles(const std::string& roles) const {
    return test_support::AccessibilityBus{bus.address(), x.display()}.read(program->pid(), roles);
  }
  bool press(const std::string& name) const {
    return test_support::AccessibilityBus{bus.address(), x.display()}.press(program->pid(), name);
  }

  // Opens the tray menu with a click on our icon in the panel; false when no menu shows.
  bool open_menu() {
    Window icon = 0;
    if (!test_support::wait_until([&] { return (icon = tray_icon()) != 0; }, 30s)) return false;
    Display* d = XOpenDisplay(x.display().c_str());
    int ix = 0, iy = 0;
    Window child = 0;
    XTranslateCoordinates(d, icon, DefaultRootWindow(d), 12, 12, &ix, &iy, &child);
    XCloseDisplay(d);
    if (on_display(x, fmt::format("xdotool mousemove {} {} click 1", ix, iy)) != 0) return false;
    return test_support::wait_until([&] { return popup_menu().has_value(); }, 20s);
  }

  // The popup menu window on screen, as the X server has it.
  std::optional<Box> popup_menu() const {
    std::optional<Box> found;
    each_root_child([&](Display* d, Window w, const XWindowAttributes& a) {
      if (a.override_redirect && a.map_state == IsViewable && has_type(d, w, "_NET_WM_WINDOW_TYPE_POPUP_MENU"))
        found = Box{a.x, a.y, a.width, a.height};
    });
    return found;
  }

  // The cards the column shows now: its input shape, on the screen.
  std::vector<Box> cards() const {
    std::vector<Box> out;
    each_root_child([&](Display* d, Window w, const XWindowAttributes& a) {
      if (a.map_state != IsViewable || test_support::shown_detail::title_of(d, w) != "Quorbit screenshots") return;
      int count = 0, ordering = 0;
      XRectangle* r = XShapeGetRectangles(d, w, ShapeInput, &count, &ordering);
      for (int i = 0; i < count; ++i) out.push_back({a.x + r[i].x, a.y + r[i].y, r[i].width, r[i].height});
      if (r) XFree(r);
    });
    return out;
  }
  // The cards once they have come to rest: the same in two looks a frame apart.
  std::vector<Box> cards_at_rest(std::size_t at_least) const {
    std::vector<Box> last, now;
    test_support::wait_until(
        [&] {
          now = cards();
          const bool rest = now.size() >= at_least && now.size() == last.size() &&
                            std::equal(now.begin(), now.end(), last.begin(), [](const Box& a, const Box& b) {
                              return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
                            });
          last = now;
          return rest;
        },
        20s, 100ms);
    return now;
  }

  // One of our framed windows by its title (the tray icon, inside the panel, is never it).
  std::optional<ShownWindow> window(const std::string& title) const {
    for (const auto& w : test_support::shown_windows_of(x.display(), program->pid()))
      if (w.title == title && w.frame != w.client) return w;
    return std::nullopt;
  }
  std::optional<ShownWindow> wait_window(const std::string& title) const {
    std::optional<ShownWindow> shown;
    test_support::wait_until([&] { return (shown = window(title)).has_value(); }, 30s);
    return shown;
  }
  // The library, opened with its shortcut.
  std::optional<ShownWindow> open_library() {
    if (on_display(x, "xdotool key ctrl+alt+l") != 0) return std::nullopt;
    return wait_window("Quorbit Library");
  }
  // Whether the root's child `lower` is stacked below the root's child `upper`.
  bool stacked_below(Window lower, Window upper) const {
    std::vector<Window> order;
    each_root_child([&](Display*, Window w, const XWindowAttributes&) { order.push_back(w); });
    auto a = std::find(order.begin(), order.end(), lower), b = std::find(order.begin(), order.end(), upper);
    return a != order.end() && b != order.end() && a < b;
  }
  Window column() const {
    Window found = 0;
    each_root_child([&](Display* d, Window w, const XWindowAttributes&) {
      if (test_support::shown_detail::title_of(d, w) == "Quorbit screenshots") found = w;
    });
    return found;
  }

  // Presses keys until the capture they start is in the library: a press that meets the
  // capture before it still finishing is refused, and the user presses again.
  bool capture(std::size_t items) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (on_display(x, "xdotool key ctrl+alt+f") != 0) return false;
      if (test_support::wait_until([&] { return home.library_files("metadata/items", ".json") >= items; }, 15s))
        return true;
    }
    return false;
  }

  test_support::XServer x;
  test_support::Tint2Panel panel;
  test_support::PrivateBus bus;
  test_support::ProgramHome home;
  std::optional<test_support::Program> program;

 private:
  Window tray_icon() const {
    auto icons = panel.tray_icons();
    return icons.empty() ? 0 : icons.front();
  }
  template <class Visit>
  void each_root_child(Visit visit) const {
    Display* d = XOpenDisplay(x.display().c_str());
    if (!d) return;
    auto previous = XSetErrorHandler(test_support::shown_detail::ignore_errors);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
      for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a)) visit(d, children[i], a);
      }
    if (children) XFree(children);
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
  }
  static bool has_type(Display* d, Window w, const char* type) {
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), 0, 8, False, XA_ATOM, &actual, &format,
                           &n, &after, &data) == Success &&
        data) {
      for (unsigned long i = 0; i < n; ++i) found |= reinterpret_cast<Atom*>(data)[i] == XInternAtom(d, type, False);
      XFree(data);
    }
    return found;
  }
};

// The work area the panel leaves, and the part of it clear of the card column.
Box clear_area() {
  const auto clear =
      records::placement::clear_of_cards({0, 0, double(screen_width), double(screen_height - panel_height)});
  return {long(clear.x), long(clear.y), long(clear.width), long(clear.height)};
}

}  // namespace beside

using beside::Desk;

// A capture before the menu was ever opened adds "Close All Cards" to the closed menu
// (0.7 s after the card shows; a menu open by then gets it when it closes). Opened, the
// menu's window holds every item it has from its top edge down, with no scroll arrow's
// band above the first item nor items behind one below; the opening after the card has
// "Close All Cards" among them.
TEST(WindowsAndCardsJourney, TheTrayMenuOpenedAfterACaptureOnAFreshLaunchShowsEveryItem) {
  Desk desk("quorbit-menu-journey");
  ASSERT_TRUE(desk.start()) << desk.home.log();
  ASSERT_TRUE(desk.capture(1)) << desk.home.log();
  ASSERT_FALSE(desk.cards_at_rest(1).empty()) << "the capture shows no card\n" << desk.home.log();
  std::vector<test_support::Accessible> items;
  auto has = [&](const std::string& name) {
    return std::ranges::any_of(items, [&](auto& i) { return i.name == name; });
  };
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    ASSERT_TRUE(desk.open_menu()) << desk.home.log();
    ASSERT_TRUE(test_support::wait_until(
        [&] {
          items = desk.accessibles("'menu item' separator");
          return has("Quit Quorbit");
        },
        30s, 250ms))
        << "the menu is not on the accessibility bus";
    const beside::Box menu = *desk.popup_menu();
    std::vector<beside::Box> boxes;
    for (const auto& item : items) boxes.push_back({item.x, item.y, item.width, item.height});
    for (std::size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(items[i].name.empty() ? items[i].role : items[i].name);
      EXPECT_GE(boxes[i].y, menu.y) << beside::describe(boxes[i]) << " in the menu " << beside::describe(menu);
      EXPECT_LE(boxes[i].bottom(), menu.bottom())
          << beside::describe(boxes[i]) << " in the menu " << beside::describe(menu);
    }
    EXPECT_LE(boxes.front().y - menu.y, 8) << "a band above the first item";
    EXPECT_LE(menu.bottom() - boxes.back().bottom(), 8) << "a band below the last item";
    if (opening == 2) {
      EXPECT_TRUE(has("Close All Cards"));
    }
    ASSERT_EQ(on_display(desk.x, "xdotool key Escape"), 0);
    ASSERT_TRUE(test_support::wait_until([&] { return !desk.popup_menu(); }));
    items.clear();
  }
  EXPECT_TRUE(test_support::Program::exited_cleanly(desk.program->stop())) << desk.home.log();
  // The icon in the tray made no GTK critical on the way (one was printed at every launch).
  EXPECT_EQ(desk.home.log().find("-CRITICAL **"), std::string::npos) << desk.home.log();
}

// The library and an editor opened from a card stand in the work area clear of the card
// column, and a new capture's card meets neither. Moved under the column and worked in,
// the library is not covered by the next card: the column goes below it.
TEST(WindowsAndCardsJourney, ANewCapturesCardCoversNoWindowOfOurs) {
  Desk desk("quorbit-cards-journey");
  ASSERT_TRUE(desk.start()) << desk.home.log();
  auto library = desk.open_library();
  ASSERT_TRUE(library) << desk.home.log();
  ASSERT_TRUE(desk.capture(1)) << desk.home.log();
  auto first = desk.cards_at_rest(1);
  ASSERT_EQ(first.size(), 1u) << desk.home.log();
  // A double click on the card opens its capture in an editor.
  const beside::Box card = first.front();
  ASSERT_EQ(on_display(desk.x,
                       fmt::format("xdotool mousemove {} {} click --repeat 2 --delay 80 1", card.x + 120, card.y + 60)),
            0);
  auto editor = desk.wait_window("Quorbit");
  ASSERT_TRUE(editor) << "no editor\n" << desk.home.log();
  ASSERT_TRUE(desk.capture(2)) << desk.home.log();
  auto cards = desk.cards_at_rest(1);
  ASSERT_FALSE(cards.empty()) << desk.home.log();
  library = desk.window("Quorbit Library");
  editor = desk.window("Quorbit");
  ASSERT_TRUE(library && editor);
  const beside::Box clear = beside::clear_area();
  for (const auto& w : {*library, *editor}) {
    SCOPED_TRACE(w.title);
    const beside::Box frame = beside::box_of(w);
    EXPECT_LE(frame.right(), clear.right() + 2)
        << beside::describe(frame) << " beyond the clear area " << beside::describe(clear);
    for (const auto& c : cards)
      EXPECT_FALSE(c.meets(frame.inset(8))) << beside::describe(c) << " over " << beside::describe(frame);
  }

  // The user moves the library under the column and clicks into it.
  const long right = long(beside::screen_width) - 100;
  ASSERT_EQ(on_display(desk.x, fmt::format("xdotool windowmove {} {} {}", library->client, right - long(library->width),
                                           library->y + 20)),
            0);
  ASSERT_TRUE(test_support::wait_until([&] {
    library = desk.window("Quorbit Library");
    return library && library->x + long(library->width) >= right - 2;
  }));
  // A click where the library shows: right of the editor, above the card.
  ASSERT_EQ(on_display(desk.x, fmt::format("xdotool mousemove {} {} click 1", library->x + long(library->width) - 30,
                                           library->y + long(library->height) / 2)),
            0);
  ASSERT_TRUE(desk.capture(3)) << desk.home.log();
  cards = desk.cards_at_rest(1);
  ASSERT_FALSE(cards.empty());
  ASSERT_TRUE(std::ranges::any_of(cards, [&](const beside::Box& c) { return c.meets(beside::box_of(*library)); }))
      << "the moved library meets no card; the test moved it wrong";
  EXPECT_TRUE(test_support::wait_until([&] { return desk.stacked_below(desk.column(), library->frame); }))
      << "the cards cover the library the user works in" << desk.home.log();
  EXPECT_TRUE(test_support::Program::exited_cleanly(desk.program->stop())) << desk.home.log();
}

// The activity log opens from the tray menu at the top right of the clear area, above the
// library; once the user works in the library, it is below the library.
TEST(WindowsAndCardsJourney, TheActivityLogOpensFromTheTrayAndGoesBelowTheLibraryWorkedIn) {
  Desk desk("quorbit-activity-journey");
  ASSERT_TRUE(desk.start()) << desk.home.log();
  auto library = desk.open_library();
  ASSERT_TRUE(library) << desk.home.log();
  ASSERT_TRUE(desk.open_menu()) << desk.home.log();
  ASSERT_TRUE(test_support::wait_until([&] { return desk.press("Activity Log"); }, 30s, 250ms));
  auto activity = desk.wait_window("Quorbit Activity");
  ASSERT_TRUE(activity) << desk.home.log();
  const beside::Box clear = beside::clear_area();
  EXPECT_LE(beside::box_of(*activity).right(), clear.right() + 2) << beside::describe(beside::box_of(*activity));
  ASSERT_TRUE(beside::box_of(*activity).meets(beside::box_of(*library))) << "the test needs them to overlap";
  EXPECT_TRUE(test_support::wait_until([&] { return desk.stacked_below(library->frame, activity->frame); }))
      << "the activity log opened below the library";

  ASSERT_EQ(on_display(desk.x, fmt::format("xdotool mousemove {} {} click 1", library->x + 300, library->y + 400)), 0);
  EXPECT_TRUE(test_support::wait_until([&] { return desk.stacked_below(activity->frame, library->frame); }))
      << "the activity log stays over the library the user works in";
  EXPECT_TRUE(test_support::Program::exited_cleanly(desk.program->stop())) << desk.home.log();
}

}  // namespace
}  // namespace quorbit::desktop::app
