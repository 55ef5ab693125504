// Items leaving the library: file names, named drag copies in a private folder, the
// export guard and writers (with the scripted save dialog), and copies of recordings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "core/ids/ids.h"
#include "core/png/png.h"
#include "core/settings/state.h"
#include "desktop/library_service/file_names.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/tests/fixture.h"
#include "desktop/library_window/transfer.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::library_window {
namespace {

using library_service::item_file_name;
using library_service::normalize_context;
using library_service::testing::ServiceTest;
using test_support::read_file;

// Runs a command through the shell and returns its standard output, gathered in pieces of at most
// 255 characters. The exit status is dropped, so a failing command shows only through its output.
// The pipe is closed on return, and not at all if popen gave null.
std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

// The fixed creation time lets the expected file names be written out in full.
library::Item item_of(library::Payload payload, std::string title, std::string mode = "region") {
  library::Item item;
  item.title = std::move(title);
  item.created_at = "2026-03-04T09:15:02.000Z";
  item.context.capture_mode = std::move(mode);
  item.payload = std::move(payload);
  return item;
}

TEST(ItemFileNames, TitleOrKindWordAndTheLocalDate) {
  // File names use local time, so the zone is pinned to UTC and reloaded; otherwise 09.15.02 would
  // depend on the machine.
  setenv("TZ", "UTC", 1);
  ::tzset();
  struct Case {
    library::Item item;
    std::string extension, name;
  };
  // The rows cover how the first word is found: an empty title falls back to the kind, and
  // scrolling captures have a word of their own. An extension typed into the title is not doubled,
  // a slash becomes an underscore, and a title of only spaces and dots counts as empty. The colons
  // of the time become dots and its milliseconds are left out.
  for (const auto& [item, extension, name] : std::vector<Case>{
           {item_of({library::ImagePayload{}}, ""), "png", "Screenshot 2026-03-04 at 09.15.02.png"},
           {item_of({library::ImagePayload{}}, "", "scrolling"), "png",
            "Full-page screenshot 2026-03-04 at 09.15.02.png"},
           {item_of({library::ImagePayload{}}, "Report.png"), "png", "Report 2026-03-04 at 09.15.02.png"},
           {item_of({library::ImagePayload{}}, "a/b"), "png", "a_b 2026-03-04 at 09.15.02.png"},
           {item_of({library::ImagePayload{}}, " . .. "), "png", "Screenshot 2026-03-04 at 09.15.02.png"},
           {item_of({library::VideoPayload{}}, ""), "mp4", "Recording 2026-03-04 at 09.15.02.mp4"},
           {item_of({library::ColorPayload{"#1E90FF"}}, ""), "txt", "Color 2026-03-04 at 09.15.02.txt"},
       })
    EXPECT_EQ(item_file_name(item, extension), name);
}

// The platform is kept as a member so that a test can script its next clipboard answers and the
// app uses the same object.
struct Transfer : ServiceTest {
  std::shared_ptr<platform::HeadlessPlatform> platform = std::make_shared<platform::HeadlessPlatform>();
  fs::path runtime = data / "run";

  void SetUp() override {
    ServiceTest::SetUp();
    // The settings file has to be there before open() reads it. It moves the save directory into
    // the test's folder.
    write(data / "settings.json", R"({"ScreenshotSaveDirectory":")" + (data / "Saved").string() + R"("})");
    auto settings = core::settings::SettingsState::open(data / "settings.json");
    ASSERT_TRUE(settings);
    app.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));
    app.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    fs::create_directories(runtime);
    // Drag folders then land in the test's own tree, not in the session's runtime folder.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }

  // Common path of the three helpers below: it gives the item a fresh id, normalises its context
  // and stores it under the slot lock, with a picture or recording where one is passed.
  std::string ingest(library::NewItem item, std::optional<std::string> png = std::nullopt,
                     std::optional<fs::path> recording = std::nullopt) {
    item.id = core::new_uuid();
    item.context = normalize_context(item.context);
    auto slot = state->lock_slot();
    auto library = store(*slot);
    EXPECT_TRUE(library);
    std::optional<std::string_view> bytes;
    if (png) bytes = *png;
    // One second for every item, so equal titles give equal file names.
    library::ItemDates dates{"2026-03-04T09:15:02.000Z", "2026-03-04T09:15:02.000Z"};
    auto stored = (*library)->ingest_with_video(item, bytes, recording, dates);
    EXPECT_TRUE(stored) << stored.error().message;
    return item.id;
  }
  std::string screenshot(std::string png = library::testing::make_png(8, 6)) {
    // The size comes from the PNG's own header, so the payload agrees with whatever picture a test
    // passes in.
    auto size = core::png::ihdr_size(png).value();
    library::NewItem item;
    item.payload = library::NewImage{size.first, size.second};
    return ingest(std::move(item), std::move(png));
  }
  std::string text(std::string content) {
    library::NewItem item;
    item.payload = library::NewText{std::move(content)};
    return ingest(std::move(item));
  }
  std::string recording(const std::string& bytes) {
    write(data / "job" / "recording.mp4", bytes);
    library::NewItem item;
    item.payload = library::NewVideo{4, 4, 1.5};
    return ingest(std::move(item), library::testing::make_png(4, 4), data / "job" / "recording.mp4");
  }
  // The temporary lock lasts until the path has been copied into the return value.
  fs::path library_root() { return state->lock_slot()->path; }
};

