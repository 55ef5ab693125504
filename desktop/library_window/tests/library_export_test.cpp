// Exporting a library item through the headless shell's scripted save dialog: the
// quality and format checks come before any dialog, a cancelled dialog writes nothing,
// and the library's own folder is refused as a destination.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/files/files.h"
#include "core/ids/ids.h"
#include "desktop/capture/tests/fixture.h"
#include "desktop/library_window/transfer.h"
#include "library/tests/png_fixture.h"

namespace quorbit::desktop::library_window {
namespace {

namespace fs = std::filesystem;

// The base class is constructed before these members, so dir is ready when answers is derived from
// it.
struct LibraryExport : capture::testing::CaptureApp {
  fs::path answers = dir / "answers.txt";
  // Stays empty until add() has run, so a test must add an item before building a path from it.
  fs::path library_root;

  void SetUp() override {
    CaptureApp::SetUp();
    ::setenv("QUORBIT_DIALOG_ANSWERS", answers.c_str(), 1);
  }
  // The variable belongs to the whole process, so it is removed here to keep one test's answers
  // away from the next.
  void TearDown() override {
    ::unsetenv("QUORBIT_DIALOG_ANSWERS");
    CaptureApp::TearDown();
  }
  // Writes one line per expected dialog, in the order the dialogs open. Opening the stream
  // truncates the file, so a second call replaces the earlier answers.
  void script(const std::vector<std::string>& lines) {
    std::ofstream out(answers);
    for (const auto& line : lines) out << line << "\n";
  }
  // Ingests one item and returns its id. The png parameter is held by value, so the string_view
  // handed to ingest stays valid for the whole call.
  std::string add(library::NewPayload payload, std::optional<std::string> png = std::nullopt) {
    auto made = library_service::with_slot(
        h, [&](library_service::LibrarySlot& slot) -> std::expected<std::string, std::string> {
          auto library = library_service::store(slot);
          if (!library) return std::unexpected(library.error());
          library_root = (*library)->root();
          library::NewItem item;
          item.id = core::new_uuid();
          item.context = {"region", "2026-01-02T03:04:05.000Z", {}, "", std::nullopt};
          item.payload = std::move(payload);
          auto got = (*library)->ingest(item, png ? std::optional<std::string_view>(*png) : std::nullopt);
          if (!got) return std::unexpected(got.error().message);
          return got->id;
        });
    // The streamed error() is evaluated only if the expectation fails. The test then carries on
    // with an empty id, so this message is the one to read first.
    EXPECT_TRUE(made) << made.error();
    return made.value_or("");
  }
  // Reads raw bytes, without newline translation. A file that does not exist reads as an empty
  // string, so comparing with the expected content also proves that the file was written.
  static std::string read(const fs::path& path) {
    std::stringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
  }
};

TEST_F(LibraryExport, ChecksComeFirstACancelWritesNothingAndTheLibraryFolderIsRefused) {
  std::string text = add(library::NewText{"exported words"});
  // No answers have been scripted yet, so these three refusals have to come without a dialog's
  // answer. 0 and 101 are the values just outside the accepted range of 1 to 100.
  EXPECT_EQ(library_export_item(h, "library", text, std::nullopt, std::uint8_t(0)).error(),
            "JPG quality must be between 1% and 100%.");
  EXPECT_EQ(library_export_item(h, "library", text, std::nullopt, std::uint8_t(101)).error(),
            "JPG quality must be between 1% and 100%.");
  EXPECT_EQ(library_export_item(h, "library", text, ImageExportFormat::jpg, std::nullopt).error(),
            "Image formats are only available for screenshots.");

  fs::path out = dir / "out";
  fs::create_directories(out);
  // One answer for each of the three exports below: a cancel, a file in out, and a file inside the
  // library folder.
  script({"cancel", (out / "words.txt").string(), (library_root / "inside.txt").string()});
  // A cancel is the value false, not an error; true means the file was written.
  EXPECT_EQ(library_export_item(h, "library", text, std::nullopt, std::nullopt), false);
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_EQ(library_export_item(h, "library", text, std::nullopt, std::nullopt), true);
  EXPECT_EQ(read(out / "words.txt"), "exported words");
  EXPECT_EQ(library_export_item(h, "library", text, std::nullopt, std::nullopt).error(),
            "Choose a destination outside the library folder to preserve its original files.");
  // The refusal must come before anything is created, so not even an empty file may be left in the
  // library.
  EXPECT_FALSE(fs::exists(library_root / "inside.txt"));
}

TEST_F(LibraryExport, AScreenshotIsWrittenAsStoredOrAsJpg) {
  std::string png = library::testing::make_png(30, 20, 4);
  std::string shot = add(library::NewImage{30, 20}, png);
  fs::path out = dir / "out";
  fs::create_directories(out);
  // shot.png appears twice because the JPG export that is refused for its filename still uses up a
  // dialog answer: the name can be checked only after it is chosen.
  script({(out / "shot.png").string(), (out / "shot.png").string(), (out / "shot.jpg").string()});
  EXPECT_EQ(library_export_item(h, "library", shot, std::nullopt, std::nullopt), true);
  // Without a format the stored bytes are copied unchanged, not encoded again. EXPECT_TRUE on the
  // comparison keeps binary data out of the failure output.
  EXPECT_TRUE(read(out / "shot.png") == png);
  EXPECT_EQ(library_export_item(h, "library", shot, ImageExportFormat::jpg, std::uint8_t(90)).error(),
            "Choose a .jpg filename for this image format.");
  EXPECT_EQ(library_export_item(h, "library", shot, ImageExportFormat::jpg, std::uint8_t(90)), true);
  // JPEG data starts with these three bytes, so this checks the content and not just the file's
  // extension.
  EXPECT_EQ(read(out / "shot.jpg").substr(0, 3), "\xFF\xD8\xFF");
}

// An exported recording and text are the user's files: the mask the user started the
// program with, not the program's private one.
TEST_F(LibraryExport, ExportsTakeTheUsersMask) {
  // The length 24 is needed because the literal starts with a zero byte and would otherwise give
  // an empty string. It is 4 + 8 + 4 + 8 bytes, matching the size 0x18 at its start. The literal
  // is split after \x18 because the following f would be read as another hex digit.
  std::string mp4(
      "\0\0\0\x18"
      "ftypisom\0\0\0\0isommp41",
      24);
  mp4 += std::string(100, 'v');
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before it is ingested.
  std::ofstream(dir / "take.mp4", std::ios::binary) << mp4;
  auto recording =
      library_service::with_slot(h, [&](library_service::LibrarySlot& slot) -> std::expected<std::string, std::string> {
        auto library = library_service::store(slot);
        if (!library) return std::unexpected(library.error());
        library::NewItem item;
        item.id = core::new_uuid();
        item.context = {"screen", "2026-01-02T03:04:05.000Z", {}, "", std::nullopt};
        // The size matches the 16 by 12 poster passed to ingest_video below.
        item.payload = library::NewVideo{16, 12, 2.0};
        auto got = (*library)->ingest_video(item, dir / "take.mp4", library::testing::make_png(16, 12));
        if (!got) return std::unexpected(got.error().message);
        return got->id;
      });
  // ASSERT instead of EXPECT, because *recording is dereferenced further down.
  ASSERT_TRUE(recording) << recording.error();
  std::string text = add(library::NewText{"exported words"});
  fs::path out = dir / "out";
  fs::create_directories(out);
  script({(out / "take.mp4").string(), (out / "words.txt").string()});
  // Set before keep_new_files_private so that 027 is in force as the user's mask when the private
  // one replaces it. The previous mask is kept, since the mask applies to the whole process.
  const mode_t before = ::umask(027);
  core::files::keep_new_files_private();  // as main does
  EXPECT_EQ(library_export_item(h, "library", *recording, std::nullopt, std::nullopt), true);
  EXPECT_EQ(library_export_item(h, "library", text, std::nullopt, std::nullopt), true);
  // Ends the private mask first; the umask call after it then brings back the mask from before the
  // test.
  core::files::restore_user_file_mask();
  ::umask(before);
  EXPECT_EQ(read(out / "take.mp4"), mp4);
  // A file created with 0666 under mask 027 gets 0640, whereas a mask of 077 would give 0600. The
  // group's read bit therefore shows that the user's mask was applied to both kinds of export.
  for (const auto& file : {out / "take.mp4", out / "words.txt"})
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640)) << file;
}

}  // namespace
}  // namespace quorbit::desktop::library_window
