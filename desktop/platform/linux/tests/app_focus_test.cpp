// The application in front and bringing one forward, against a private X server with a
// window manager: test windows with WM_CLASS "qtest" and an installed qtest.desktop.
// gtest before Xlib: Xlib's macros (None, Bool, Status) break gtest's templates.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/platform/linux/applications/app_focus.h"
#include "tests/support/wait.h"
#include "tests/support/x_session.h"

namespace quorbit::platform::linux_platform {
namespace {

using test_support::wait_until;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A top-level window of our own that claims to belong to process `pid`.
Window client_window(Display* d, const char* wm_class, long pid) {
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0xffffff);
  XClassHint hint{const_cast<char*>(wm_class), const_cast<char*>(wm_class)};
  XSetClassHint(d, w, &hint);
  XStoreName(d, w, wm_class);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XMapWindow(d, w);
  XFlush(d);
  return w;
}

struct Focus : ::testing::Test {
  fs::path data = fs::temp_directory_path() / ("quorbit-focus-" + std::to_string(::getpid()));
  void SetUp() override {
    fs::create_directories(data / "applications");
    std::ofstream(data / "applications" / "qtest.desktop")
        << "[Desktop Entry]\nType=Application\nName=Q Test\nExec=true\nStartupWMClass=qtest\n";
    // The desktop entries are indexed on first use: point at ours before that.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(data); }
};

TEST_F(Focus, TheFocusedClientIsItsApplicationAndActivatingBringsAnotherForward) {
  test_support::XServer x({.window_manager = true});
  auto connection = x11::Connection::open(x.display().c_str());
  ASSERT_TRUE(connection);
  Display* d = XOpenDisplay(x.display().c_str());
  ASSERT_NE(d, nullptr);
  Window qtest = client_window(d, "qtest", 424242);
  Window other = client_window(d, "otherapp", 424243);

  auto front = [&] { return keyboard_focus_application(*connection); };
  // Both are managed once the window manager lists them.
  ASSERT_TRUE(wait_until([&] {
    return x11::read_cardinals(*connection, connection->root(), connection->atom("_NET_CLIENT_LIST")).size() >= 2;
  }));
  ASSERT_TRUE(wait_until([&] {
    return activate_application(*connection, 424243) && front() && front()->pid == 424243;
  })) << (front() ? front()->name : std::string("nothing in front"));
  EXPECT_EQ(front()->bundle_id, "otherapp");

  ASSERT_TRUE(activate_application(*connection, 424242));
  ASSERT_TRUE(wait_until([&] { return front() && front()->pid == 424242; }));
  EXPECT_EQ(front()->bundle_id, "qtest");
  EXPECT_EQ(front()->name, "Q Test");

  auto gone = activate_application(*connection, 999999);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().display(), "That app is no longer running.");
  XDestroyWindow(d, qtest);
  XDestroyWindow(d, other);
  XCloseDisplay(d);
}

TEST_F(Focus, ApplicationsByDesktopEntry) {
  EXPECT_EQ(application_name("qtest"), "Q Test");
  EXPECT_EQ(application_name("qtest.desktop"), "Q Test");
  EXPECT_EQ(application_name("not-installed"), std::nullopt);

  auto app = application_at_path((data / "applications" / "qtest.desktop").string());
  ASSERT_TRUE(app) << app.error().display();
  EXPECT_EQ(app->bundle_id, "qtest");
  EXPECT_EQ(app->name, "Q Test");
  std::ofstream(data / "notes.txt") << "hello";
  std::ofstream(data / "broken.desktop") << "[Desktop Entry\nName=";
  std::ofstream(data / "link.desktop") << "[Desktop Entry]\nType=Link\nName=L\nURL=https://example.com\n";
  for (auto bad : {data / "notes.txt", data / "broken.desktop", data / "link.desktop", data / "missing.desktop"}) {
    auto refused = application_at_path(bad.string());
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().display(), "That is not an application.");
  }
}

}  // namespace
}  // namespace quorbit::platform::linux_platform
