// A region capture from the shortcut to the edited picture, as a user goes through it:
// the region shortcut opens the selection overlay, a drag over a line of words captures
// them, the capture is in the library and its card appears; a click on the card opens
// the editor, where a box and a redaction are drawn with the pointer and saved with
// Ctrl+S. The library's search finds the capture by a word it read, and the saved
// picture holds only the redaction's fill under it.
#include "desktop/app/tests/x11/journey.h"

#include <algorithm>
#include <fstream>

#include "desktop/records/placement.h"
#include "tests/support/pixels.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::app {
namespace {

using namespace testing;

void move_and_drag(const test_support::XServer& x, int x0, int y0, int x1, int y1) {
  ASSERT_EQ(
      on_display(x, "xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1 mousemove " +
                        std::to_string((x0 + x1) / 2) + " " + std::to_string((y0 + y1) / 2) + " mousemove " +
                        std::to_string(x1) + " " + std::to_string(y1) + " mouseup 1"),
      0);
}

// The words the library holds for its items, as their item files keep them.
std::string stored_words(const test_support::ProgramHome& home) {
  std::string words;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(home.library() / "metadata" / "items", ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    auto item = core::json::parse(test_support::read_file(it->path()));
    if (item && item->contains("context")) words += (*item)["context"].value("ocr_text", std::string()) + "\n";
  }
  return words;
}

TEST(RegionJourney, ARegionIsCapturedEditedRedactedAndFoundByItsWords) {
  // The editor takes 80 % of the work area beside the card column's strip: the screen
  // is wider than the test servers' 1512 by the strip, so that the editor is as wide as
  // the drags below expect.
  test_support::XServer x(
      {.window_manager = true, .width = 1512 + unsigned(records::placement::card_column_width), .height = 944});
  // Control+Alt+R captures a region.
  TrayProgram quorbit("quorbit-region-journey",
                      R"({"onboardingVersion": 1, "CaptureRegionHotKey": )" +
                          test_support::stored_binding(R"({"keyCode":15,"modifiers":6144,"keyLabel":"R"})") + "}");
  // ImageMagick's viewer shows a line of large words at the screen's top left.
  auto words = quorbit.home.path() / "words.png";
  ASSERT_EQ(std::system(("convert -size 760x160 xc:white -fill black -pointsize 56 -annotate +20+100 "
                         "'Quorbit reads words' " +
                         words.string())
                            .c_str()),
            0);
  test_support::Child viewer({"/usr/bin/display", "-geometry", "+0+0", words.string()}, x.name(), false);
  ASSERT_TRUE(quorbit.start(x)) << quorbit.home.log();

  ASSERT_EQ(on_display(x, "xdotool key ctrl+alt+r"), 0);
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::pointer_grabbed(x.display()); }, 30s))
      << quorbit.home.log();
  move_and_drag(x, 2, 50, 720, 200);
  ASSERT_TRUE(test_support::wait_until([&] { return quorbit.items() == 1; }, 30s)) << quorbit.home.log();
  std::optional<test_support::ShownWindow> card;
  ASSERT_TRUE(test_support::wait_until(
      [&] { return (card = test_support::shown_window(x.display(), "Quorbit screenshots")).has_value(); }, 30s))
      << quorbit.home.log();
  // The card has slid in and drawn.
  ASSERT_TRUE(card = test_support::settled_window(x.display(), "Quorbit screenshots")) << quorbit.home.log();
  // The card is the lit part at the foot of its column, which is clear on the black root
  // (higher up, the column may show what its window held before it was drawn).
  const int middle = card->x + int(card->width) / 2;
  std::optional<int> foot;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        for (int y = card->y + int(card->height) - 1; !foot && y > card->y; y -= 4)
          if (test_support::screen_pixel(x.display(), middle, y).value_or(0) != 0) foot = y;
        return foot.has_value();
      },
      20s));
  // The pointer rests on the card's picture: the card shows its controls.
  const auto column = area(card->x, card->y, card->width, card->height);
  const auto resting = test_support::window_picture(x.display(), column);
  ASSERT_EQ(on_display(x, "xdotool mousemove " + std::to_string(middle) + " " + std::to_string(*foot - 60)), 0);
  ASSERT_TRUE(shows_change(x, column, resting)) << "the card did not see the pointer come";
  // A double click on it opens the editor, and the card goes as the editor comes. Two clicks
  // the card did not take as one (too far apart on a busy machine) leave it where it was with
  // no editor: only then does the user click again, and never where the card has gone.
  // The editor is the large window on the screen: the shell keeps windows mapped far off
  // it between uses, and on a busy machine a large one stands there before the editor comes.
  std::optional<test_support::ShownWindow> editor;
  auto editor_shown = [&] {
    for (const auto& w : test_support::shown_windows(x.display(), [](Display*, Window) { return true; }))
      if (w.width > 800 && w.height > 600 && w.x >= 0 && w.y >= 0) editor = w;
    return editor.has_value();
  };
  for (int attempt = 0; attempt < 3 && !editor; ++attempt) {
    if (attempt > 0) {
      ASSERT_NE(test_support::screen_pixel(x.display(), middle, *foot).value_or(0), 0UL)
          << "the card went without an editor\n"
          << quorbit.home.log();
    }
    ASSERT_EQ(on_display(x, "xdotool click --repeat 2 --delay 80 1"), 0);
    test_support::wait_until(editor_shown, 30s);
  }
  ASSERT_TRUE(editor) << quorbit.home.log();
  // The page has drawn, and shows the capture: its white fills the middle of the canvas
  // (the window maps before its page has painted, and the capture is decoded after that).
  ASSERT_TRUE(editor = test_support::settled_window(x.display(), *editor)) << quorbit.home.log();
  const auto middle_band = area(editor->x, editor->y + int(editor->height) / 2 - 80, editor->width, 40);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        auto band = test_support::window_picture(x.display(), middle_band);
        return 2 * std::size_t(std::ranges::count(band, 0xFFFFFFUL)) > band.size();
      },
      30s))
      << "the editor never showed the capture\n"
      << quorbit.home.log();
  // The editor came up with the keyboard: the tool keys go to it.
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::holds_input_focus(x.display(), *editor); }, 20s))
      << "the keys go elsewhere than the editor just opened";
  // The picture fills the editor's width in the middle of its canvas: a box over the
  // first word, a redaction over the last. Each key shows its tool chosen in the editor's
  // toolbar, and each drag its shape on the canvas, before the next step.
  const int cx = editor->x + int(editor->width) / 2, cy = editor->y + int(editor->height) / 2 - 60;
  const auto toolbar = area(editor->x, editor->y, editor->width, 120);
  auto choose = [&](const std::string& key) {
    auto before = test_support::window_picture(x.display(), toolbar);
    ASSERT_EQ(on_display(x, "xdotool key " + key), 0);
    EXPECT_TRUE(shows_change(x, toolbar, before)) << "pressing " << key << " chose no tool";
  };
  auto draw = [&](int x0, int y0, int x1, int y1) {
    const auto shape = area(x0 - 4, y0 - 4, unsigned(x1 - x0 + 8), unsigned(y1 - y0 + 8));
    auto before = test_support::window_picture(x.display(), shape);
    move_and_drag(x, x0, y0, x1, y1);
    EXPECT_TRUE(shows_change(x, shape, before)) << "the drag drew nothing";
  };
  choose("r");
  draw(cx - 540, cy - 60, cx - 250, cy + 40);
  choose("x");
  draw(cx + 20, cy - 60, cx + 260, cy + 40);
  ASSERT_EQ(on_display(x, "xdotool key ctrl+s"), 0);
  ASSERT_TRUE(test_support::wait_until([&] { return quorbit.home.library_files("metadata/edits", ".json") == 1; }, 30s))
      << quorbit.home.log();
  // A second start hands over a "picture" that is none: the running program says why it
  // cannot open it and the library keeps its one item.
  const auto bogus = quorbit.home.path() / "not-a-picture.png";
  std::ofstream(bogus) << "plain text, not a picture";
  auto second_options = quorbit.home.options(x.display(), {"DBUS_SESSION_BUS_ADDRESS=" + quorbit.bus.address()});
  second_options.errors = quorbit.home.path() / "second.log";
  second_options.args = {"--preview", bogus.string()};
  test_support::Program second(second_options);
  EXPECT_TRUE(test_support::Program::exited_cleanly(second.wait(30s)))
      << test_support::read_file(second_options.errors);
  EXPECT_TRUE(test_support::wait_until(
      [&] { return quorbit.home.log().find("Could not open screenshot: ") != std::string::npos; }, 20s))
      << quorbit.home.log();
  EXPECT_TRUE(test_support::wait_until(
      [&] { return test_support::shown_window(x.display(), "Could not open screenshot").has_value(); }, 20s));
  ASSERT_EQ(on_display(x, "xdotool search --name 'Could not open screenshot' windowactivate --sync key Return"), 0);
  EXPECT_EQ(quorbit.items(), 1u);
  // The saved picture is read again in the background; the search below needs its words.
  EXPECT_TRUE(
      test_support::wait_until([&] { return stored_words(quorbit.home).find("reads") != std::string::npos; }, 30s))
      << stored_words(quorbit.home);
  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);

  auto library = library::Library::open(quorbit.home.library());
  ASSERT_TRUE(library) << library.error().message;
  library::Query search;
  search.text = "reads";
  auto found = library->query(search);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->items.size(), 1u) << "the search does not find the capture by a word it read";
  const auto id = found->items[0].id;
  auto edits = core::json::parse(
      test_support::read_file(quorbit.home.library() / "metadata" / "edits" / id.substr(0, 2) / (id + ".json")));
  ASSERT_TRUE(edits) << edits.error().message;
  std::vector<std::string> kinds;
  std::optional<core::json::Value> redaction;
  for (const auto& a : (*edits)["document"]["annotations"]) {
    kinds.push_back(a["kind"].get<std::string>());
    if (kinds.back() == "redact") redaction = a;
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"box", "redact"}));
  ASSERT_TRUE(redaction);
  auto picture = records::decode_rgba(test_support::read_file(*library->asset_path(id)));
  ASSERT_TRUE(picture) << picture.error();
  // Inside the redaction's rectangle (its edges fill_left aside) every pixel is the fill.
  const int fill_left = int((*redaction)["x"].get<double>()) + 2, fill_top = int((*redaction)["y"].get<double>()) + 2;
  const int fill_right = int((*redaction)["x"].get<double>() + (*redaction)["width"].get<double>()) - 2;
  const int fill_bottom = int((*redaction)["y"].get<double>() + (*redaction)["height"].get<double>()) - 2;
  ASSERT_LT(fill_left, fill_right);
  ASSERT_LT(fill_top, fill_bottom);
  std::size_t other = 0;
  for (int y = fill_top; y < fill_bottom; ++y)
    for (int i = fill_left; i < fill_right; ++i)
      other += test_support::pixel(*picture, i, y) != std::vector<std::uint8_t>{0, 0, 0, 255};
  EXPECT_EQ(other, 0u) << "the saved picture shows more than the fill under the redaction";
}

}  // namespace
}  // namespace quorbit::desktop::app
