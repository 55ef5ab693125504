// The blocking steps: image reads and their sentences, the page thumbnail's geometry,
// the dialog steps and the platform steps over the headless platform.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/ids/ids.h"
#include "desktop/bookmark/page_thumbnail.h"
#include "desktop/clipboard_history/steps.h"
#include "desktop/dictation/steps.h"
#include "desktop/dispatch/chooser.h"
#include "desktop/library_service/steps.h"
#include "desktop/microphone/steps.h"
#include "desktop/text_capture/steps.h"
#include "desktop/vips/vips.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::dispatch {
namespace {

using bookmark::page_thumbnail;
using clipboard_history::steps::choose_application;
using dictation::steps::read_selection;
using library_service::steps::opened_edits;
using library_service::steps::read_image_for_item;
using library_service::steps::read_unedited_image;
using library_service::steps::restore_folders;
using microphone::steps::microphone_test_start;
using platform::HeadlessPlatform;
using platform::Rect;
using text_capture::steps::recognise_text;

// Runs the steps against real temporary files, generated PNGs, scripted choosers and a headless
// platform, so no dialog, microphone or wait is needed. The Steps fixture gives each file test its
// own folder and removes it afterwards. The other tests pass the outside world in as arguments: a
// chooser closure that records requests, a sleep function that records durations, or a
// HeadlessPlatform whose answers are scripted before the call. They check the failure sentences as
// well as the results, since a sentence is all a caller gets on failure.
struct Steps : ::testing::Test {
  // The process id and the test's name keep tests that run at the same time out of each other's
  // folders.
  fs::path dir = fs::temp_directory_path() / ("quorbit-steps-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is handed to a reader.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
};

// A plain PNG of the given size.
std::string png(int width, int height) {
  // libvips has to be initialised before the first operation below.
  EXPECT_TRUE(vips::ready());
  VipsImage* black = nullptr;
  // libvips takes its options as name and value pairs, and the closing nullptr ends the list.
  // Three bands are asked for because the default is one.
  vips_black(&black, width, height, "bands", 3, nullptr);
  vips::Image image(black);
  void* bytes = nullptr;
  std::size_t size = 0;
  vips_pngsave_buffer(image.get(), &bytes, &size, nullptr);
  // The buffer belongs to the caller and comes from GLib's allocator, so it is copied out first
  // and then released with g_free.
  std::string out(static_cast<char*>(bytes), size);
  g_free(bytes);
  return out;
}

TEST_F(Steps, ReadStepsAnswerDataUrlsOrTheirSentences) {
  auto picture = png(4, 3);
  auto file = write("a.png", picture);
  // Built from the same bytes that were written, so the comparison also shows that the picture is
  // passed through without being encoded again.
  auto url = "data:image/png;base64," + core::base64_encode(picture);
  EXPECT_EQ(read_image_for_item(file), url);
  EXPECT_EQ(read_unedited_image(file), url);

  auto missing = dir / "missing.png";
  EXPECT_EQ(read_image_for_item(missing).error(), "The original is unavailable: No such file or directory");
  EXPECT_EQ(read_unedited_image(missing).error(), "The original image is unavailable: No such file or directory");
  // The name ends in .png on purpose: the content decides, not the extension.
  auto text = write("notes.png", "just text");
  EXPECT_EQ(read_unedited_image(text).error(), "The original image is unavailable: the file is not a PNG image.");
}

TEST_F(Steps, OpenedEditsNeedTheirPicture) {
  auto file = write("base.png", png(2, 2));
  core::json::Value document{{"annotations", core::json::Value::array()}};
  auto edits = opened_edits(file, "cap-1", document);
  ASSERT_TRUE(edits);
  EXPECT_EQ(edits->capture_id, "cap-1");
  EXPECT_TRUE(edits->base_data_url.starts_with("data:image/png;base64,"));
  // An unreadable picture is an error: answering "no edits" would let a save drop them.
  auto lost = opened_edits(dir / "gone.png", "cap-1", document);
  // ASSERT rather than EXPECT, because error() below may only be read when there is no value.
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), "The picture beneath the edits is unavailable: No such file or directory");
}

TEST(PageThumbnail, FitsTheVisiblePageInto960By640) {
  // 3000 x 2000 pixels shown over 1500 x 1000 points makes two pixels per point. The whole page is
  // then 3000 x 2000 pixels, and the factor 0.32 fits both sides exactly: 960 x 640.
  auto display = png(3000, 2000);
  auto page = page_thumbnail(display, Rect{0, 0, 1500, 1000}, Rect{0, 0, 1500, 1000}, "https://example.com", "  ");
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->width, 960u);
  EXPECT_EQ(page->height, 640u);
  EXPECT_EQ(page->title, "https://example.com") << "a blank title is replaced by the address";
  EXPECT_EQ(page->id.size(), 36u);

  // A small visible part is scaled up to fit: 200 x 100 points, 400 x 200 pixels.
  auto part = page_thumbnail(display, Rect{0, 0, 1500, 1000}, Rect{-100, 900, 300, 400}, "https://a", "A");
  ASSERT_TRUE(part) << part.error();
  EXPECT_EQ(part->title, "A");
  EXPECT_EQ(part->width, 960u);
  // The page spans x from -100 to 200 and y from 900 to 1300, of which 0 to 200 and 900 to 1000
  // lie on the display. Width allows a factor of 960 / 400 = 2.4 and height 640 / 200 = 3.2; the
  // smaller one wins, and 200 x 2.4 = 480.
  EXPECT_EQ(part->height, 480u);
}