TEST_F(Transfer, DragCopiesGetFreeNamesInAPrivateFolderThatStaysAfterTheDrag) {
  setenv("TZ", "UTC", 1);
  ::tzset();
  auto a = screenshot(library::testing::make_png(8, 6, 1));
  auto b = screenshot(library::testing::make_png(8, 6, 2));
  auto note = text("words");
  // The note sits between the pictures to show that other kinds are skipped without an error and
  // without upsetting the order: three ids give two paths.
  auto first = drag_paths(app, {a, note, b});
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ(first->at(0).parent_path(), first->at(1).parent_path());
  EXPECT_EQ(first->at(0).filename(), "Screenshot 2026-03-04 at 09.15.02.png");
  // Both pictures have the same kind and second and so the same name; the later one gets a number
  // before its extension.
  EXPECT_EQ(first->at(1).filename(), "Screenshot 2026-03-04 at 09.15.02 2.png");
  EXPECT_TRUE(first->at(0).parent_path().filename().string().starts_with("quorbit-drag-"));
  EXPECT_EQ(read_file(first->at(1)), library::testing::make_png(8, 6, 2));
  struct stat st {};
  ASSERT_EQ(::stat(first->at(0).parent_path().c_str(), &st), 0);
  // The mask removes the file type bits, leaving the permissions: the owner has full access and
  // others have none.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second drag makes its own folder and leaves the first one's copies for a late reader.
  auto second = drag_paths(app, {a});
  ASSERT_TRUE(second);
  EXPECT_NE(second->at(0).parent_path(), first->at(0).parent_path());
  EXPECT_TRUE(fs::exists(first->at(0)));
  EXPECT_EQ(drag_paths(app, {note}).error(), "Only screenshots and recordings can be dragged out.");
  EXPECT_EQ(drag_paths(app, {}).error(), "Only screenshots and recordings can be dragged out.");
  // The command checks the count before it looks at the items, so an empty list gets this message
  // and not the one from drag_paths.
  EXPECT_EQ(library_drag(app, "library", {}).error(), "Choose up to 500 items to drag.");
  // One id repeated 501 times is enough to pass the limit, since the ids are counted and not
  // compared.
  EXPECT_EQ(library_drag(app, "library", std::vector<std::string>(501, a)).error(), "Choose up to 500 items to drag.");
}

TEST_F(Transfer, NamedCopiesNumberEqualNamesAndLeaveEarlierCopiesWhenOneFails) {
  auto folder = data / "drag";
  fs::create_directories(folder);
  write(data / "one.png", "1");
  write(data / "two.png", "2");
  // Numbering goes by the wanted name, not by the source: one.png is used twice and still gets two
  // separate copies.
  auto placed = named_copies(
      folder, {{data / "one.png", "Shot.png"}, {data / "two.png", "Shot.png"}, {data / "one.png", "Shot.png"}});
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->at(1).filename(), "Shot 2.png");
  EXPECT_EQ(placed->at(2).filename(), "Shot 3.png");
  // The first pair succeeds before the missing source stops the call, and its copy is expected to
  // stay in the folder.
  auto failed = named_copies(folder, {{data / "two.png", "Other.png"}, {data / "gone.png", "Gone.png"}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("The original is unavailable: ")) << failed.error();
  EXPECT_EQ(read_file(folder / "Other.png"), "2");
}

TEST_F(Transfer, ExportDestinationsInsideALibraryAreRefused) {
  auto root = library_root();
  fs::create_directories(root / "sub");
  // Each folder in the list of roots must exist, because the guard resolves them all before it can
  // compare them.
  fs::create_directories(data / "Saved");
  // This sibling starts with the same characters as the root but is another folder, so a plain
  // text prefix test would wrongly refuse it.
  fs::create_directories(root.string() + " copy");
  EXPECT_EQ(protect_library_destination(root / "x.png", {root}).error(),
            "Choose a destination outside the library folder to preserve its original files.");
  // The matching root comes second, which shows that the check goes on past the first one.
  EXPECT_EQ(protect_library_destination(root / "sub" / "x.png", {data / "Saved", root}).error(),
            "Choose a destination outside the library folder to preserve its original files.");
  EXPECT_TRUE(protect_library_destination(fs::path(root.string() + " copy") / "x.png", {root}));
  EXPECT_EQ(protect_library_destination("/", {root}).error(), "The selected destination is not a file path.");
}

