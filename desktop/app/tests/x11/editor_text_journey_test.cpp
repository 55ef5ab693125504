// The editor's text tool as a user types with it, beside openbox, a compositor and a tint2
// panel: a small picture opened at launch goes from its card into the editor (which
// shows it enlarged), and a six-word text is typed into it word by word. After every
// word the field shows all the words so far on one line: its text grows with each word
// and spans the field. Return commits the label, which is drawn where the field showed
// the words, with its selection's handles around the whole of it.
#include "desktop/app/tests/x11/journey.h"

#include <algorithm>

#include "tests/support/tint2_panel.h"

namespace quorbit::desktop::app {
namespace {

using namespace testing;

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
  bool empty() const { return right < left; }
  int width() const { return empty() ? 0 : right - left + 1; }
  void add(int x, int y) {
    if (empty()) {
      *this = {x, y, x, y};
      return;
    }
    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  }
};

// A text label in a picture of the screen: its red box, the light pixels of its words
// (in the box's middle rows, clear of the handles at its corners) and the white ones
// outside it, which are the handles'.
struct Label {
  Box box, words, handles;
};

Label label_in(const std::vector<unsigned long>& picture, const test_support::ShownWindow& part) {
  auto channel = [](unsigned long p, int shift) { return int((p >> shift) & 0xFF); };
  auto at = [&](int x, int y) { return picture[std::size_t(y) * part.width + std::size_t(x)]; };
  Label out;
  for (int y = 0; y < int(part.height); ++y)
    for (int x = 0; x < int(part.width); ++x) {
      const auto p = at(x, y);
      if (channel(p, 16) > 200 && channel(p, 8) < 120 && channel(p, 0) < 110) out.box.add(x, y);
    }
  if (out.box.empty()) return out;
  const int quarter = (out.box.bottom - out.box.top) / 4;
  for (int y = 0; y < int(part.height); ++y)
    for (int x = 0; x < int(part.width); ++x) {
      const auto p = at(x, y);
      const bool inside = x >= out.box.left && x <= out.box.right && y >= out.box.top && y <= out.box.bottom;
      if (inside && y > out.box.top + quarter && y < out.box.bottom - quarter && channel(p, 8) > 170)
        out.words.add(x, y);
      if (!inside && channel(p, 16) > 240 && channel(p, 8) > 240 && channel(p, 0) > 240) out.handles.add(x, y);
    }
  return out;
}

// The picture of `part` once it has stood still for `quiet` (read every 50 ms), or the
// last one read after 20 s.
std::vector<unsigned long> still_picture(const test_support::XServer& x, const test_support::ShownWindow& part,
                                         std::chrono::milliseconds quiet) {
  auto last = test_support::window_picture(x.display(), part);
  auto since = std::chrono::steady_clock::now();
  (void)test_support::wait_until(
      [&] {
        auto now = test_support::window_picture(x.display(), part);
        if (now != last) {
          last = std::move(now);
          since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since >= quiet;
      },
      20s, 50ms);
  return last;
}

TEST(EditorTextJourney, TheFieldShowsEveryWordAsTypedAndTheLabelKeepsItsPlaceAndHandles) {
  test_support::XServer x({.window_manager = true, .compositor = true, .width = 1920, .height = 1080});
  test_support::Tint2Panel panel(x);
  test_support::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  test_support::ProgramHome home("quorbit-editor-text-journey", R"({"onboardingVersion": 1})");
  // A plain blue picture of 400 × 150: the editor fits it about three times enlarged, so
  // a label's font is a few of its pixels.
  constexpr unsigned long blue = 0x3366AA;
  const auto picture = home.path() / "blue.png";
  ASSERT_EQ(std::system(("convert -size 400x150 xc:'#3366AA' " + picture.string()).c_str()), 0);
  auto options = home.options(x.display(), {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  options.args = {"--preview", picture.string()};
  test_support::Program program(options);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(home.launched()) << home.log();

  // The card is the picture at the foot of its column. A double click
  // on it opens the editor; one the card did not take as a double click leaves it where
  // it was, and the user clicks again.
  std::optional<test_support::ShownWindow> card;
  ASSERT_TRUE(card = test_support::settled_window(x.display(), "Quorbit screenshots")) << home.log();
  const int cx = card->x + int(card->width) / 2;
  std::optional<int> foot;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        for (int y = card->y + int(card->height) - 1; !foot && y > card->y; y -= 4)
          if (test_support::screen_pixel(x.display(), cx, y) == blue) foot = y;
        return foot.has_value();
      },
      20s));
  // Its middle, above the controls that come along its foot when the pointer is over it.
  int top = *foot;
  while (top > card->y && test_support::screen_pixel(x.display(), cx, top - 1) == blue) --top;
  const int cy = (top + *foot) / 2;
  std::optional<test_support::ShownWindow> editor;
  auto editor_shown = [&] {
    for (const auto& w : test_support::shown_windows(x.display(), [](Display*, Window) { return true; }))
      if (w.width > 800 && w.height > 600) editor = w;
    return editor.has_value();
  };
  ASSERT_EQ(on_display(x, "xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy)), 0);
  for (int attempt = 0; attempt < 3 && !editor; ++attempt) {
    ASSERT_EQ(on_display(x, "xdotool click --repeat 2 --delay 80 1"), 0);
    test_support::wait_until(editor_shown, 30s);
  }
  ASSERT_TRUE(editor) << home.log();
  ASSERT_TRUE(editor = test_support::settled_window(x.display(), *editor)) << home.log();
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::holds_input_focus(x.display(), *editor); }, 20s));
  // The picture in the middle of the canvas: its left edge on the middle row.
  const int middle = editor->y + int(editor->height) / 2 - 40;
  std::optional<int> picture_left;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        auto row = test_support::window_picture(x.display(), area(editor->x, middle, editor->width, 1));
        auto first = std::ranges::find(row, blue);
        if (first != row.end()) picture_left = editor->x + int(first - row.begin());
        return picture_left.has_value() && std::ranges::count(row, blue) > 900;
      },
      30s))
      << "the editor never showed the picture\n"
      << home.log();

  // The text tool, a click on the picture, then the words one by one.
  const int click_x = *picture_left + 60;
  const auto band = area(click_x - 40, middle - 50, 760, 130);
  ASSERT_EQ(on_display(x, "xdotool key t"), 0);
  ASSERT_EQ(on_display(x, "xdotool mousemove " + std::to_string(click_x) + " " + std::to_string(middle) + " click 1"),
            0);
  ASSERT_TRUE(test_support::wait_until(
      [&] { return !label_in(test_support::window_picture(x.display(), band), band).box.empty(); }, 20s))
      << "no text field came";
  const std::vector<std::string> words{"Quorbit", "shows", "every", "word", "while", "typing"};
  Label field;
  int shown = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto before = test_support::window_picture(x.display(), band);
    ASSERT_EQ(on_display(x, "xdotool type --delay 30 '" + std::string(i ? " " : "") + words[i] + "'"), 0);
    ASSERT_TRUE(shows_change(x, band, before)) << "typing '" << words[i] << "' changed nothing";
    // Every key is sent when xdotool returns, but a busy program can stop between two of
    // them for longer than two reads: the field is read once it has stood still for half
    // a second and shows its words grown across it, or after 20 s.
    test_support::wait_until(
        [&] {
          field = label_in(still_picture(x, band, 500ms), band);
          return field.words.width() > shown && field.words.width() * 10 >= field.box.width() * 7;
        },
        20s);
    ASSERT_FALSE(field.words.empty()) << "no words show after '" << words[i] << "'";
    // All the words so far, on one line across the field: as wide as the field less its
    // padding, and wider with every word.
    EXPECT_GT(field.words.width(), shown) << "the words shown did not grow with '" << words[i] << "'";
    EXPECT_GE(field.words.width() * 10, field.box.width() * 7)
        << "after '" << words[i] << "' the field's words cover " << field.words.width() << " of its "
        << field.box.width() << " pixels";
    EXPECT_LE(field.box.bottom - field.box.top, 60) << "the field broke its line";
    shown = field.words.width();
  }

  const auto typed = test_support::window_picture(x.display(), band);
  ASSERT_EQ(on_display(x, "xdotool key Return"), 0);
  // The label is drawn, selected, in the frame that takes the field away: read as fast as
  // the screen allows from the first change on, no picture shows the words gone.
  int changed = 0, bare = 0;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const auto now = test_support::window_picture(x.display(), band);
        if (now == typed) return false;
        const auto shown_now = label_in(now, band);
        bare += shown_now.words.empty() || shown_now.handles.empty();
        return ++changed >= 30;
      },
      10s, 0ms))
      << "Return did not commit the text";
  EXPECT_EQ(bare, 0) << bare << " of the first " << changed << " pictures after Return show no label or no handles";
  const auto label = label_in(still_picture(x, band, 500ms), band);
  // The label's words where the field showed them, and its box within its handles.
  EXPECT_NEAR(label.words.left, field.words.left, 3);
  EXPECT_NEAR(label.words.right, field.words.right, 3);
  ASSERT_FALSE(label.handles.empty()) << "the committed label is not selected";
  EXPECT_LE(label.handles.left, label.box.left);
  EXPECT_GE(label.handles.right, label.box.right);
  EXPECT_LE(label.handles.top, label.box.top);
  EXPECT_GE(label.handles.bottom, label.box.bottom);
  EXPECT_TRUE(test_support::Program::exited_cleanly(program.stop())) << home.log();
}

}  // namespace
}  // namespace quorbit::desktop::app
