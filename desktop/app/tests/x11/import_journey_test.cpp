// An import as a user makes it in the running program: in the library window, Import →
// Folder… opens the system's folder chooser, where Home and the folder's name pick it; the
// import dialog files the folder's pictures (a PNG and a JPEG) into a new library folder
// of the folder's name and reports the damaged picture and a link pointing out of the
// folder, each with its sentence; Undo Import in Last Import takes everything the import
// added out of the library again, into its trash, and the folder on disk is untouched.
#include "desktop/app/tests/x11/journey.h"

#include "core/png/encode.h"
#include "desktop/platform/linux/screen_reading/vision/image_analysis.h"
#include "desktop/platform/linux/screen_reading/vision/text_recognition.h"
#include "desktop/records/placement.h"

#include <fstream>
#include <map>
#include <thread>

namespace quorbit::desktop::app {
namespace {

using namespace testing;

// The text the screen shows in a rectangle of the root, as Tesseract reads it (light
// text on the dark page: negated and enlarged first).
std::string screen_text(const test_support::XServer& x, int left, int top, int width, int height) {
  const auto file =
      std::filesystem::temp_directory_path() / ("quorbit-import-text-" + std::to_string(::getpid()) + ".png");
  on_display(x, "import -window root -crop " + std::to_string(width) + "x" + std::to_string(height) + "+" +
                    std::to_string(left) + "+" + std::to_string(top) + " -negate -resize 200% " + file.string());
  auto png = test_support::read_file(file);
  std::filesystem::remove(file);
  static platform::vision::ImageAnalysis analysis(platform::vision::TextRecognizer::shared());
  auto text = analysis.recognize_text(png);
  return text ? *text : "(" + text.error().display() + ")";
}

// A rectangle of a window, from its top-left corner.
struct Part {
  int dx, dy, width, height;
};

// Whether the text the screen shows in `part` of `window` holds `words`.
bool shows(const test_support::XServer& x, const test_support::ShownWindow& window, Part part,
           const std::string& words) {
  return screen_text(x, window.x + part.dx, window.y + part.dy, part.width, part.height).find(words) !=
         std::string::npos;
}

// The strip at the screen's right edge that our windows leave to the card column.
constexpr unsigned card_strip = unsigned(records::placement::card_column_width);

// How many of the library's items are in its trash, by their item files.
std::size_t trashed(const test_support::ProgramHome& home) {
  std::size_t n = 0;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(home.library() / "metadata" / "items", ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    auto item = core::json::parse(test_support::read_file(it->path()));
    n += item && item->contains("trashed_at") && !(*item)["trashed_at"].is_null();
  }
  return n;
}

// A click at a point of a window, from its top-left corner.
int click_in(test_support::XServer& x, const test_support::ShownWindow& window, int dx, int dy) {
  return on_display(x, "xdotool mousemove " + std::to_string(window.x + dx) + " " + std::to_string(window.y + dy) +
                           " sleep 0.3 click 1");
}

// Opens the library from the tray and its Import → Folder… chooser; the library window
// once the chooser is on screen, none when either did not show.
std::optional<test_support::ShownWindow> open_import_chooser(test_support::XServer& x, TrayProgram& quorbit) {
  auto library = quorbit.open_from_tray(x, "Open Library", "Quorbit Library");
  if (!library) return std::nullopt;
  // The page draws, the window manager places the window.
  if (!(library = test_support::settled_window(x.display(), "Quorbit Library"))) return std::nullopt;
  library = test_support::client_area(x.display(), *library);
  // Points of the library page, from the page's top-left corner: Import, then Folder…
  // once the menu has opened below it.
  const auto menu = area(library->x + 860, library->y + 30, 320, 120);
  const auto closed = test_support::window_picture(x.display(), menu);
  if (click_in(x, *library, 1080, 24) != 0 || !shows_change(x, menu, closed) || click_in(x, *library, 960, 86) != 0 ||
      !test_support::settled_window(x.display(), "Import images into Library", 30s))
    return std::nullopt;
  return library;
}

TEST(ImportJourney, AFolderOfPicturesIsFiledReportedAndUndone) {
  // Tall enough for the library (1180 × 800) inside its frame, and wide enough for it
  // beside the card column's strip, so that it opens at the size the clicks expect.
  test_support::XServer x({.window_manager = true, .width = 1280 + card_strip, .height = 900});
  TrayProgram quorbit("quorbit-import-journey", R"({"onboardingVersion": 1})");
  // The folder: a PNG, a JPEG, a PNG cut in half, and a link to a picture outside it.
  const auto folder = quorbit.home.path() / "Mixed";
  std::filesystem::create_directories(folder);
  auto png = core::png::encode({40, 30, std::vector<std::uint8_t>(40 * 30 * 4, 200)}, core::png::Encoding::rgba_srgb);
  ASSERT_TRUE(png);
  std::ofstream(folder / "grey.png", std::ios::binary) << *png;
  ASSERT_EQ(std::system(("convert -size 60x40 xc:red " + (folder / "red.jpg").string()).c_str()), 0);
  std::ofstream(folder / "broken.png", std::ios::binary) << png->substr(0, png->size() / 2);
  std::ofstream(quorbit.home.path() / "outside.png", std::ios::binary) << *png;
  std::filesystem::create_symlink(quorbit.home.path() / "outside.png", folder / "link.png");
  ASSERT_TRUE(quorbit.start(x)) << quorbit.home.log();

  auto library = open_import_chooser(x, quorbit);
  ASSERT_TRUE(library) << quorbit.home.log();
  std::optional<test_support::ShownWindow> chooser;
  ASSERT_TRUE(chooser = test_support::shown_window(x.display(), "Import images into Library"));
  auto click = [&](int dx, int dy) { return click_in(x, *library, dx, dy); };
  auto in_chooser = [&](int dx, int dy) {
    return "xdotool mousemove " + std::to_string(chooser->x + dx) + " " + std::to_string(chooser->y + dy) +
           " sleep 0.3 click 1";
  };
  // Home in the places, the folder's name in the location, Select.
  auto before = test_support::window_picture(x.display(), "Import images into Library");
  ASSERT_EQ(on_display(x, in_chooser(58, 79) + " sleep 1 key ctrl+l sleep 0.5 type --delay 30 Mixed"), 0);
  ASSERT_TRUE(test_support::settled_window(x.display(), "Import images into Library", 10s, before));
  before = test_support::window_picture(x.display(), "Quorbit Library");
  ASSERT_EQ(on_display(x, in_chooser(int(chooser->width) - 50, int(chooser->height) - 29)), 0);
  // The import dialog: Import. The two pictures are filed in a new folder named Mixed.
  ASSERT_TRUE(test_support::wait_until(
      [&] { return !test_support::shown_window(x.display(), "Import images into Library"); }, 10s));
  ASSERT_TRUE(test_support::settled_window(x.display(), "Quorbit Library", 15s, before)) << quorbit.home.log();
  ASSERT_EQ(click(738, 504), 0);
  ASSERT_TRUE(test_support::wait_until([&] { return quorbit.items() == 2; }, 30s)) << quorbit.home.log();
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        return filed(quorbit.home) == std::map<std::string, std::size_t>{{"Mixed", 2}};
      },
      10s));
  // Review in the import's report notice: the details name what was left out, and why.
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        return shows(x, *library, {560, 700, 620, 100}, "Review");
      },
      20s))
      << screen_text(x, library->x + 560, library->y + 700, 620, 100);
  ASSERT_EQ(click(903, 758), 0);
  std::string report;
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        report = screen_text(x, library->x + 310, library->y + 280, 560, 240);
        return report.find("broken.png") != std::string::npos &&
               report.find("This image is damaged or unsupported") != std::string::npos &&
               report.find("Symbolic links are not imported.") != std::string::npos;
      },
      10s))
      << report;
  before = test_support::window_picture(x.display(), "Quorbit Library");
  ASSERT_EQ(click(808, 483), 0);  // Done
  // Last Import, then its Undo Import.
  ASSERT_TRUE(test_support::settled_window(x.display(), "Quorbit Library", 10s, before));
  before = test_support::window_picture(x.display(), "Quorbit Library");
  ASSERT_EQ(click(75, 107), 0);
  ASSERT_TRUE(test_support::settled_window(x.display(), "Quorbit Library", 10s, before));
  ASSERT_EQ(click(77, 135), 0);
  EXPECT_TRUE(test_support::wait_until([&] { return trashed(quorbit.home) == 2; }, 20s)) << quorbit.home.log();
  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);

  // Undo took both pictures out of the library, into its trash; the folder on disk is
  // as it was.
  auto opened = library::Library::open(quorbit.home.library());
  ASSERT_TRUE(opened) << opened.error().message;
  auto shown = opened->query(library::Query{});
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->items.empty()) << "the undone import is still in the library";
  library::Query trash;
  trash.in_trash = true;
  auto trashed = opened->query(trash);
  ASSERT_TRUE(trashed);
  EXPECT_EQ(trashed->items.size(), 2u);
  EXPECT_EQ(test_support::read_file(folder / "grey.png"), *png);
  EXPECT_EQ(test_support::read_file(folder / "broken.png"), png->substr(0, png->size() / 2));
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.png"));
}

// The tray's Quit while the folder chooser waits for an answer: the program ends, the
// import's command told that its chooser went away.
TEST(ImportJourney, QuittingWithTheFolderChooserOpenEndsTheProgram) {
  test_support::XServer x({.window_manager = true, .width = 1280 + card_strip, .height = 800});
  TrayProgram quorbit("quorbit-import-quit", R"({"onboardingVersion": 1})");
  ASSERT_TRUE(quorbit.start(x)) << quorbit.home.log();
  ASSERT_TRUE(open_import_chooser(x, quorbit)) << quorbit.home.log();
  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);
}

}  // namespace
}  // namespace quorbit::desktop::app
