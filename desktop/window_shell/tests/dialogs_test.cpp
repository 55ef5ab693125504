// The dialogs and clipboard of the headless shell: one line per dialog, dismissed unless
// a file scripts the answers; a clipboard in memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desktop/window_shell/clipboard.h"
#include "desktop/window_shell/dialogs.h"

namespace quorbit::desktop::window_shell {
namespace {

TEST(HeadlessDialogs, EachDialogWritesOneLineAndIsDismissedUnlessScripted) {
  unsetenv("QUORBIT_DIALOG_ANSWERS");
  HeadlessDialogs dialogs;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(dialogs.confirm({.parent = "library", .title = "Delete 2 items?"}).get());
  EXPECT_TRUE(dialogs.open({.title = "Import"}).get().empty());
  EXPECT_EQ(dialogs.choose_folder({.parent = "settings", .title = "Choose a folder"}).get(), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Dialog confirm \"Delete 2 items?\" for library: cancelled\n"
            "Dialog open \"Import\" for no window: cancelled\n"
            "Dialog choose folder \"Choose a folder\" for settings: cancelled\n");

  auto script = std::filesystem::temp_directory_path() / ("dialog-answers-" + std::to_string(getpid()));
  std::ofstream(script) << "ok\n/tmp/a.png\t/tmp/b.png\ncancel\n/home/me/Pictures\n";
  setenv("QUORBIT_DIALOG_ANSWERS", script.c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(dialogs.confirm({.title = "Quit?"}).get());
  EXPECT_EQ(dialogs.open({.title = "Import", .multiple = true}).get(),
            (std::vector<std::string>{"/tmp/a.png", "/tmp/b.png"}));
  EXPECT_EQ(dialogs.save({.title = "Export"}).get(), std::nullopt);
  EXPECT_EQ(dialogs.choose_folder({.title = "Folder"}).get(), "/home/me/Pictures");
  EXPECT_EQ(dialogs.save({.title = "Nothing left"}).get(), std::nullopt);
  ::testing::internal::GetCapturedStderr();
  unsetenv("QUORBIT_DIALOG_ANSWERS");
  std::filesystem::remove(script);
}

TEST(MemoryClipboard, HoldsOneContentAtATime) {
  MemoryClipboard clipboard;
  EXPECT_EQ(clipboard.read_text().get(), std::nullopt);
  EXPECT_TRUE(clipboard.write_text("hello").get());
  EXPECT_EQ(clipboard.read_text().get(), "hello");
  EXPECT_FALSE(clipboard.write_png("not a picture").get());
  EXPECT_EQ(clipboard.read_text().get(), "hello");  // a refused write changes nothing
  std::string png = "\x89PNG\r\n\x1a\n....";
  EXPECT_TRUE(clipboard.write_png(png).get());
  EXPECT_EQ(clipboard.read_png().get(), png);
  EXPECT_EQ(clipboard.read_text().get(), std::nullopt);
  EXPECT_TRUE(clipboard.write_files({"/tmp/a b.png", "/tmp/c.png"}).get());
  EXPECT_EQ(clipboard.read_files().get(), (std::vector<std::string>{"/tmp/a b.png", "/tmp/c.png"}));
  EXPECT_EQ(clipboard.read_text().get(), "/tmp/a b.png\n/tmp/c.png");
  EXPECT_EQ(clipboard.read_png().get(), std::nullopt);
}

}  // namespace
}  // namespace quorbit::desktop::window_shell
