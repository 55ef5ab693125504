// quorbit-desktop under a private 1440 × 900 X server with a window manager: four PNGs
// opened one after another (the later ones handed over by second starts) leave three
// card windows, each the card's 248 × 176, and a hidden window loaded ahead for the next
// about 900 ms after the first card has drawn.
//
// gtest before Xlib: Xlib's macros (None, Bool, Status) break gtest's templates.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "library/tests/png_fixture.h"
#include "tests/support/x_session.h"

namespace quorbit::platform::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The windows titled `title` under `w`: the mapped ones with their sizes, and how many
// are not mapped.
struct Titled {
  std::map<Window, std::pair<int, int>> mapped;
  int hidden = 0;
};
void collect(Display* d, Window w, const std::string& title, Titled& out) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      XWindowAttributes a{};
      if (title == name && XGetWindowAttributes(d, children[i], &a)) {
        if (a.map_state == IsViewable)
          out.mapped[children[i]] = {a.width, a.height};
        else
          ++out.hidden;
      }
      XFree(name);
    }
    collect(d, children[i], title, out);
  }
  if (children) XFree(children);
}

TEST(PreviewProgram, FourCardsOnA1440By900ScreenLeaveThreeCardSizedWindowsAndOneLoadedAhead) {
  test_support::XSession x({.width = 1440, .height = 900, .window_manager = true});
  auto home = fs::temp_directory_path() / ("quorbit-program-cards-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / ".config" / "quorbit");
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  std::ofstream(home / ".config" / "quorbit" / "settings.json") << R"({"onboardingVersion": 1})";
  for (int i = 0; i < 4; ++i)
    std::ofstream(home / ("shot" + std::to_string(i) + ".png"), std::ios::binary)
        << library::testing::make_png(400 + i, 300, i);
  // The program and its second starts see only this test's folders.
  setenv("HOME", home.c_str(), 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) unsetenv(name);
  setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  setenv("QUORBIT_WEB_CARDS", "1", 1);
  setenv("DISPLAY", x.name().c_str(), 1);
  const std::string program = std::string(QUORBIT_BINARY_DIR) + "/desktop/quorbit-desktop";
  test_support::Child app({program, "--preview", (home / "shot0.png").string()}, x.name());

  Display* d = XOpenDisplay(x.name().c_str());
  ASSERT_NE(d, nullptr);
  // Windows come and go while the tree is walked: a vanished one is skipped, not fatal.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::set<Window> ever;  // every card window seen mapped
  Titled now;
  auto look = [&] {
    now = {};
    collect(d, DefaultRootWindow(d), "Quorbit screenshot", now);
    for (const auto& [id, size] : now.mapped) ever.insert(id);
  };
  // Looks at the windows before each answer.
  auto wait_for = [&](const std::function<bool()>& done) {
    return test_support::wait_until(
        [&] {
          look();
          return done();
        },
        60s, 40ms);
  };
  ASSERT_TRUE(wait_for([&] { return ever.size() == 1; }));
  const auto first_mapped = std::chrono::steady_clock::now();
  // A hidden window is loaded ahead for the next card 900 ms after the first has drawn,
  // not much later. (The card is shown once it has drawn, and the window manager maps it
  // later still, by up to about a second on a loaded machine, so from here only the upper
  // bound can be told.)
  ASSERT_TRUE(wait_for([&] { return now.hidden >= 1; }));
  EXPECT_LE(std::chrono::steady_clock::now() - first_mapped, 3000ms);
  for (int i = 1; i < 4; ++i) {
    auto status = std::system(
        (program + " --preview " + (home / ("shot" + std::to_string(i) + ".png")).string() + " >/dev/null 2>&1")
            .c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(wait_for([&] { return ever.size() == std::size_t(i + 1); })) << "card " << i;
  }
  // The oldest card leaves; the three newest stay, each the card's 248 × 176.
  EXPECT_TRUE(wait_for([&] { return now.mapped.size() == 3; }));
  // And stay so: no card comes back or goes meanwhile.
  EXPECT_TRUE(test_support::holds_for(
      [&] {
        look();
        return now.mapped.size() == 3;
      },
      1500ms, 40ms));
  for (const auto& [id, size] : now.mapped) EXPECT_EQ(size, (std::pair{248, 176}));
  XCloseDisplay(d);
  app.stop();
  fs::remove_all(home);
}

}  // namespace
}  // namespace quorbit::platform::linux_platform
