// Dragging screenshots out of the library window on a private X server, as a user
// does: the button is held over the window's web view, the drag starts, and a small GTK
// drop target receives both files, named from their titles and creation second (the
// second one numbered), as copies in a private folder, with the copy action only.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "core/ids/ids.h"
#include "desktop/app/linux_platform.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/state.h"
#include "desktop/library_window/transfer.h"
#include "library/tests/png_fixture.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace lib = library_service;

// Plays a real drag between two windows: the GTK loop runs inside h.run while a worker thread acts
// as the user through xdotool. The library is filled first, then the windows are made, and the
// worker presses the button, calls library_drag, moves to the target and releases. The drop
// callback leaves its result in Received, which the worker waits for before it ends the loop. The
// file checks come last, after the worker is joined.
std::string x(const std::string& command) {
  return shell("DISPLAY=" + test_support::shared_x_server().display() + " " + command);
}

using test_support::wait_until;

// The root position and size of a mapped window with this title ("" when none).
struct Place {
  int x = 0, y = 0, w = 0, h = 0;
  bool found = false;
};
Place place_of(const std::string& title) {
  // The anchors ask for the whole title, so a window whose title only contains it is not taken. No
  // output means no such visible window, and found stays false.
  auto id = x("xdotool search --onlyvisible --name '^" + title + "$' | head -1");
  Place p;
  if (id.empty()) return p;
  auto geometry = x("xdotool getwindowgeometry --shell " + id);
  // xdotool prints a WINDOW line first, so the parsing starts at the X line.
  std::sscanf(geometry.c_str() + geometry.find("X="), "X=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &p.x, &p.y, &p.w, &p.h);
  p.found = true;
  return p;
}

struct Received {
  std::mutex mutex;
  std::string text;        // the drop target's text/uri-list; under mutex
  GdkDragAction action{};  // the action the drop used; under mutex
};

TEST(LibraryDragX11, TwoScreenshotsOfOneSecondReachADropTargetAsNumberedCopies) {
  // The expected file names carry a time of day. Fixing the zone to UTC makes 09:15:02Z read as
  // 09.15.02 on every machine.
  setenv("TZ", "UTC", 1);
  ::tzset();
  GtkHarness h;
  h.page("index.html", "<body style='margin:0;background:#fafafa'></body>");
  // This condition never holds, so the loop runs until the worker calls force_exit.
  h.until = [](const window_shell::AppHandle&) { return false; };
  auto data = fs::temp_directory_path() / ("quorbit-library-drag-" + std::to_string(::getpid()));
  fs::remove_all(data);
  fs::create_directories(data);
  auto handle = h.app->handle();
  auto state = std::make_shared<lib::LibraryState>(data);
  handle.manage(state);
  auto linux = std::make_shared<platform::LinuxPlatform>();
  handle.manage(std::make_shared<platform::Shell>(platform::Shell{linux}));
  std::vector<std::string> ids;
  {
    auto slot = state->lock_slot();
    auto library = lib::store(*slot);
    ASSERT_TRUE(library) << library.error();
    for (int seed : {1, 2}) {
      library::NewItem item;
      item.id = core::new_uuid();
      item.context = lib::normalize_context(std::nullopt);
      item.payload = library::NewImage{8, 6};
      // Both items get the same second, so their file names collide and the second one has to be
      // numbered.
      library::ItemDates second{"2026-03-04T09:15:02.000Z", "2026-03-04T09:15:02.000Z"};
      ASSERT_TRUE((*library)->ingest_dated(item, library::testing::make_png(8, 6, seed), second));
      ids.push_back(item.id);
    }
  }

  Received received;
  GtkWidget* drop = nullptr;
  // Written by the worker and read only after join, so it needs no lock.
  std::expected<core::json::Value, std::string> started = core::json::Value();
  // Declared outside the callback that starts it, so that it can be joined once the loop has
  // ended.
  std::thread worker;
  h.run([&](const window_shell::AppHandle& app) {
    RunEvent ready{RunEvent::Kind::ready};
    linux->session->handle_run_event(app, ready);
    WindowSpec spec;
    spec.label = "library";
    spec.title = "library";
    spec.width = 400;
    spec.height = 300;
    ASSERT_TRUE(app.create_window(spec));
    drop = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(drop), "drop target");
    gtk_window_set_default_size(GTK_WINDOW(drop), 300, 300);
    // The target starts at x = 600 while the library window, 400 wide, is moved to x = 40. They
    // are placed apart so the release falls on the target alone.
    gtk_window_move(GTK_WINDOW(drop), 600, 200);
    static const GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    // The target accepts copy and move, so a drop that arrives as a copy reflects what the drag
    // offers and not a limit of the target.
    gtk_drag_dest_set(drop, GTK_DEST_DEFAULT_ALL, &uri_list, 1, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE));
    // The unary plus turns the lambda into a plain function pointer for G_CALLBACK. It can capture
    // nothing, so received travels as the user data.
    g_signal_connect(drop, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                                    guint, gpointer self) {
                       auto* out = static_cast<Received*>(self);
                       std::lock_guard lock(out->mutex);
                       const auto* bytes = gtk_selection_data_get_data(selection);
                       // GTK gives a negative length when the data could not be fetched. Clamping
                       // it to 0 keeps it from becoming a huge size.
                       out->text = std::string(reinterpret_cast<const char*>(bytes),
                                               std::size_t(std::max(gtk_selection_data_get_length(selection), 0)));
                       out->action = gdk_drag_context_get_selected_action(context);
                     }),
                     &received);
    gtk_widget_show_all(drop);
    gtk_window_move(h.backend->native_window("library"), 40, 40);
    // The user's actions need their own thread, because the GTK loop must go on handling pointer
    // events between them. The handle is captured by value since the callback returns while the
    // worker still uses it.
    worker = std::thread([&, app] {
      (void)test_support::wait_until([] { return place_of("library").found && place_of("drop target").found; });
      auto from = place_of("library"), to = place_of("drop target");
      (void)x("xdotool mousemove " + std::to_string(from.x + 100) + " " + std::to_string(from.y + 100));
      std::this_thread::sleep_for(300ms);
      (void)x("xdotool mousedown 1");
      std::this_thread::sleep_for(200ms);
      // The drag starts while the button is still down, as a drag lasts only as long as the button
      // is held.
      started = library_window::library_drag(app, "library", ids);
      // Moves in eight equal parts from the pressed point to the target's centre. With the windows
      // at x = 40 and x = 600, x goes from 140 to 750 by way of 216 and 292.
      for (int step = 1; step <= 8; ++step) {
        int px = from.x + 100 + (to.x + to.w / 2 - from.x - 100) * step / 8;
        int py = from.y + 100 + (to.y + to.h / 2 - from.y - 100) * step / 8;
        (void)x("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py));
        std::this_thread::sleep_for(80ms);
      }
      (void)x("xdotool mouseup 1");
      (void)test_support::wait_until([&] {
        // The data arrives some time after the release. Ending the loop before that would leave
        // the text empty and the file count at 0.
        std::lock_guard lock(received.mutex);
        return !received.text.empty();
      });
      app.force_exit(0);
    });
  });
  // The join comes before the first read of started and before state that the worker uses is torn
  // down.
  worker.join();
  gtk_widget_destroy(drop);
  ASSERT_TRUE(started) << started.error();
  std::vector<fs::path> files;
  {
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.action, GDK_ACTION_COPY);
    gchar** uris = g_uri_list_extract_uris(received.text.c_str());
    for (gchar** uri = uris; uri && *uri; ++uri) {
      // A URI that names no local file gives null, which is left out of the list and is fine for
      // g_free. The lower file count then shows it.
      gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
      if (path) files.emplace_back(path);
      g_free(path);
    }
    g_strfreev(uris);
  }
  ASSERT_EQ(files.size(), 2u) << received.text;
  EXPECT_EQ(files[0].filename(), "Screenshot 2026-03-04 at 09.15.02.png");
  EXPECT_EQ(files[1].filename(), "Screenshot 2026-03-04 at 09.15.02 2.png");
  EXPECT_EQ(files[0].parent_path(), files[1].parent_path());
  struct stat st {};
  ASSERT_EQ(::stat(files[0].parent_path().c_str(), &st), 0);
  // The mask leaves the permission bits alone: the owner has full access, group and others have
  // none.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(files[0].string().starts_with(data.string()));  // copies, never the library's own files
  EXPECT_EQ(library_window::library_drag(handle, "library", {}).error(), "Choose up to 500 items to drag.");
  fs::remove_all(data);
}

}  // namespace
}  // namespace quorbit::desktop::testing
