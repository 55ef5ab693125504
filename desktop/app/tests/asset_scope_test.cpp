// The local files pages may load: only the clipboard history's image folders, decided
// on the real path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "desktop/app/asset_scope.h"

namespace quorbit::desktop::app {
namespace {

namespace fs = std::filesystem;

TEST(AssetScope, OnlyImageFoldersOnTheirRealPath) {
  fs::path home = fs::temp_directory_path() / ("quorbit-assets-" + std::to_string(::getpid()));
  auto put = [&](const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  };
  put(home / "quorbit/ClipboardHistory/Images/a.png");
  put(home / "quorbit/ClipboardHistory/Thumbnails/sub/b.png");
  put(home / "quorbit.dev/ClipboardHistory/AppIcons/c.png");
  put(home / "quorbit.voice/ClipboardHistory/Images/d.png");
  put(home / "quorbit/ClipboardHistory/history.sqlite");
  put(home / "quorbit/settings.json");
  put(home / "other/ClipboardHistory/Images/e.png");
  fs::create_symlink(home / "quorbit/ClipboardHistory/history.sqlite",
                     home / "quorbit/ClipboardHistory/Images/link.png");
  struct Case {
    std::string path;
    int status;
  };
  const std::vector<Case> cases = {
      {"quorbit/ClipboardHistory/Images/a.png", 200},
      {"quorbit/ClipboardHistory/Thumbnails/sub/b.png", 200},
      {"quorbit.dev/ClipboardHistory/AppIcons/c.png", 200},
      {"quorbit.voice/ClipboardHistory/Images/d.png", 200},
      {"quorbit/ClipboardHistory/history.sqlite", 403},
      {"quorbit/ClipboardHistory/Images/../history.sqlite", 403},
      {"quorbit/ClipboardHistory/Images/link.png", 403},  // a link that leads out
      {"quorbit/settings.json", 403},
      {"other/ClipboardHistory/Images/e.png", 403},
      {"quorbit/ClipboardHistory/Images/missing.png", 404},
      {"quorbit/ClipboardHistory/Images", 403},
  };
  for (const auto& c : cases) EXPECT_EQ(check_asset(home, (home / c.path).string()).status, c.status) << c.path;
  EXPECT_EQ(check_asset(home, "quorbit/ClipboardHistory/Images/a.png").status, 403);  // not absolute
  EXPECT_EQ(check_asset(home, (home / "quorbit/ClipboardHistory/Images/a.png").string()).real_path,
            fs::canonical(home / "quorbit/ClipboardHistory/Images/a.png"));
  fs::remove_all(home);
}

}  // namespace
}  // namespace quorbit::desktop::app