TEST(PageThumbnail, RefusesWithItsSentences) {
  auto display = png(300, 200);
  Rect screen{0, 0, 300, 200};
  struct Case {
    std::optional<Rect> bounds;
    Rect page;
    std::optional<std::string> url;
    std::string image;
    std::string sentence;
  };
  // Each row spoils one input and leaves the others usable, so the sentence can be traced to it. A
  // page starting at x = 300 on a display 300 wide shares an edge but no area, and counts as not
  // visible.
  const std::vector<Case> cases = {
      {std::nullopt, screen, "u", display, "Display bounds are unavailable."},
      {screen, Rect{300, 0, 50, 50}, "u", display,
       "The page is no longer visible on this display."},  // touches the edge
      {screen, Rect{0, 200, 50, 50}, "u", display, "The page is no longer visible on this display."},
      {screen, Rect{0, 0, 50, 50}, std::nullopt, display, "The page URL is unavailable."},
  };
  for (const auto& c : cases) {
    auto out = page_thumbnail(c.image, c.bounds, c.page, c.url, "t");
    ASSERT_FALSE(out) << c.sentence;
    EXPECT_EQ(out.error(), c.sentence);
  }
  auto undecodable = page_thumbnail("not a png", screen, Rect{0, 0, 50, 50}, "u", "t");
  ASSERT_FALSE(undecodable);
  // The words come from the image library, so only their presence is checked.
  EXPECT_FALSE(undecodable.error().empty());
}

TEST(DialogSteps, CancellingEitherChooserAnswersNothing) {
  std::vector<std::string> titles;
  int answered = 0;
  // The number of the question to cancel, counted from 1. Zero cancels none, because answered is
  // raised before it is compared.
  int cancel_at = 0;
  Chooser choose = [&](const ChooserRequest& r) -> StepResult<std::optional<fs::path>> {
    titles.push_back(r.title);
    EXPECT_TRUE(r.folders);
    EXPECT_EQ(r.parent_label, "library");
    if (++answered == cancel_at) return std::nullopt;
    return std::optional<fs::path>("/chosen/" + std::to_string(answered));
  };
  cancel_at = 2;
  auto cancelled = restore_folders(choose, "library");
  // Two layers are checked: the step did not fail, yet the optional inside it is empty.
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(*cancelled);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Choose a completed Quorbit backup", "Choose where to restore a new library"}));

  // The count starts again so that the two folders are numbered 1 and 2.
  answered = 0;
  cancel_at = 0;
  auto both = restore_folders(choose, "library");
  ASSERT_TRUE(both && *both);
  EXPECT_EQ((*both)->backup, "/chosen/1");
  EXPECT_EQ((*both)->destination, "/chosen/2");
}

TEST(DialogSteps, ChooseApplicationPicksADesktopFile) {
  HeadlessPlatform platform;
  platform.script<platform::Result<platform::InstalledApplication>>(
      "application_at_path", platform::InstalledApplication{"org.gnome.gedit", "Text Editor", "/x.desktop"});
  ChooserRequest seen;
  // The chooser reads this variable by reference at each call: empty it acts as a cancelled
  // dialog, and once a path is assigned the same chooser returns that path.
  std::optional<fs::path> answer;
  Chooser choose = [&](const ChooserRequest& r) -> StepResult<std::optional<fs::path>> {
    seen = r;
    return answer;
  };
  auto none = choose_application(choose, "clipboard-history", platform);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none) << "cancelled: none, not an error";
  // Cancelling must end the step before the platform is asked.
  EXPECT_EQ(platform.count("application_at_path"), 0u);
  EXPECT_EQ(seen.title, "Choose an Application");
  EXPECT_EQ(seen.filter_suffixes, std::vector<std::string>{".desktop"});
  EXPECT_FALSE(seen.folders);

  answer = "/usr/share/applications/org.gnome.gedit.desktop";
  auto chosen = choose_application(choose, "clipboard-history", platform);
  ASSERT_TRUE(chosen && *chosen);
  // The id comes from the scripted answer, so the chosen .desktop file need not exist on the
  // machine running the test.
  EXPECT_EQ((*chosen)->bundle_id, "org.gnome.gedit");

  platform.script<platform::Result<platform::InstalledApplication>>(
      "application_at_path", std::unexpected(platform::PlatformError::native("That is not an application.")));
  EXPECT_EQ(choose_application(choose, "clipboard-history", platform).error(), "That is not an application.");
}

TEST(PlatformSteps, SelectionIsAskedOnceMoreAfter120Milliseconds) {
  HeadlessPlatform platform;
  std::vector<std::chrono::milliseconds> slept;
  auto sleep = [&](std::chrono::milliseconds d) { slept.push_back(d); };
  // Nothing is scripted for selected_text yet, so both questions find no selection and the final
  // answer is none.
  EXPECT_EQ(read_selection(platform, sleep), std::nullopt);
  EXPECT_EQ(platform.count("selected_text"), 2u);
  EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(120)});

  platform.script<std::optional<std::string>>("selected_text", std::string("hello"));
  slept.clear();
  EXPECT_EQ(read_selection(platform, sleep), "hello");
  // The first question already had an answer, so the pause was skipped.
  EXPECT_TRUE(slept.empty());
}

TEST(PlatformSteps, PlatformFailuresBecomeTheirSentences) {
  HeadlessPlatform platform;
  platform.script<platform::Result<std::shared_ptr<platform::AudioRecording>>>(
      "start_audio_recording", std::unexpected(platform::PlatformError::native("No microphone is connected.")));
  EXPECT_EQ(microphone_test_start(std::nullopt, platform).error(), "No microphone is connected.");
  // This call is not scripted, so the headless platform's own error comes back, and the step
  // passes its text on unchanged.
  EXPECT_EQ(recognise_text("png", platform).error(), "recognize_text is not implemented on this platform yet");
}

}  // namespace
}  // namespace quorbit::desktop::dispatch