TEST_F(Transfer, ExportWritesJpgOverWhiteAtTheDefaultQualityAndRefusesBadRequests) {
  fs::path rgba = data / "clear.png";
  // The pixels are blue but fully transparent. JPG has no transparency, so the background must be
  // filled in, and blue in the result would mean that the alpha was just dropped.
  run("convert -size 4x3 xc:'rgba(0,0,255,0)' png32:" + rgba.string());
  auto id = screenshot(read_file(rgba));
  auto out = data / "Out" / "shot.jpg";
  fs::create_directories(out.parent_path());
  // One answer for each export that reaches the dialog: a good path, a cancel and a path inside
  // the library.
  answer_dialogs(out.string() + "\ncancel\n" + (library_root() / "inside.png").string() + "\n");
  auto written = library_export_item(app, "library", id, ImageExportFormat::jpg, std::nullopt);
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(*written);
  EXPECT_EQ(run("identify -format %Q " + out.string()), "85");
  // The darkest channel value of the whole image, scaled to 255. If even that is 255, each pixel
  // is white.
  EXPECT_EQ(run("convert " + out.string() + " -format '%[fx:int(255*minima)]' info:"), "255");

  EXPECT_EQ(library_export_item(app, "library", id, std::nullopt, std::nullopt), false);  // cancelled
  EXPECT_EQ(library_export_item(app, "library", id, std::nullopt, std::nullopt).error(),
            "Choose a destination outside the library folder to preserve its original files.");
  EXPECT_FALSE(fs::exists(library_root() / "inside.png"));
  // Refused before any dialog: the script has no line left, and none was asked for.
  ::testing::internal::CaptureStderr();
  // Quality 0 is refused although no JPG was asked for, because the range is checked before the
  // format is looked at.
  EXPECT_EQ(library_export_item(app, "library", id, std::nullopt, std::uint8_t(0)).error(),
            "JPG quality must be between 1% and 100%.");
  EXPECT_EQ(library_export_item(app, "library", text("t"), ImageExportFormat::png, std::nullopt).error(),
            "Image formats are only available for screenshots.");
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("Dialog save"), std::string::npos);
}

TEST_F(Transfer, RecordingExportIsByteIdenticalAndAFailedCopyKeepsTheOldFile) {
  // The header is a complete box: 4 length bytes, ftyp, isom, 4 zero bytes, isom and mp41 make 24,
  // which is the 0x18 it states.
  std::string bytes(
      "\0\0\0\x18"
      "ftypisom\0\0\0\0isommp41",
      24);
  // Longer than the 65536-byte buffer of the plain copy loop, so several rounds are needed if that
  // loop is used.
  bytes += std::string(300'000, 'v');
  auto id = recording(bytes);
  auto out = data / "Out" / "clip.mp4";
  write(out, "older export");
  answer_dialogs(out.string() + "\n");
  ASSERT_TRUE(library_export_item(app, "library", id, std::nullopt, std::nullopt).value());
  EXPECT_EQ(read_file(out), bytes);

  write(out, "older export");
  // The source is opened before a temporary file is made, so this failure must leave the folder
  // just as it was.
  auto failed = export_video_file(data / "missing.mp4", out);
  ASSERT_FALSE(failed);
  EXPECT_EQ(read_file(out), "older export");
  for (const auto& entry : fs::directory_iterator(out.parent_path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
  // A bare file name has no folder part in which the temporary file could be placed.
  EXPECT_EQ(export_video_file("clip.mp4", "clip.mp4").error(), "The export folder is unavailable.");
}

TEST_F(Transfer, CopiesPutTextRgbAndRecordingFilesOnTheClipboard) {
  // Sets what the next file copy on the clipboard returns, here the answer of a system that lacks
  // the feature.
  platform->script<platform::Result<>>("clipboard_write_files",
                                       std::unexpected(platform::PlatformError::unsupported("Copying files")));
  library::NewItem color;
  color.payload = library::NewColor{"#1E90FF"};
  auto blue = ingest(color);
  EXPECT_EQ(library_copy_item(app, text("t"), ColorCopyFormat::rgb).error(), "Only colors can be copied as RGB.");
  auto clip =
      recording(std::string("\0\0\0\x18"
                            "ftypisom\0\0\0\0isommp41",
                            24));
  // The platform's unsupported error is replaced by a text that names the other ways out.
  EXPECT_EQ(library_copy_item(app, clip, std::nullopt).error(),
            "Recordings can't be copied on this system. Use Export or drag the recording out instead.");
  platform->script<platform::Result<>>("clipboard_write_files", platform::Result<>{});
  EXPECT_TRUE(library_copy_item(app, clip, std::nullopt));
  ASSERT_TRUE(library_copy_item(app, blue, ColorCopyFormat::rgb));
  // The hex pairs are read one by one: 1E is 30, 90 is 144 and FF is 255. Without a format the
  // stored hex text is copied, as checked below.
  EXPECT_EQ(app.clipboard().read_text().get(), "rgb(30, 144, 255)");
  ASSERT_TRUE(library_copy_item(app, blue, std::nullopt));
  EXPECT_EQ(app.clipboard().read_text().get(), "#1E90FF");
  EXPECT_EQ(library_share_item(app, "library", blue, 1, 2).error(), "Sharing is not implemented on this platform yet");
}

}  // namespace
}  // namespace quorbit::desktop::library_window
