// Bookmarks of a real window on a private desktop: Xvfb with openbox, a session bus with
// the accessibility bus, and a GTK program whose page document exposes its address.
// The Linux platform lists the windows and reads the address; the bookmark is stored in
// a real library. With accessibility off the sentence comes at once.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/ids/ids.h"
#include "desktop/app/linux_platform.h"
#include "desktop/bookmark/bookmark.h"
#include "desktop/library_service/state.h"
#include "desktop/platform/linux/screen_reading/atspi/tests/session.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "library/tests/png_fixture.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::bookmark {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::atspi::testing::Child;

// The session bus of this test program, with accessibility switched as asked.
struct SessionBus {
  std::unique_ptr<Child> daemon;
  // Starts the bus once the X server is up and exports its address, so that GDBus in this process
  // and the programs started later connect to this bus and not to the one of the login session.
  SessionBus() {
    test_support::shared_x_server();
    // Test programs would inherit both: the first can name another accessibility bus, the second
    // keeps GTK from publishing its tree.
    unsetenv("AT_SPI_BUS_ADDRESS");
    unsetenv("NO_AT_BRIDGE");
    daemon = std::make_unique<Child>(test_support::session_bus_command());
    setenv("DBUS_SESSION_BUS_ADDRESS", daemon->line().c_str(), 1);
  }
  // The instance is built on first use and lives until the process ends, so the tests share one
  // bus and its accessibility switch.
  static SessionBus& shared() {
    static SessionBus bus;
    return bus;
  }
  void accessibility(bool on) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(bus);
    // The call waits up to 5000 ms for the reply, so the switch has been answered before the test
    // goes on. The floating GVariant from g_variant_new is consumed by the call and needs no
    // unref.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                                    g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(on)),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_TRUE(reply);
    g_variant_unref(reply);
    g_object_unref(bus);
  }
};

struct Bookmarks : ::testing::Test {
  // Members are initialised in declaration order, so bus comes first: its address is in the
  // environment before the platform below is made.
  SessionBus& bus = SessionBus::shared();
  // The process id keeps two runs at the same time apart; tests of one run share the path, which
  // SetUp empties.
  fs::path data = fs::temp_directory_path() / ("quorbit-bookmark-x11-" + std::to_string(::getpid()));
  window_shell::App shell{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle app = shell.handle();
  std::shared_ptr<platform::LinuxPlatform> linux = std::make_shared<platform::LinuxPlatform>();
  const core::geometry::Rect screen{0, 0, 1512, 944};

  void SetUp() override {
    fs::remove_all(data);
    fs::create_directories(data);
    app.manage(std::make_shared<platform::Shell>(platform::Shell{linux}));
    app.manage(std::make_shared<library_service::LibraryState>(data));
  }
  void TearDown() override { fs::remove_all(data); }

  // The windows of the screen once the program's window is listed.
  records::SourceContext snapshot_with(pid_t pid) {
    records::SourceContext context;
    // 100 tries with 50 ms between them give the window about five seconds to appear. After that
    // the last snapshot is returned with a failure recorded, and the test goes on to its own
    // checks.
    for (int i = 0; i < 100; ++i) {
      context = linux->screen_reading->capture_source_snapshot(screen);
      for (const auto& s : context.sources)
        if (s.pid == pid) return context;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "the test window was not listed";
    return context;
  }
};

TEST_F(Bookmarks, TheAddressOfTheTestWindowIsStored) {
  bus.accessibility(true);
  Child program({platform::atspi::testing::fake_client()});
  ASSERT_EQ(program.line(), "ready");
  auto snapshot = snapshot_with(program.pid());
  EXPECT_TRUE(snapshot.accessibility_trusted);
  const auto* front = front_source(snapshot, ::getpid());
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->pid, program.pid());
  // The program's tree reaches the bus a moment after its window shows.
  std::expected<records::CaptureSource, std::string> page = std::unexpected(std::string("not read"));
  // page starts as an error, so the loop runs at least once. Up to 50 readings, 100 ms apart,
  // enrich the same snapshot; the windows are not listed again.
  for (int i = 0; i < 50 && !page; ++i) {
    page = page_source(linux->screen_reading->enrich_capture_sources(snapshot, screen), ::getpid());
    if (!page) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->url, "https://example.test/page");

  auto png = library::testing::make_png(60, 40);
  records::BookmarkContent bookmark;
  // The fresh id is the key under which the library is asked for the item below; 60 and 40 repeat
  // the size of the PNG.
  bookmark.screenshot = {core::new_uuid(), "data:image/png;base64," + core::base64_encode(png), 60, 40, false};
  bookmark.url = page->url.value_or("");
  bookmark.title = page->window_title;
  ASSERT_TRUE(save(app, bookmark, VoiceBookmarkContext{1714550400, {*page}, std::nullopt}));
  auto slot = app.state<library_service::LibraryState>().lock_slot();
  auto item = slot->library->get(bookmark.screenshot.id);
  ASSERT_TRUE(item);
  EXPECT_EQ(std::get<library::BookmarkPayload>(item->payload.value).url, "https://example.test/page");
  EXPECT_EQ(item->title, "Quorbit test window");
  ASSERT_EQ(item->context.sources.size(), 1u);
  EXPECT_EQ(item->context.sources[0].url_source, "Accessibility \u00B7 document");
}

TEST_F(Bookmarks, WithTheAccessibilityBusOffTheSentenceComesAtOnce) {
  bus.accessibility(false);
  Child program({platform::atspi::testing::fake_client(), "--doc-url="});
  ASSERT_EQ(program.line(), "ready");
  auto snapshot = snapshot_with(program.pid());
  EXPECT_FALSE(snapshot.accessibility_trusted);
  // The clock starts after snapshot_with, whose polling would otherwise use up the 50 ms.
  auto start = std::chrono::steady_clock::now();
  auto reading = retry_missing_url(app, snapshot, {0, screen, 1512, 944});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);  // no waiting, no second reading
  ASSERT_TRUE(reading);
  EXPECT_FALSE(*reading);
  EXPECT_EQ(page_source(snapshot, ::getpid()).error(), enable_accessibility);
  // The bus is shared, so the switch is turned back on for whatever test runs next.
  bus.accessibility(true);
}

}  // namespace
}  // namespace quorbit::desktop::bookmark
