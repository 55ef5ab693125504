// The screenshot folder and the import ledger under a temporary home folder with its
// own user-dirs.dirs, with imports into a real library.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/imports/screenshots/screenshots.h"
#include "desktop/imports/tests/import_fixture.h"

namespace quorbit::desktop::imports::testing {
namespace {

namespace shots = screenshots;

// Runs the screenshot lookup and the import ledger against a home folder inside the fixture's data
// folder, so the results depend only on what a test puts there. The old environment values are
// read while the fixture is constructed, before SetUp replaces them, and TearDown writes them
// back. Tests build folders under home, import through ImportTest, and then check the ledger both
// as raw file text and through the functions in shots.
struct ScreenshotTest : ImportTest {
  fs::path home = data / "home";
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::string saved_config = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";

  void SetUp() override {
    ImportTest::SetUp();
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    // XDG_CONFIG_HOME takes precedence over $HOME/.config, so a value from the machine running the
    // tests would hide the user-dirs.dirs that pictures_at writes.
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    setenv("HOME", saved_home.c_str(), 1);
    if (!saved_config.empty()) setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    ImportTest::TearDown();
  }
  // The value goes into the file unexpanded: a test that passes $HOME/Bilder leaves the expansion
  // of $HOME to the code under test. The desktop entry comes first, so the lookup has to pick its
  // key and not just the first line.
  void pictures_at(const std::string& value) {
    write(home / ".config" / "user-dirs.dirs",
          "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"" + value + "\"\n");
  }
  std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path ledger() const { return data / "screenshot-imports.json"; }
};

TEST_F(ScreenshotTest, TheFolderIsPicturesOrItsScreenshotsFolder) {
  EXPECT_FALSE(shots::screenshot_folder());  // no pictures folder yet
  fs::create_directories(home / "Pictures");
  auto folder = shots::locate_screenshot_folder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->path, (home / "Pictures").string());
  EXPECT_FALSE(folder->is_custom);

  // The plain Pictures folder from above still exists, so finding Bilder shows that the configured
  // folder wins over the default name.
  pictures_at("$HOME/Bilder");
  fs::create_directories(home / "Bilder" / "Screenshots");
  folder = shots::locate_screenshot_folder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->path, (home / "Bilder" / "Screenshots").string());
  EXPECT_TRUE(folder->is_custom);
  EXPECT_FALSE(folder->is_protected);
  // This compares text, so the order of the three fields counts as well as their values.
  EXPECT_EQ(core::json::to_compact(*shots::screenshot_folder()),
            R"({"path":")" + folder->path + R"(","is_custom":true,"is_protected":false})");

  unsetenv("HOME");
  EXPECT_FALSE(shots::screenshot_folder());
}

TEST_F(ScreenshotTest, ScreenshotsAreKnownByFolderOrName) {
  fs::path screenshots = home / "Pictures" / "Screenshots";
  struct Case {
    fs::path path;
    bool screenshot;
  };
  // A row expects true only when both checks accept the path. The second row covers a lower-case
  // name with an upper-case extension, and the last one passes by its folder although its name
  // says nothing.
  for (const auto& c : std::vector<Case>{{home / "Pictures" / "Screenshot from 2026-01-02.png", true},
                                         {home / "Desktop" / "screenshot_1.PNG", true},
                                         {home / "Pictures" / "photo.png", false},
                                         {screenshots / "photo.png", true}})
    EXPECT_EQ(shots::is_screen_capture(c.path) && shots::has_screenshot_extension(c.path), c.screenshot) << c.path;
  EXPECT_FALSE(shots::has_screenshot_extension("Screenshot.heic"));
  EXPECT_FALSE(shots::has_screenshot_extension("Screenshot.webp"));

  // Only regular files directly in the folder; a link to a screenshot is not one.
  fs::path pictures = home / "Pictures";
  // Of the entries made from here on, only this one may be found: photo.png fails by name, the
  // .heic by extension, the one in Sub lies a level too deep, and the last is a link.
  auto shot = png(pictures / "Screenshot 1.png", 1);
  png(pictures / "photo.png", 2);
  write(pictures / "Screenshot 2.heic", "x");
  png(pictures / "Sub" / "Screenshot 3.png", 3);
  fs::create_symlink(shot, pictures / "Screenshot link.png");
  auto found = shots::screenshots_in(pictures, std::nullopt);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->paths, (std::vector<std::string>{shot.string()}));

  EXPECT_EQ(shots::screenshots_in(home / "gone", std::nullopt).error(), "This folder doesn’t exist anymore.");
  auto relative = shots::find_screenshots(app, "Pictures");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error(), "Choose a folder by its full path.");
}

