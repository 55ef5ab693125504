// Saving the editor's picture through the commands: the quality checked before any
// dialog, the dialog's answer, the written formats and the quick save's free names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "desktop/capture/state.h"
#include "desktop/export/save_image.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "library/tests/png_fixture.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::export_files {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exact for comparing pictures. A file that cannot be opened reads as
// an empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Members are initialised in the order they are declared, and some need an earlier one: app comes
// from shell, data_url from png. Keep that order when adding to them.
struct SaveImage : ::testing::Test {
  // The process id and the test's name keep tests that run at the same time out of each other's
  // folders.
  fs::path dir = fs::temp_directory_path() / ("quorbit-save-image-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  window_shell::App shell{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle app = shell.handle();
  std::shared_ptr<platform::HeadlessPlatform> platform = std::make_shared<platform::HeadlessPlatform>();
  std::string png = library::testing::make_png(30, 20);
  std::string data_url = "data:image/png;base64," + core::base64_encode(png);

  void SetUp() override {
    // A folder left by an earlier run with the same process id would make the quick save start at
    // a numbered name.
    fs::remove_all(dir);
    fs::create_directories(dir / "Saved");  // the save folder, chosen in Settings
    // The settings are read from this file by the open below, so it has to be written first.
    std::ofstream(dir / "settings.json") << R"({"ScreenshotSaveDirectory":")" << (dir / "Saved").string() << R"("})";
    app.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    app.manage(std::make_shared<capture::CaptureState>());  // no editor: the platform's name
    auto settings = core::settings::SettingsState::open(dir / "settings.json");
    ASSERT_TRUE(settings);
    app.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));
    platform->script<std::string>("screenshot_file_name", std::string("Quorbit 2026-12-17 at 13.10.56.png"));
  }
  void TearDown() override {
    // The variable belongs to the whole process; left set, it would point the next test at answers
    // from a deleted folder.
    unsetenv("QUORBIT_DIALOG_ANSWERS");
    fs::remove_all(dir);
  }
  // The headless dialogs take these answers, one line per dialog.
  void answer_dialogs(const std::string& lines) {
    // The stream is a temporary, closed at the end of this statement, so the answers are on disk
    // before the variable names them.
    std::ofstream(dir / "answers") << lines;
    setenv("QUORBIT_DIALOG_ANSWERS", (dir / "answers").c_str(), 1);
  }
};

// One value below the range is tried with JPG and one above it with PNG, which shows that the
// check does not depend on the format.
TEST_F(SaveImage, QualityOutsideOneToHundredFailsBeforeAnyDialog) {
  answer_dialogs((dir / "never.png").string() + "\n");
  for (auto [format, quality] : {std::pair{ImageExportFormat::jpg, 0}, std::pair{ImageExportFormat::png, 101}}) {
    auto saved = save_image(app, "editor", data_url, format, std::uint8_t(quality));
    EXPECT_EQ(saved.error(), "JPG quality must be between 1% and 100%.");
  }
  // The scripted answer is still unused: the next dialog takes it.
  EXPECT_TRUE(save_image(app, "editor", data_url, std::nullopt, std::nullopt).value());
  // With neither format nor quality given, the picture is saved as PNG and its bytes arrive
  // unchanged.
  EXPECT_EQ(read(dir / "never.png"), png);
}

// Three answers serve the first three saves in order: the first is cancelled, the second writes
// shot.jpg, the third is refused for its name. The fourth save fails while decoding, before it
// would need an answer.
TEST_F(SaveImage, TheDialogChoosesTheFileAndItsFormat) {
  answer_dialogs("cancel\n" + (dir / "shot.jpg").string() + "\n" + (dir / "wrong.png").string() + "\n");
  EXPECT_FALSE(save_image(app, "editor", data_url, ImageExportFormat::jpg, std::nullopt).value());
  EXPECT_TRUE(save_image(app, "editor", data_url, ImageExportFormat::jpg, std::nullopt).value());
  // JPEG data begins with these three bytes, so the picture was really converted and not just
  // given a .jpg name.
  EXPECT_EQ(read(dir / "shot.jpg").substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_EQ(save_image(app, "editor", data_url, ImageExportFormat::jpg, std::uint8_t(90)).error(),
            "Choose a .jpg filename for this image format.");
  EXPECT_FALSE(fs::exists(dir / "wrong.png"));
  EXPECT_EQ(save_image(app, "editor", "data:image/jpeg;base64,AAAA", std::nullopt, std::nullopt).error(),
            "The exported image must be a PNG.");
}

// Both saves ask for the same scripted name, so the second has to find a free one.
TEST_F(SaveImage, QuickSavesNeverReplaceAFile) {
  auto first = save_image_to_folder(app, "editor", data_url);
  auto second = save_image_to_folder(app, "editor", data_url);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, (dir / "Saved" / "Quorbit 2026-12-17 at 13.10.56.png").string());
  EXPECT_EQ(*second, (dir / "Saved" / "Quorbit 2026-12-17 at 13.10.56 2.png").string());
  EXPECT_EQ(read(*second), png);
  // "AAAA" is valid base64 for three bytes, so this passes the prefix and base64 checks and fails
  // only as a PNG.
  EXPECT_EQ(save_image_to_folder(app, "editor", "data:image/png;base64,AAAA").error(),
            "The exported image is not a valid PNG.");
}

// The dots inside the time must survive, and an ending in capitals is replaced rather than
// doubled.
TEST(ImageFileNames, TheExtensionIsReplaced) {
  EXPECT_EQ(with_extension("Quorbit 2026-12-17 at 13.10.56.png", "jpg"), "Quorbit 2026-12-17 at 13.10.56.jpg");
  EXPECT_EQ(with_extension("Quorbit 2026-12-17 at 13.10.56", "png"), "Quorbit 2026-12-17 at 13.10.56.png");
  EXPECT_EQ(with_extension("Shot.PNG", "png"), "Shot.png");
}

}  // namespace
}  // namespace quorbit::desktop::export_files
