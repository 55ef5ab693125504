// The GTK dialogs and clipboard on a private X server, driven as a person would: keys
// typed with xdotool into the real file chooser, the selection read back with xclip.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <future>

#include "tests/support/gtk_harness.h"

namespace quorbit::desktop::testing {
namespace {

// Runs the steps on a thread of their own while the loop runs, then ends the loop.
void run_beside(GtkHarness& h, std::function<void(const AppHandle&)> steps) {
  h.page("index.html", "<p>dialogs</p>");
  std::thread worker;
  h.run([&](const AppHandle& app) {
    ASSERT_TRUE(app.create_window({.label = "a", .url = "index.html"}));
    worker = std::thread([app, steps] {
      steps(app);
      app.force_exit(0);
    });
  });
  worker.join();
}

TEST(GtkDialogs, AFolderTypedIntoTheChooserComesBackAndEscapeGivesNone) {
  GtkHarness h;
  auto folder = std::filesystem::temp_directory_path() / ("chosen-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::optional<std::string> typed, escaped = "untouched";
  run_beside(h, [&](const AppHandle& app) {
    auto first = app.dialogs().choose_folder({.parent = "a", .title = "Choose a test folder"});
    shell("xdotool search --sync --name 'Choose a test folder' windowactivate --sync >/dev/null 2>&1");
    // The first "/" opens the chooser's location entry; the rest goes into it.
    shell("xdotool type / && sleep 0.4 && xdotool type --delay 20 '" + folder.string().substr(1) +
          "/' && sleep 0.3 && xdotool key Return");
    typed = first.get();
    auto second = app.dialogs().choose_folder({.parent = "a", .title = "Choose another folder"});
    shell("xdotool search --sync --name 'Choose another folder' windowactivate --sync >/dev/null 2>&1");
    shell("sleep 0.2; xdotool key Escape");
    escaped = second.get();
  });
  EXPECT_EQ(typed, folder.string());
  EXPECT_EQ(escaped, std::nullopt);
  std::filesystem::remove_all(folder);
}

TEST(GtkDialogs, AChooserStillOpenWhenTheProgramEndsTellsItsCallerItWentAway) {
  GtkHarness h;
  std::future<std::optional<std::string>> pending;
  run_beside(h, [&](const AppHandle& app) {
    pending = app.dialogs().choose_folder({.parent = "a", .title = "Choose a folder nobody picks"});
    shell("xdotool search --sync --onlyvisible --name 'Choose a folder nobody picks' >/dev/null 2>&1");
  });
  // The loop has ended with the chooser on screen: its caller must not wait for ever.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_THROW(pending.get(), std::future_error);
}

TEST(GtkDialogs, EscapeOrClosingAConfirmationIsCancelNeverTheDestructiveButton) {
  GtkHarness h;
  std::vector<bool> answers;
  run_beside(h, [&](const AppHandle& app) {
    auto ask = [&](const std::string& title, const std::string& keys) {
      auto answer = app.dialogs().confirm({.parent = "a",
                                           .title = title,
                                           .message = "The original can be restored from the library’s Trash.",
                                           .level = window_shell::DialogOptions::Level::warning,
                                           .ok_label = "Move to Trash"});
      shell("xdotool search --sync --name '" + title + "' windowactivate --sync >/dev/null 2>&1");
      shell("sleep 0.2; xdotool key " + keys);
      answers.push_back(answer.get());
    };
    ask("Discard the first", "Escape");
    ask("Discard the second", "alt+F4");  // the window manager closes the dialog
    ask("Discard the third", "Return");   // the accepting button is the default one
  });
  EXPECT_EQ(answers, (std::vector<bool>{false, false, true}));
}

TEST(GtkClipboard, TextAndFilesReachOtherProgramsAndComeBack) {
  GtkHarness h;
  std::string text_seen, uris_seen;
  std::optional<std::string> text_back;
  std::vector<std::string> files_back;
  run_beside(h, [&](const AppHandle& app) {
    EXPECT_TRUE(app.clipboard().write_text("Grüße from Quorbit").get());
    text_seen = shell("xclip -selection clipboard -o");
    text_back = app.clipboard().read_text().get();
    EXPECT_TRUE(app.clipboard().write_files({"/tmp/a b.png", "/tmp/c.png"}).get());
    uris_seen = shell("xclip -selection clipboard -o -t text/uri-list");
    files_back = app.clipboard().read_files().get();
    EXPECT_FALSE(app.clipboard().write_png("not a picture").get());
  });
  EXPECT_EQ(text_seen, "Grüße from Quorbit");
  EXPECT_EQ(text_back, "Grüße from Quorbit");
  EXPECT_EQ(uris_seen, "file:///tmp/a%20b.png\r\nfile:///tmp/c.png\r\n");
  EXPECT_EQ(files_back, (std::vector<std::string>{"/tmp/a b.png", "/tmp/c.png"}));
}

}  // namespace
}  // namespace quorbit::desktop::testing
