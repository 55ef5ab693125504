// The library window as a user meets it beside openbox, a compositor and a tint2 panel: a
// few captures made without a card show up in the library; a dragged tile's picture
// follows the pointer, centred under it; dropped on a folder made with New folder the
// item is filed there, and dropped on another program's window that program receives a
// copy of its file; the library's menu opens the activity log, and brings it up again
// once it lies below the library; a picture a file manager drags in is imported.
#include "desktop/app/tests/x11/journey.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/accessibles.h"
#include "tests/support/gtk_thread.h"
#include "tests/support/tint2_panel.h"
// Xlib after the headers its macros break.
#include <X11/Xlib.h>

namespace quorbit::desktop::app {
namespace {

using namespace testing;

constexpr unsigned long blue = 0x3366AA;

// Blue as the picture shows it, also through a drag image's translucency.
bool bluish(unsigned long p) {
  const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
  return b > r + 40 && b > g + 20;
}

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The windows shown that no window manager frames: a drag's picture among them.
std::vector<Rect> unframed_windows(const std::string& display) {
  std::vector<Rect> found;
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return found;
  auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.override_redirect)
        found.push_back(Rect{a.x, a.y, a.width, a.height});
    }
    if (children) XFree(children);
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return found;
}

// The picture a dragged tile carries: an unframed window of at most 160 × 160, the
// capture's picture made smaller.
std::optional<Rect> drag_icon(const std::string& display) {
  std::optional<Rect> found;
  for (const auto& w : unframed_windows(display))
    if (w.width >= 60 && w.width <= 160 && w.height >= 40 && w.height <= 160) found = w;
  return found;
}

// What another program's drop target received: the "text/uri-list" of a drop.
class Received {
 public:
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  std::vector<std::filesystem::path> files() const {
    std::vector<std::filesystem::path> out;
    gchar** uris = g_uri_list_extract_uris(text().c_str());
    for (gchar** uri = uris; uri && *uri; ++uri)
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        out.emplace_back(path);
        g_free(path);
      }
    g_strfreev(uris);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// A window of another program, titled `title`, at (x, y) on the screen; on the GTK
// thread, shown by its caller.
GtkWidget* other_window(const char* title, int x, int y) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), 260, 260);
  gtk_window_move(GTK_WINDOW(window), x, y);
  return window;
}

// A window of another program that takes dropped files, at (x, y) on the screen; on the
// GTK thread.
GtkWidget* drop_target(Received& received, int x, int y) {
  GtkWidget* window = other_window("drop target", x, y);
  static const GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint,
                                  gpointer self) {
                     const auto* bytes = gtk_selection_data_get_data(selection);
                     const auto length = std::size_t(std::max(gtk_selection_data_get_length(selection), 0));
                     static_cast<Received*>(self)->set(std::string(reinterpret_cast<const char*>(bytes), length));
                   }),
                   &received);
  gtk_widget_show_all(window);
  return window;
}

// The unframed windows on the screen, for a failure's message: a drag's picture of
// another size than a tile's shows there.
std::string unframed_list(const std::string& display) {
  std::string out;
  for (const auto& w : unframed_windows(display))
    out += " " + std::to_string(w.width) + "x" + std::to_string(w.height) + "+" + std::to_string(w.x) + "+" +
           std::to_string(w.y);
  return out.empty() ? " none" : out;
}

// A window of another program, a file manager say, that drags the file whose
// "text/uri-list" line is `uri` when the pointer pulls on it; on the GTK thread.
GtkWidget* file_source(const std::string& uri, int x, int y) {
  GtkWidget* window = other_window("file source", x, y);
  static const GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(window, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect_data(
      window, "drag-data-get",
      G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer line) {
        const auto* text = static_cast<const std::string*>(line);
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                               reinterpret_cast<const guchar*>(text->data()), gint(text->size()));
      }),
      new std::string(uri), [](gpointer line, GClosure*) { delete static_cast<std::string*>(line); }, GConnectFlags(0));
  gtk_widget_show_all(window);
  return window;
}

