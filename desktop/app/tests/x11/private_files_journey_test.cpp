// What the program keeps in a home is the user's alone, as another user of the machine
// would find it: the home holds a settings folder an earlier version left open (0755,
// its settings.json 0644); after a launch, a screen capture, a copy by another program
// and a quit, every folder the program made or uses under the home is 0700 and every
// file 0600 or narrower, its databases' logs included. The one folder it makes for the
// user, the screenshot save folder the capture's card asks for (the Desktop), is the
// user's own: the mode the user's file-creation mask gives.
#include "desktop/app/tests/x11/journey.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "core/sqlite/sqlite.h"
#include "tests/support/clipboard_owner.h"

namespace quorbit::desktop::app {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// "path mode" of every entry below the home that another user could read or enter,
// without following links; `harness` are the test's own entries, left out. A socket is
// reached through its folder, which the same walk checks; its own mode is whatever the
// library that made it chose (GTK's accessibility bridge makes one, 0777, in the runtime
// folder at a moment of its own).
std::vector<std::string> open_to_others(const fs::path& home, const std::set<fs::path>& harness) {
  std::vector<std::string> open;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (harness.contains(it->path())) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || S_ISLNK(info.st_mode) || S_ISSOCK(info.st_mode)) continue;
    const mode_t mode = info.st_mode & 07777;
    const bool narrow = S_ISDIR(info.st_mode) ? (mode & ~mode_t(0700)) == 0 : (mode & ~mode_t(0600)) == 0;
    if (!narrow) open.push_back(fmt::format("{} {:04o}", fs::relative(it->path(), home).string(), mode));
  }
  return open;
}

std::size_t history_entries(const fs::path& home) {
  auto db = core::sqlite::Database::open(home / ".local/share/quorbit/ClipboardHistory/history.sqlite3",
                                         core::sqlite::Database::Mode::read_only);
  auto rows = db ? db->prepare("SELECT COUNT(*) FROM entries") : std::unexpected(db.error());
  return rows && rows->step().value_or(false) ? std::size_t(rows->column_int(0)) : 0;
}

TEST(PrivateFilesJourney, NothingTheProgramKeepsIsOpenToOtherUsers) {
  test_support::XServer x({.window_manager = true});
  TrayProgram quorbit("quorbit-private-files-journey", R"({"onboardingVersion": 1})");
  const fs::path home = quorbit.home.path();
  // As an earlier version left them.
  fs::permissions(home / ".config" / "quorbit", fs::perms(0755));
  fs::permissions(home / ".config" / "quorbit" / "settings.json", fs::perms(0644));
  const std::set<fs::path> harness{home / ".config", home / "errors.log"};
  const fs::path users = home / "Desktop";  // the default save folder, the user's
  const mode_t mask = ::umask(0);
  ::umask(mask);
  auto except_users = harness;
  except_users.insert(users);

  ASSERT_TRUE(quorbit.start(x)) << quorbit.home.log();
  ASSERT_TRUE(quorbit.panel->click("Capture Screen"));
  ASSERT_TRUE(test_support::wait_until([&] { return quorbit.items() == 1; }, 30s)) << quorbit.home.log();
  ASSERT_TRUE(test_support::xclip(x.display(), "words another program copied"));
  ASSERT_TRUE(test_support::wait_until([&] { return history_entries(home) == 1; }, 15s)) << quorbit.home.log();
  // While it runs (its databases' logs are there now) and after it has quit.
  EXPECT_TRUE(fs::exists(home / ".local/share/quorbit/ClipboardHistory/history.sqlite3-wal"));
  EXPECT_EQ(open_to_others(home, except_users), std::vector<std::string>{});
  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);
  EXPECT_TRUE(fs::exists(home / ".local/share/quorbit/Library/catalog.sqlite"));
  EXPECT_EQ(open_to_others(home, except_users), std::vector<std::string>{});
  struct stat info {};
  if (::lstat(users.c_str(), &info) == 0) {
    EXPECT_EQ(info.st_mode & 07777, 0777 & ~mask);
  }
}

}  // namespace
}  // namespace quorbit::desktop::app