TEST_F(ScreenshotTest, AnImportIsRememberedPerLibrary) {
  fs::path folder = home / "Pictures" / "Screenshots";
  auto shot = png(folder / "Screenshot 1.png", 1);
  png(files / "photo.png", 2);
  // Both files are imported, but photo.png lies outside the screenshot folder and has an ordinary
  // name, so the ledger must leave it out.
  auto report = import(request({shot.string(), (files / "photo.png").string()}));
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ((*report)["imported"], 2);

  // Only the screenshot, under the library's canonical root.
  auto library = fs::canonical(data / "Library").string();
  // Both paths are made canonical before the comparison because the temporary folder may itself be
  // reached through a link, which would give the same file two spellings.
  EXPECT_EQ(read(ledger()), R"({"libraries":{")" + library + R"(":[")" + fs::canonical(shot).string() + R"("]}})");

  auto found = shots::find_screenshots(app, folder.string());
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE((*found)["paths"].empty());
  EXPECT_EQ((*found)["already_imported"], 1);
  // Another library has not taken it in.
  auto elsewhere = shots::screenshots_in(folder, shots::imported_in(ledger(), data / "Other Library"));
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->paths, (std::vector<std::string>{shot.string()}));

  // Importing it again records it once.
  ASSERT_TRUE(import(request({shot.string()})));
  // The library is named by its plain path here while the ledger is keyed by the canonical root,
  // so this also checks that the lookup bridges the two.
  EXPECT_EQ(shots::imported_in(ledger(), data / "Library").size(), 1u);
}

TEST_F(ScreenshotTest, AnUnreadableLedgerIsMovedAsideBeforeTheNextWrite) {
  write(ledger(), "{not a ledger");
  // A damaged ledger reads as empty, and reading alone does not have to move it; the import below
  // is what triggers that.
  EXPECT_TRUE(shots::read_ledger(ledger()).empty());
  auto shot = png(home / "Pictures" / "Screenshot 1.png");
  ASSERT_TRUE(import(request({shot.string()})));
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(data))
    if (entry.path().filename().string().starts_with("screenshot-imports.unreadable-")) aside.push_back(entry.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read(aside[0]), "{not a ledger");
  EXPECT_EQ(shots::imported_in(ledger(), data / "Library").size(), 1u);

  // A second damaged ledger in the same second goes beside the first, never over it.
  write(ledger(), "[]");
  // The text "[]" is valid JSON of the wrong shape and must be set aside too. The picture named
  // here was never created, so remember has to accept a path without a file.
  ASSERT_TRUE(shots::remember(ledger(), data / "Library", {home / "Pictures" / "Screenshot 2.png"}));
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(data))
    count += entry.path().filename().string().starts_with("screenshot-imports.unreadable-");
  EXPECT_EQ(count, 2u);
}

TEST_F(ScreenshotTest, TheLedgerKeepsTheLatestFiftyThousandPerLibrary) {
  std::vector<fs::path> paths;
  // The numbers run from 0 to 50,000, which is one path over the limit. The oldest, number 0, must
  // go, leaving number 1 at the front.
  for (int i = 0; i < 50'001; ++i) paths.push_back(fs::path("/nowhere") / fmt::format("Screenshot {}.png", i));
  ASSERT_TRUE(shots::remember(ledger(), data / "Library", paths));
  // The entry is copied because the map returned by read_ledger is gone after this statement. Only
  // one library was written, so the first entry is the right one.
  auto kept = shots::read_ledger(ledger()).begin()->second;
  ASSERT_EQ(kept.size(), 50'000u);
  EXPECT_EQ(kept.front(), "/nowhere/Screenshot 1.png");
}

}  // namespace
}  // namespace quorbit::desktop::imports::testing
