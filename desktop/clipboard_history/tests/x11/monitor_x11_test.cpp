// The clipboard monitor on a private X server: the Linux platform's clipboard, the real
// store in a temporary data folder, xclip and a hostile owner as the other programs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "desktop/app/linux_platform.h"
#include "desktop/clipboard_history/commands.h"
#include "desktop/clipboard_history/history.h"
#include "desktop/clipboard_history/monitor.h"
#include "desktop/clipboard_history/tests/monitor_waits.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/clipboard_owner.h"
#include "tests/support/wait.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::clipboard_history {
namespace {

using test_support::wait_until;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void xclip(const std::string& text) {
  ASSERT_TRUE(test_support::xclip(test_support::shared_x_server().display(), text));
}

struct MonitorX11 : ::testing::Test {
  test_support::XServer& server = test_support::shared_x_server();
  fs::path home = fs::temp_directory_path() / ("quorbit-clipboard-x11-" + std::to_string(::getpid()));
  window_shell::App shell{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle app = shell.handle();
  std::shared_ptr<ClipboardHistory> history = std::make_shared<ClipboardHistory>();

  void SetUp() override {
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    app.manage(std::make_shared<platform::Shell>(platform::Shell{std::make_shared<platform::LinuxPlatform>()}));
    app.manage(history);
  }
  void TearDown() override {
    history->stop_monitor();
    fs::remove_all(home);
  }
  std::vector<std::string> previews() {
    auto page = clipboard_history_query(app, "", "all", 100);
    if (!page) return {page.error()};
    std::vector<std::string> out;
    for (const auto& e : (*page)["entries"]) out.push_back(e["preview"].get<std::string>());
    return out;
  }
};

TEST_F(MonitorX11, ListsCopiesOfOtherProgramsButNotWhatWasThereAtLaunch) {
  xclip("there at launch");
  core::settings::Settings settings;
  start(app, settings);
  ASSERT_TRUE(wait_until([&] { return clipboard_history_query(app, "", "all", 10).has_value(); }));
  ASSERT_TRUE(wait_until([&] { return testing::monitor_primed(app); }));
  auto copied = std::chrono::steady_clock::now();
  xclip("copied by xclip");
  ASSERT_TRUE(wait_until([&] { return previews() == std::vector<std::string>{"copied by xclip"}; }));
  // Polled every 400 ms; a loaded machine may add a little.
  EXPECT_LT(std::chrono::steady_clock::now() - copied, 1500ms);
  // A copy is its owner's, not the program's that has the keyboard: xclip kept in the
  // foreground (-quiet) is named by its process.
  std::system(("printf named | xclip -quiet -selection clipboard -display " + server.display() + " &").c_str());
  ASSERT_TRUE(wait_until([&] { return !previews().empty() && previews().front() == "named"; }));
  auto page = clipboard_history_query(app, "", "all", 1);
  ASSERT_TRUE(page);
  EXPECT_EQ((*page)["entries"][0]["sourceAppName"], "xclip");
  EXPECT_EQ((*page)["entries"][0]["sourceBundleId"], "xclip");

  // Copy, disable, copy, enable, copy keeps the first and the third.
  auto off = settings;
  off.clipboard_history_enabled = false;
  apply_settings(app, off);
  ASSERT_TRUE(wait_until([&] { return !testing::monitor_primed(app); }));  // a poll saw it disabled
  auto& platform = *app.state<platform::Shell>().pasteboard;
  auto before = platform.pasteboard_change_count();
  xclip("while disabled");
  ASSERT_TRUE(wait_until([&] { return platform.pasteboard_change_count() != before; }));
  apply_settings(app, settings);
  ASSERT_TRUE(wait_until([&] { return testing::monitor_primed(app); }));  // primes again
  xclip("last");
  ASSERT_TRUE(wait_until([&] { return !previews().empty() && previews().front() == "last"; }));
  EXPECT_EQ(previews(), (std::vector<std::string>{"last", "named", "copied by xclip"}));
}

// The first bytes of a PNG that claims 60,000 × 60,000 pixels; nothing follows.
std::string huge_png_header() {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t side : {60'000u, 60'000u})
    for (int shift = 24; shift >= 0; shift -= 8) png += char(side >> shift);
  return png + std::string("\x08\x06\0\0\0\0\0\0\0", 9);
}

TEST_F(MonitorX11, OwnersThatNeverAnswerOrClaimHugePicturesLeaveItPolling) {
  start(app, core::settings::Settings{});
  ASSERT_TRUE(wait_until([&] { return clipboard_history_query(app, "", "all", 10).has_value(); }));
  ASSERT_TRUE(wait_until([&] { return testing::monitor_primed(app); }));
  const auto& display = test_support::shared_x_server().display();
  {
    // Asked, it stays silent for longer than the monitor waits for an answer.
    test_support::ClipboardOwner silent(display, {{"UTF8_STRING", "never sent"}},
                                        test_support::ClipboardOwner::Mode::silent);
    ASSERT_TRUE(wait_until([&] { return silent.requests() >= 1; }));
    EXPECT_TRUE(test_support::holds_for([&] { return previews().empty(); }, 1500ms));
  }
  {
    // Asked for its list and then for the picture, whose header is refused.
    test_support::ClipboardOwner huge(display, {{"image/png", huge_png_header()}});
    ASSERT_TRUE(wait_until([&] { return huge.requests() >= 2; }));
  }
  EXPECT_EQ(previews(), std::vector<std::string>{});
  xclip("still listening");
  EXPECT_TRUE(wait_until([&] { return previews() == std::vector<std::string>{"still listening"}; }));
}

}  // namespace
}  // namespace quorbit::desktop::clipboard_history
