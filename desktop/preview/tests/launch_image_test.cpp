// The image named on the command line: which files are refused with which sentence, the
// capture made of a PNG, and the one message the task shows when it fails.
#include <gtest/gtest.h>

#include "core/ids/ids.h"
#include "desktop/app/tests/temp_folder.h"
#include "desktop/library_service/state.h"
#include "desktop/preview/content.h"
#include "desktop/preview/launch_image.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "library/tests/png_fixture.h"

namespace quorbit::desktop::preview {
namespace {

namespace fs = std::filesystem;

using Files = app::testing::TempFolder;

// Writes small files into a temporary folder and feeds them first to read_image alone, then to the
// whole open_image task on a headless app. The reading test checks the returned sentences and the
// capture's fields. The task test compares the complete standard error, so a message shown twice
// or in another order fails it. That app manages a library but no previews, which is why even a
// good PNG ends in a failure after it has been saved.
TEST_F(Files, OnlyAPngThatDecodesBecomesACapture) {
  auto png = library::testing::make_png(7, 5);
  struct Case {
    std::string name, bytes, sentence;
  };
  // The first two fail on the signature, one with other bytes and one cut off after three. The
  // third has a whole signature but half the data, so it reaches the decoder, whose detail follows
  // the fixed start of the sentence.
  for (const auto& c : std::vector<Case>{
           {"photo.jpg", "\xFF\xD8\xFF\xE0 not a png", "Choose a PNG image to preview."},
           {"short.png", "\x89PN", "Choose a PNG image to preview."},
           {"cut.png", png.substr(0, png.size() / 2), "The PNG could not be decoded: "},
       }) {
    auto read = preview::read_image(write(c.name, c.bytes));
    ASSERT_FALSE(read) << c.name;
    EXPECT_TRUE(read.error().starts_with(c.sentence)) << c.name << ": " << read.error();
  }
  // Never written, so opening fails before any check of the content, and the sentence names the
  // path and the system's reason.
  auto missing = preview::read_image(dir / "gone.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Could not open " + (dir / "gone.png").string() + ": No such file or directory");

  auto capture = preview::read_image(write("shot.png", png));
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_EQ(capture->width, 7u);
  EXPECT_EQ(capture->height, 5u);
  EXPECT_FALSE(capture->is_full_page);
  // The file has no id of its own; the capture is given one.
  EXPECT_TRUE(core::is_canonical_uuid(capture->id));
  EXPECT_EQ(capture->data_url, "data:image/png;base64," + core::base64_encode(png));  // the bytes as read
}

TEST_F(Files, TheTaskShowsItsFailureOnceAndALibraryFailureSeparately) {
  window_shell::App app{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  auto state = std::make_shared<library_service::LibraryState>(dir / "data");
  // Only the library state is managed. With no preview state, showing the card must fail.
  app.handle().manage(state);
  ::testing::internal::CaptureStderr();
  auto refused = open_image(app.handle(), write("photo.jpg", "\xFF\xD8\xFF").string(), false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Could not open screenshot: Choose a PNG image to preview.\n"
            "Dialog message \"Could not open screenshot\" for no window: cancelled\n");
  // The failure is returned as well as shown.
  EXPECT_FALSE(refused);

  // A PNG is read and saved for real even when no card can show it.
  ::testing::internal::CaptureStderr();
  auto opened = open_image(app.handle(), write("shot.png", library::testing::make_png(3, 3)).string(), true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Could not open screenshot: Previews are unavailable.\n"
            "Dialog message \"Could not open screenshot\" for no window: cancelled\n");
  EXPECT_FALSE(opened);
  {
    // The slot stays locked while the library is read, and the lock ends with this scope, before
    // open_image is called again.
    auto slot = state->lock_slot();
    // Exactly one item: the refused JPEG left nothing behind in the library.
    ASSERT_EQ(slot->references.size(), 1u);
    auto item = slot->library->get(slot->references.begin()->first);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, "Screenshot");
    EXPECT_EQ(item->context.capture_mode, "imported");
    // Closes the library so that the test can open the same folder itself below; otherwise that
    // open would be the one refused.
    slot->library.reset();
  }

  // Another opener holds the library: the failure is the library's, reported apart.
  auto holder = library::Library::open(dir / "data" / "Library");
  // The holder must live to the end of the test, since its open library is what makes the save
  // fail.
  ASSERT_TRUE(holder);
  ::testing::internal::CaptureStderr();
  (void)open_image(app.handle(), (dir / "shot.png").string(), false);
  // The save fails first and asks in a confirm dialog of its own. The task still goes on to the
  // card, whose failure brings the second dialog.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Library save failed: This library is already open in another process\n"
            "Dialog confirm \"Capture not saved\" for no window: cancelled\n"
            "Could not open screenshot: Previews are unavailable.\n"
            "Dialog message \"Could not open screenshot\" for no window: cancelled\n");
}

}  // namespace
}  // namespace quorbit::desktop::preview
