// Exports of a saved recording through the real video-capture helper: a trimmed copy
// becomes a library item of its own and a file of the trimmed length, a muted one has
// no sound, a cancelled save dialog answers null and leaves nothing behind; the exported
// file has the user's own mode.
#include <cstdlib>
#include <filesystem>

#include "core/files/files.h"
#include "desktop/library_service/video.h"
#include "desktop/video/tests/fixture.h"
#include "tests/support/command_output.h"

namespace quorbit::desktop::video::testing {
namespace {

std::string run_text(const std::string& command) { return test_support::command_output(command); }

struct ExportTest : VideoTest {
  library_service::SavedVideo original;
  fs::path out = root / "out";

  void SetUp() override {
    VideoTest::SetUp();
    headless->script("video_helper_command",
                     platform::Result<platform::ProcessCommand>(platform::ProcessCommand{
                         std::string(QUORBIT_BINARY_DIR) + "/helpers/video-capture/quorbit-video-capture", {}}));
    // A 2-second recording with a tone, as the helper would have left it in a job folder.
    auto job = root / "job" / "3e8d04e8-5903-430c-971a-a8e1bea08e35";
    fs::create_directories(job);
    fs::create_directories(out);
    const auto mp4 = (job / "recording.mp4").string(), png = (job / "poster.png").string();
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=30 -f lavfi -i "
                           "sine=frequency=440:sample_rate=48000 -t 2 -c:v libx264 -pix_fmt yuv420p -c:a aac '" +
                           mp4 + "' && ffmpeg -v error -i '" + mp4 + "' -frames:v 1 '" + png + "'")
                              .c_str()),
              0);
    auto saved = library_service::save_video(app, mp4, png, 2.0, 320, 240, "screen");
    ASSERT_TRUE(saved) << saved.error();
    original = *saved;
  }
  // The save dialogs' answers, one line each, in order.
  void answer(const std::string& lines) {
    std::ofstream(root / "answers") << lines << "\n";
    setenv("QUORBIT_DIALOG_ANSWERS", (root / "answers").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUORBIT_DIALOG_ANSWERS");
    VideoTest::TearDown();
  }
  std::size_t library_items() {
    auto listed = library_service::with_slot(app, [](library_service::LibrarySlot& slot) -> Answer<std::size_t> {
      auto library = library_service::store(slot);
      if (!library) return std::unexpected(library.error());
      auto page = (*library)->query({});
      if (!page) return std::unexpected(page.error().message);
      return page->items.size();
    });
    return listed.value_or(0);
  }
  Json probe(const fs::path& file) {
    return Json::parse(run_text("ffprobe -v error -show_streams -show_format -of json '" + file.string() + "'"));
  }
};

TEST_F(ExportTest, ATrimmedCopyIsANewItemOfTheTrimmedLength) {
  answer((out / "trimmed.mp4").string());
  auto copy = video_export(app, "video-capture", original.id, 0.5, 1.5, false);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_TRUE(copy->value("id", "").starts_with("export-"));
  EXPECT_EQ(copy->value("path", ""), (out / "trimmed.mp4").string());
  EXPECT_EQ(library_items(), 2u);
  // The user's file: their own mode, not the helper's private one.
  EXPECT_EQ(fs::status(out / "trimmed.mp4").permissions(), fs::perms(core::files::user_file_mode()));
  auto seen = probe(out / "trimmed.mp4");
  EXPECT_NEAR(std::stod(seen["format"]["duration"].get<std::string>()), 1.0, 0.05);
  EXPECT_EQ(seen["streams"].size(), 2u);
  for (const auto& entry : fs::directory_iterator(out))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
}

TEST_F(ExportTest, AMutedCopyHasNoSoundAndTheWholeUnmutedOneNoItem) {
  answer((out / "muted.mp4").string() + "\n" + (out / "whole.mp4").string());
  ASSERT_TRUE(video_export(app, "video-capture", original.id, 0, 2.0, true));
  auto seen = probe(out / "muted.mp4");
  ASSERT_EQ(seen["streams"].size(), 1u);
  EXPECT_EQ(seen["streams"][0]["codec_type"], "video");
  EXPECT_EQ(library_items(), 2u);
  auto whole = video_export(app, "video-capture", original.id, 0, 2.0, false);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(library_items(), 2u);  // the unchanged recording is the original item
  EXPECT_TRUE(fs::exists(out / "whole.mp4"));
}

TEST_F(ExportTest, ACancelledDialogAnswersNullAndARangeOutsideIsRefused) {
  answer("cancel\n" + original.path);
  auto cancelled = video_export(app, "video-capture", original.id, 0.5, 1.5, false);
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->is_null());
  EXPECT_EQ(library_items(), 1u);
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_EQ(video_export(app, "video-capture", original.id, 0, 2.06, false).error(),
            "Choose a trim range within the recording.");
  EXPECT_EQ(video_export(app, "video-capture", original.id, 1, 1, false).error(),
            "Choose a trim range within the recording.");
  EXPECT_EQ(video_export(app, "video-capture", original.id, 0, 2.05, false).error(),
            "Choose a new file to preserve the original recording.");
}

}  // namespace
}  // namespace quorbit::desktop::video::testing
