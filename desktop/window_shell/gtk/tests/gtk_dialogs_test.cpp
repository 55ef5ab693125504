// The GTK dialogs and clipboard on a private X server, driven as a person would: keys
// typed with xdotool into the real file chooser, the selection read back with xclip.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"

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

// The dialog titled `title` as the loop sees it: whether it has the keyboard, and the text
// of its focused entry (nullopt while its focus is not an entry). Nothing while it is not
// shown.
struct ShownChooser {
  bool active = false;
  std::optional<std::string> entry;
};
std::optional<ShownChooser> shown_chooser(const AppHandle& app, const std::string& title) {
  auto answer = std::make_shared<std::promise<std::optional<ShownChooser>>>();
  auto result = answer->get_future();
  (void)app.loop().post([title, answer] {
    std::optional<ShownChooser> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      auto* window = GTK_WINDOW(w->data);
      const char* shown_title = gtk_window_get_title(window);
      if (!shown_title || title != shown_title || !gtk_widget_get_mapped(GTK_WIDGET(window))) continue;
      found = ShownChooser{.active = bool(gtk_window_is_active(window)), .entry = std::nullopt};
      if (GtkWidget* focus = gtk_window_get_focus(window); focus && GTK_IS_ENTRY(focus))
        found->entry = gtk_entry_get_text(GTK_ENTRY(focus));
    }
    g_list_free(windows);
    answer->set_value(found);
  });
  return result.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? result.get() : std::nullopt;
}

// The folder a chooser answered, or why there is none: "cancelled", or no answer within
// 20 s, or the chooser gone without one.
std::string chosen_folder(std::future<std::optional<std::string>>& answer) {
  if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "no answer in 20 s";
  try {
    return answer.get().value_or("cancelled");
  } catch (const std::future_error&) {
    return "the chooser went away without an answer";
  }
}

TEST(GtkDialogs, AFolderTypedIntoTheChooserComesBackAndEscapeGivesNone) {
  GtkHarness h;
  auto folder = std::filesystem::temp_directory_path() / ("chosen-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::string typed, escaped;
  run_beside(h, [&](const AppHandle& app) {
    // Each key goes in once the chooser shows what the last one did.
    auto shows = [&](const std::string& title, const std::function<bool(const ShownChooser&)>& done) {
      return test_support::wait_until([&] {
        const auto now = shown_chooser(app, title);
        return now && done(*now);
      });
    };
    auto first = app.dialogs().choose_folder({.parent = "a", .title = "Choose a test folder"});
    shell("xdotool search --sync --name 'Choose a test folder' windowactivate --sync >/dev/null 2>&1");
    EXPECT_TRUE(shows("Choose a test folder", [](const ShownChooser& c) { return c.active; }));
    // The first "/" opens the chooser's location entry, and the path is pasted over what
    // it holds: keys typed into the entry while it still loads the folder it completes
    // from are lost.
    shell("xdotool type /");
    EXPECT_TRUE(shows("Choose a test folder", [](const ShownChooser& c) { return c.entry == "/"; }))
        << "the location entry did not open";
    const auto path = folder.string() + "/";
    shell("printf '%s' '" + path + "' | xclip -selection clipboard >/dev/null 2>&1 && xdotool key ctrl+a ctrl+v");
    EXPECT_TRUE(shows("Choose a test folder", [&](const ShownChooser& c) { return c.entry == path; }))
        << "the folder's path is not in the location entry: "
        << shown_chooser(app, "Choose a test folder").value_or(ShownChooser{}).entry.value_or("(no entry)");
    shell("xdotool key Return");
    typed = chosen_folder(first);
    auto second = app.dialogs().choose_folder({.parent = "a", .title = "Choose another folder"});
    shell("xdotool search --sync --name 'Choose another folder' windowactivate --sync >/dev/null 2>&1");
    EXPECT_TRUE(shows("Choose another folder", [](const ShownChooser& c) { return c.active; }));
    shell("xdotool key Escape");
    escaped = chosen_folder(second);
  });
  EXPECT_EQ(typed, folder.string());
  EXPECT_EQ(escaped, "cancelled");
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
