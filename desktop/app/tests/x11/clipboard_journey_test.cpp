// The clipboard history as a user meets it in the running program: text and a picture
// copied by another program (xclip) appear in the history; a copy whose picture is not a
// PNG at all is passed over and the next copy is kept; the palette opens on its
// shortcut over a text field, typing filters it and Enter pastes into that field; a copy
// marked as a password (x-kde-passwordManagerHint = secret), with secrets not recorded,
// leaves no byte in history.sqlite3, its WAL or the picture folders.
#include "desktop/app/tests/x11/journey.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/png/encode.h"
#include "core/sqlite/sqlite.h"
#include "desktop/clipboard_history/tests/x11/palette_app.h"
#include "tests/support/clipboard_owner.h"

namespace quorbit::desktop::app {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The history's entries as the program stored them: "kind preview", newest first. Read
// only: opening the store itself would sweep the picture the program is writing.
std::vector<std::string> history(const test_support::ProgramHome& home) {
  std::vector<std::string> out;
  auto db = core::sqlite::Database::open(
      home.path() / ".local" / "share" / "quorbit" / "ClipboardHistory" / "history.sqlite3",
      core::sqlite::Database::Mode::read_only);
  auto rows =
      db ? db->prepare("SELECT kind, preview FROM entries ORDER BY copied_at DESC") : std::unexpected(db.error());
  while (rows && rows->step().value_or(false)) out.push_back(rows->column_text(0) + " " + rows->column_text(1));
  return out;
}

bool holds(const std::vector<std::string>& entries, const std::string& wanted) {
  return std::find(entries.begin(), entries.end(), wanted) != entries.end();
}

// Every file under the folder that holds the bytes.
std::vector<std::string> files_holding(const fs::path& folder, const std::string& bytes) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && test_support::read_file(it->path()).find(bytes) != std::string::npos)
      found.push_back(it->path().string());
  return found;
}

TEST(ClipboardJourney, CopiesReachTheHistoryThePalettePastesAndAPasswordLeavesNoTrace) {
  test_support::XServer x({.window_manager = true});
  // Control+Alt+V opens the palette; password copies are not recorded.
  TrayProgram quorbit("quorbit-clipboard-journey",
                      R"({"onboardingVersion": 1, "ClipboardHistoryRecordSecrets": false, "ClipboardHistoryHotKey": )" +
                          test_support::stored_binding(R"({"keyCode":9,"modifiers":6144,"keyLabel":"V"})") + "}");
  ASSERT_TRUE(quorbit.start(x)) << quorbit.home.log();
  auto copied = [&](const std::string& entry) {
    return test_support::wait_until([&] { return holds(history(quorbit.home), entry); }, 15s);
  };

  ASSERT_TRUE(test_support::xclip(x.display(), "journey alpha words"));
  ASSERT_TRUE(copied("text journey alpha words")) << quorbit.home.log();
  // A picture whose bytes are no PNG is passed over; the picture after it is kept.
  ASSERT_TRUE(test_support::xclip(x.display(), "not a picture at all", "image/png"));
  auto png = core::png::encode({40, 30, std::vector<std::uint8_t>(40 * 30 * 4, 200)}, core::png::Encoding::rgba_srgb);
  ASSERT_TRUE(png);
  ASSERT_TRUE(test_support::xclip(x.display(), *png, "image/png"));
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        auto entries = history(quorbit.home);
        return std::ranges::any_of(entries, [](const std::string& e) { return e.starts_with("image "); });
      },
      15s))
      << quorbit.home.log();
  EXPECT_EQ(history(quorbit.home).size(), 2u);

  const std::string secret = "correct-horse-battery-staple-4711";
  {
    test_support::ClipboardOwner owner(x.display(), {{"UTF8_STRING", secret}, {"x-kde-passwordManagerHint", "secret"}});
    // The monitor has asked what it offers and read on (the mark that makes it a secret).
    ASSERT_TRUE(test_support::wait_until([&] { return owner.requests() >= 2; }, 15s)) << quorbit.home.log();
  }
  ASSERT_TRUE(test_support::xclip(x.display(), "journey beta words"));
  ASSERT_TRUE(copied("text journey beta words")) << quorbit.home.log();
  EXPECT_EQ(history(quorbit.home).size(), 3u);

  // The palette over a text field: filter, Enter, and the words arrive in the field.
  desktop::testing::TextField field("Target", x.display());
  ASSERT_TRUE(field.ready());
  ASSERT_EQ(on_display(x, "xdotool key ctrl+alt+v"), 0);
  // The page takes the keyboard once it has drawn.
  ASSERT_TRUE(test_support::settled_window(x.display(), "Quorbit Clipboard History", 20s)) << quorbit.home.log();
  auto before = test_support::window_picture(x.display(), "Quorbit Clipboard History");
  ASSERT_EQ(on_display(x, "xdotool type --delay 40 alpha"), 0);
  // The list shows what the filter keeps.
  ASSERT_TRUE(test_support::settled_window(x.display(), "Quorbit Clipboard History", 10s, before));
  ASSERT_EQ(on_display(x, "xdotool key Return"), 0);
  EXPECT_TRUE(field.shows("journey alpha words", 15s)) << quorbit.home.log();

  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);
  EXPECT_EQ(files_holding(quorbit.home.path() / ".local" / "share" / "quorbit", secret), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorbit::desktop::app