TEST(LibraryWindowJourney, TilesDragToAFolderAndToAnotherProgramTheMenuOpensTheLogAndDroppedFilesAreImported) {
  test_support::XServer x({.window_manager = true, .compositor = true, .width = 1920, .height = 1080});
  test_support::Tint2Panel panel(x);
  test_support::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  // No card: the capture is shown in the library, which opens for it.
  test_support::ProgramHome home("quorbit-library-window-journey",
                                 R"({"onboardingVersion": 1, "ShowQuickPreviewAfterCapture": false, )"
                                 R"("CaptureFullScreenHotKey": )" +
                                     test_support::stored_binding(R"({"keyCode":3,"modifiers":6144,"keyLabel":"F"})") +
                                     "}");
  // A blue picture over most of the screen, so that the captures' tiles are blue.
  const auto picture = home.path() / "blue.png";
  ASSERT_EQ(std::system(("convert -size 1900x1000 xc:'#3366AA' " + picture.string()).c_str()), 0);
  test_support::Child viewer({"/usr/bin/display", "-geometry", "+0+0", picture.string()}, x.name(), false);
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::screen_pixel(x.display(), 900, 500) == blue; }, 20s));
  test_support::Program program(home.options(x.display(), {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()}));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(home.launched()) << home.log();

  // Three captures: the tiles of one row, the last one well inside the grid. The item is
  // stored before its capture has ended, and a key pressed meanwhile is refused with "A
  // capture is already in progress." in an alert: the user presses it again, and closes
  // the alert before going on (it stands over the middle of the screen, where the drags
  // below let go).
  auto refusals = [&] { return testing::times_in(home.log(), testing::busy_sentence); };
  for (std::size_t n = 1; n <= 3; ++n) {
    auto stored = [&] { return home.library_files("metadata/items", ".json") == n; };
    for (int press = 0; press < 6 && !stored(); ++press) {
      ASSERT_EQ(on_display(x, "xdotool key ctrl+alt+f"), 0);
      test_support::wait_until(stored, 10s);
    }
    ASSERT_TRUE(stored()) << home.log();
  }
  for (std::size_t closed = 0; closed < refusals(); ++closed) {
    std::optional<test_support::ShownWindow> alert;
    ASSERT_TRUE(test_support::wait_until([&] {
      return (alert = test_support::shown_window(x.display(), "Quorbit capture")).has_value();
    })) << "a refusal showed no alert";
    test_support::close_window(x.display(), alert->client);
    ASSERT_TRUE(test_support::wait_until([&] {
      return test_support::shown_windows(x.display(), [&](Display*, Window w) { return w == alert->client; }).empty();
    })) << "the alert did not close";
  }
  std::optional<test_support::ShownWindow> library;
  ASSERT_TRUE(library = test_support::settled_window(x.display(), "Quorbit Library")) << home.log();
  const auto client = test_support::client_area(x.display(), *library);
  // The grid's tiles in their order, and whether the viewer beside it shows, as a screen
  // reader reads them; no tiles while the library cannot be read.
  const test_support::AccessibilityBus reader{bus.address(), x.display()};
  struct Shown {
    std::vector<test_support::Accessible> tiles;
    bool viewer = false;
  };
  auto shown = [&] {
    Shown now;
    std::optional<test_support::Accessible> grid;
    for (const auto& a : reader.read(program.pid(), "landmark 'list box' 'list item'")) {
      if (a.role == "list box" && a.name == "Captures")
        grid = a;
      else if (a.role == "landmark" && a.name == "Item details")
        now.viewer = true;
      else if (a.role == "list item" && grid && a.x >= grid->x && a.y >= grid->y &&
               a.x + a.width <= grid->x + grid->width && a.y + a.height <= grid->y + grid->height)
        now.tiles.push_back(a);
    }
    return now;
  };
  // The library opens each capture in the viewer beside the grid, selected, once it has
  // searched for it: on a busy machine a while after the window shows, and a key pressed
  // before that closes nothing. The newest (the first tile) is open when it is the one
  // selected, with all three tiles shown; Escape then closes the viewer.
  Shown before;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        before = shown();
        return before.viewer && before.tiles.size() == 3 &&
               std::ranges::count_if(before.tiles, [](const auto& t) { return t.selected; }) == 1 &&
               before.tiles.front().selected;
      },
      30s, 250ms))
      << "the newest capture is not open in the viewer: " << before.tiles.size() << " tiles, the viewer "
      << (before.viewer ? "shown" : "not shown") << ", selected:" <<
      [&] {
        std::string which;
        for (std::size_t i = 0; i < before.tiles.size(); ++i)
          if (before.tiles[i].selected) which += " tile " + std::to_string(i + 1);
        return which.empty() ? std::string(" none") : which;
      }()
      << "\n"
      << home.log();
  const auto with_viewer = test_support::window_picture(x.display(), client);
  ASSERT_EQ(on_display(x, "xdotool key Escape"), 0);
  Shown after;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        after = shown();
        return !after.viewer && after.tiles.size() == 3;
      },
      20s, 250ms))
      << "Escape left the viewer open";
  ASSERT_TRUE(shows_change(x, client, with_viewer)) << "the library did not settle without the viewer";
  // The last tile's picture: the start of the first run of blue in the last tile.
  const auto& last_tile = after.tiles.back();
  const auto tile = area(int(last_tile.x), int(last_tile.y), unsigned(last_tile.width), unsigned(last_tile.height));
  std::optional<std::pair<int, int>> thumb;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const auto drawn = test_support::window_picture(x.display(), tile);
        if (drawn.size() != std::size_t(tile.width) * tile.height) return false;
        for (unsigned row = 0; row < tile.height && !thumb; ++row)
          for (unsigned col = 0; col < tile.width && !thumb; ++col)
            if (bluish(drawn[row * tile.width + col])) thumb = {tile.x + int(col), tile.y + int(row)};
        return thumb.has_value();
      },
      30s))
      << "the last tile shows no picture";

  // Grab the tile a little inside its picture and drag it. The drag starts once the
  // pointer has moved a few pixels: the hand moves on until its picture shows, then on to
  // (to_x, to_y), where the picture is centred under the pointer, and lets go there.
  auto move = [&](int to_x, int to_y) {
    return on_display(x, "xdotool mousemove " + std::to_string(to_x) + " " + std::to_string(to_y)) == 0;
  };
  // Whether the library's accent (the outline of a place that takes a drop) shows in
  // this part of the screen.
  auto accented = [&](int left, int top, unsigned width, unsigned height) {
    for (auto p : test_support::window_picture(x.display(), area(left, top, width, height)))
      if (((p >> 8) & 0xFF) > 200 && ((p >> 16) & 0xFF) > 150 && (p & 0xFF) < 120) return true;
    return false;
  };
  // The hand lets go once the window shows it takes the drop there (`taken`), settling on
  // the spot a pixel to and fro meanwhile, as a hand does: a drop let go before the window
  // has answered the pointer's last move goes by that move's answer.
  auto settle = [&](int to_x, int to_y, const std::function<bool()>& taken) {
    int k = 0;
    return test_support::wait_until([&] { return move(to_x + (++k % 2), to_y) && taken(); }, 10s);
  };
  auto drag = [&](int from_x, int from_y, int to_x, int to_y, const std::function<bool()>& taken = {}) {
    ASSERT_EQ(
        on_display(x, "xdotool mousemove " + std::to_string(from_x) + " " + std::to_string(from_y) + " mousedown 1"),
        0);
    std::optional<Rect> icon;
    for (int step = 1; step <= 30 && !icon; ++step) {
      ASSERT_TRUE(move(from_x + step, from_y + 2 * step));
      test_support::wait_until([&] { return (icon = drag_icon(x.display())).has_value(); }, 300ms);
    }
    // On a busy machine the drag may start from one of the last moves, and its picture
    // shows a while later.
    if (!icon) test_support::wait_until([&] { return (icon = drag_icon(x.display())).has_value(); }, 10s);
    ASSERT_TRUE(icon) << "no drag began: the unframed windows shown are" << unframed_list(x.display()) << "\n"
                      << home.log();
    const int sx = from_x + 30, sy = from_y + 60;
    for (int step = 1; step <= 8; ++step) ASSERT_TRUE(move(sx + (to_x - sx) * step / 8, sy + (to_y - sy) * step / 8));
    EXPECT_TRUE(test_support::wait_until(
        [&] {
          icon = drag_icon(x.display());
          return icon && std::abs(icon->x + icon->width / 2 - to_x) <= 2 &&
                 std::abs(icon->y + icon->height / 2 - to_y) <= 2 &&
                 bluish(test_support::screen_pixel(x.display(), to_x, to_y).value_or(0));
        },
        10s))
        << "the dragged tile's picture is not centred under the pointer: it is at " << (icon ? icon->x : 0) << ", "
        << (icon ? icon->y : 0) << " (" << (icon ? icon->width : 0) << " × " << (icon ? icon->height : 0)
        << "), the pointer at " << to_x << ", " << to_y;
    if (taken) {
      ASSERT_TRUE(settle(to_x, to_y, taken)) << "the window does not show that it takes the drop there";
    }
    ASSERT_EQ(on_display(x, "xdotool mouseup 1"), 0);
    EXPECT_TRUE(test_support::wait_until([&] { return !drag_icon(x.display()); }, 10s)) << "the drag did not end";
  };
  const int px = thumb->first + 40, py = thumb->second + 30;
  // Down into the empty grid, which takes no drop.
  const int qx = px + 60, qy = py + 260;
  ASSERT_FALSE(bluish(test_support::screen_pixel(x.display(), qx, qy).value_or(0))) << "the grid is not empty there";
  drag(px, py, qx, qy);

  // Onto a folder of the sidebar, made with New folder: the item is filed there.
  auto button = [&](std::string_view name) {
    std::optional<test_support::Accessible> found;
    for (const auto& a : reader.read(program.pid(), "'push button'"))
      if (a.name.starts_with(name)) found = a;
    return found;
  };
  std::optional<test_support::Accessible> new_folder, folder;
  ASSERT_TRUE(test_support::wait_until([&] { return (new_folder = button("New folder")).has_value(); }));
  ASSERT_EQ(on_display(x, "xdotool mousemove " + std::to_string(new_folder->x + new_folder->width / 2) + " " +
                              std::to_string(new_folder->y + new_folder->height / 2) + " click 1"),
            0);
  ASSERT_TRUE(test_support::wait_until([&] { return !reader.read(program.pid(), "'entry'").empty(); }))
      << "New folder asked for no name";
  ASSERT_EQ(on_display(x, "xdotool type --delay 40 Receipts"), 0);
  ASSERT_EQ(on_display(x, "xdotool key Return"), 0);
  ASSERT_TRUE(test_support::wait_until([&] { return (folder = button("Receipts")).has_value(); }, 20s))
      << "no folder Receipts in the sidebar\n"
      << home.log();
  drag(px, py, int(folder->x + folder->width / 2), int(folder->y + folder->height / 2),
       [&] { return accented(int(folder->x) - 3, int(folder->y), 8, unsigned(folder->height)); });
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        return filed(home) == std::map<std::string, std::size_t>{{"Receipts", 1}};
      },
      20s))
      << "the tile dropped on Receipts was not filed there\n"
      << home.log();

  // Out of the window, into another program's drop target: it takes a copy of the file.
  const int right = client.x + int(client.width);
  ASSERT_LT(right + 300, 1920) << "no room beside the library for a drop target";
  Received received;
  // The other program's windows, on a GTK thread of this test's own.
  setenv("DISPLAY", x.display().c_str(), 1);
  test_support::GtkThread gtk;
  {
    GtkWidget* target = nullptr;
    gtk.run([&] { target = drop_target(received, right + 20, client.y + 100); });
    std::optional<test_support::ShownWindow> shown_target;
    ASSERT_TRUE(shown_target = test_support::settled_window(x.display(), "drop target"))
        << "the drop target did not show";
    const auto place = test_support::client_area(x.display(), *shown_target);
    drag(px, py, place.x + int(place.width) / 2, place.y + int(place.height) / 2);
    EXPECT_TRUE(test_support::wait_until([&] { return !received.text().empty(); }, 20s))
        << "the drop target received nothing\n"
        << home.log();
    gtk.run([&] { gtk_widget_destroy(target); });
  }
  const auto files = received.files();
  ASSERT_EQ(files.size(), 1u) << received.text();
  EXPECT_EQ(files[0].extension(), ".png");
  EXPECT_TRUE(files[0].parent_path().filename().string().starts_with("quorbit-drag-")) << files[0];
  EXPECT_FALSE(files[0].string().starts_with(home.library().string())) << "the library's own file left it";
  EXPECT_EQ(test_support::read_file(files[0]).substr(0, 8), "\x89PNG\r\n\x1a\n");
  // Its own files, dropped back on the grid and the folder, were never imported.
  EXPECT_EQ(home.library_files("metadata/items", ".json"), 3u);

  // The library's menu (the last control of its toolbar, at the right) and its last
  // entry, Activity Log.
  const auto toolbar = area(client.x, client.y + 8, client.width, 40);
  std::optional<std::pair<int, int>> menu;
  const auto band = test_support::window_picture(x.display(), toolbar);
  for (int col = int(toolbar.width) - 1; col >= 0 && !menu; --col)
    for (unsigned row = 0; row < toolbar.height && !menu; ++row) {
      const auto p = band[row * toolbar.width + unsigned(col)];
      if (((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) > 150 && (p & 0xFF) > 150)
        menu = {toolbar.x + col, toolbar.y + int(row)};
    }
  ASSERT_TRUE(menu) << "no library menu in the toolbar";
  auto choose_activity_log = [&] {
    const auto below = area(menu->first - 260, menu->second + 10, 280, 260);
    const auto closed = test_support::window_picture(x.display(), below);
    ASSERT_EQ(on_display(x, "xdotool mousemove " + std::to_string(menu->first - 2) + " " +
                                std::to_string(menu->second) + " click 1"),
              0);
    ASSERT_TRUE(shows_change(x, below, closed)) << "the library menu did not open";
    // The menu's last line of words is its last entry's. The first change seen may be the
    // menu's box before its words are drawn: it is read until they show.
    std::optional<std::pair<int, int>> last;
    (void)test_support::wait_until([&] {
      const auto open = test_support::window_picture(x.display(), below);
      for (int row = int(below.height) - 1; row >= 0 && !last; --row) {
        int count = 0, sum = 0;
        for (unsigned col = 0; col < below.width; ++col) {
          const auto p = open[unsigned(row) * below.width + col];
          if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200) ++count, sum += int(col);
        }
        if (count >= 3) last = {below.x + sum / count, below.y + row - 4};
      }
      return last.has_value();
    });
    ASSERT_TRUE(last) << "the open menu shows no entries";
    ASSERT_EQ(on_display(x, "xdotool mousemove " + std::to_string(last->first) + " " + std::to_string(last->second) +
                                " click 1"),
              0);
  };
  choose_activity_log();
  std::optional<test_support::ShownWindow> activity;
  ASSERT_TRUE(activity = test_support::settled_window(x.display(), "Quorbit Activity")) << home.log();
  // Worked in, the library goes over the log; the menu's Activity Log then brings the log
  // up again where a toggle would hide it out of sight.
  ASSERT_EQ(on_display(x, "xdotool mousemove " + std::to_string(client.x + 300) + " " +
                              std::to_string(client.y + int(client.height) - 60) + " click 1"),
            0);
  // Which of the two the window manager stacks higher (the panel stays above both).
  auto over = [&](Window upper, Window lower) {
    const auto stack = test_support::window_manager_order(x.display()).stacking;
    const auto u = std::ranges::find(stack, upper), l = std::ranges::find(stack, lower);
    return u != stack.end() && l != stack.end() && u > l;
  };
  ASSERT_TRUE(test_support::wait_until([&] { return over(client.client, activity->client); }))
      << "the library is not over the log once clicked";
  choose_activity_log();
  EXPECT_TRUE(test_support::wait_until([&] { return over(activity->client, client.client); }))
      << "the second choice of Activity Log did not bring the log up\n"
      << home.log();
  // A file manager's picture dragged in onto the items area is imported there. The file
  // manager stands beside the library, below the log.
  GtkWidget* source = nullptr;
  const std::string uri = "file://" + picture.string() + "\r\n";
  gtk.run([&] { source = file_source(uri, right + 20, client.y + int(client.height) - 300); });
  std::optional<test_support::ShownWindow> shown_source;
  ASSERT_TRUE(shown_source = test_support::settled_window(x.display(), "file source"))
      << "the file source did not show";
  const auto from = test_support::client_area(x.display(), *shown_source);
  const int fx = from.x + int(from.width) / 2, fy = from.y + int(from.height) / 2;
  ASSERT_EQ(on_display(x, "xdotool mousemove " + std::to_string(fx) + " " + std::to_string(fy) + " mousedown 1"), 0);
  for (int step = 1; step <= 10; ++step) ASSERT_TRUE(move(fx + (qx - fx) * step / 10, fy + (qy - fy) * step / 10));
  // The items area shows "Import into All Items" inside a dashed outline, for as long as
  // the picture is over it: the hand goes back to the file manager and comes again.
  auto outlined = [&] { return accented(qx - 100, client.y + int(client.height) - 30, 200, 25); };
  ASSERT_TRUE(settle(qx, qy, outlined)) << "the library does not show that it takes the picture";
  for (int step = 1; step <= 10; ++step) ASSERT_TRUE(move(qx + (fx - qx) * step / 10, qy + (fy - qy) * step / 10));
  EXPECT_TRUE(test_support::wait_until([&] { return !outlined(); })) << "the outline stayed once the picture left";
  for (int step = 1; step <= 10; ++step) ASSERT_TRUE(move(fx + (qx - fx) * step / 10, fy + (qy - fy) * step / 10));
  ASSERT_TRUE(settle(qx, qy, outlined)) << "the library does not show that it takes the picture again";
  ASSERT_EQ(on_display(x, "xdotool mouseup 1"), 0);
  EXPECT_TRUE(test_support::wait_until([&] { return home.library_files("metadata/items", ".json") == 4u; }, 30s))
      << "the picture dropped in was not imported\n"
      << home.log();
  gtk.run([&] { gtk_widget_destroy(source); });
  EXPECT_EQ(filed(home), (std::map<std::string, std::size_t>{{"Receipts", 1}}));
  EXPECT_TRUE(test_support::Program::exited_cleanly(program.stop())) << home.log();
}

}  // namespace
}  // namespace quorbit::desktop::app
