// Requests to the launched program, each answered with its exact sentence or record:
// the save folder chosen in Settings and then removed, the save folder typed into
// Settings, a library folder missing at launch, pictures of any format under the PNG
// data-URL prefix, the screenshot folder the setup offers, and the activity entry of
// text recognition's warm-up.
#include <gtest/gtest.h>

#include <vips/vips.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <fmt/format.h>

#include "core/ids/ids.h"
#include "core/json/json.h"
#include "desktop/app/tests/launched.h"
#include "desktop/vips/vips.h"
#include "library/library.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::app {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using window_shell::Answer;

constexpr std::string_view png_prefix = "data:image/png;base64,";

// A 4 × 3 picture in the format of the suffix (".png", ".jpg", ".webp").
std::string picture(const char* suffix) {
  EXPECT_TRUE(vips::ready());
  std::vector<unsigned char> pixels(4 * 3 * 3, 120);
  vips::Image image(vips_image_new_from_memory(pixels.data(), pixels.size(), 4, 3, 3, VIPS_FORMAT_UCHAR));
  void* buffer = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(vips_image_write_to_buffer(image.get(), suffix, &buffer, &size, nullptr), 0) << vips::message();
  std::string bytes(static_cast<const char*>(buffer), size);
  g_free(buffer);
  return bytes;
}

std::string data_url(std::string_view bytes) { return fmt::format("{}{}", png_prefix, core::base64_encode(bytes)); }

std::string unavailable(const fs::path& folder) {
  return fmt::format(
      "The screenshot save folder is unavailable: {} (No such file or directory). Choose another folder in Settings.",
      folder.string());
}

using Launched = testing::LaunchedProgram;

TEST_F(Launched, ASaveFolderRemovedAfterItWasChosenIsRefusedAndNeverMadeAgain) {
  const auto item = library_item();
  const auto shots = home / "Shots";
  fs::create_directories(shots);
  auto chosen = ask("set_setting", {{"key", "screenshot_save_directory"}, {"value", shots.string()}}, "settings");
  ASSERT_EQ(chosen.kind, Answer::Kind::json) << chosen.failure_text();
  fs::remove(shots);

  const std::string png = data_url(picture(".png"));
  struct Case {
    std::string command;
    json::Value args;
    std::string window;
    std::string answer;  // the result as sent, or the failure's sentence
  };
  const Case cases[] = {
      {"save_image_to_folder", {{"dataUrl", png}}, "editor", unavailable(shots)},
      // The save dialogs open elsewhere; dismissed, they save nothing.
      {"save_image", {{"dataUrl", png}}, "editor", "false"},
      {"library_export_item", {{"id", item}}, "library", "false"},
      // The folder stays as chosen, so that the page names the folder the saves refuse.
      {"save_folder", json::Value::object(), "editor",
       json::to_compact(json::Value{{"name", "Shots"}, {"path", shots.string()}})},
  };
  for (const auto& c : cases) {
    auto answer = ask(c.command, c.args, c.window);
    EXPECT_EQ(answer.kind == Answer::Kind::json ? answer.body : answer.failure_text(), c.answer) << c.command;
    EXPECT_FALSE(fs::exists(shots)) << c.command << " made the removed folder again";
  }
}

TEST_F(Launched, ATypedSaveFolderIsStoredAsTypedWhenItsFormIsRight) {
  const std::string at_limit = "/" + std::string(4095, 'a');  // 4096 bytes
  struct Case {
    std::string typed;
    std::string sentence;  // empty: stored as typed
  };
  const Case cases[] = {
      {(home / "Not made yet").string(), ""},
      {at_limit, ""},
      {at_limit + "a", "The screenshot save folder must be an absolute path."},
  };
  for (const auto& c : cases) {
    auto answer = ask("set_setting", {{"key", "screenshot_save_directory"}, {"value", c.typed}}, "settings");
    if (!c.sentence.empty()) {
      EXPECT_EQ(answer.failure_text(), c.sentence) << c.typed.size() << " bytes";
      continue;
    }
    ASSERT_EQ(answer.kind, Answer::Kind::json) << c.typed.size() << " bytes: " << answer.failure_text();
    EXPECT_EQ((*json::parse(answer.body))["screenshot_save_directory"], c.typed);
  }
}

// active-library.json names a library on a drive that is not connected at launch.
struct MissingLibraryAtLaunch : testing::LaunchedProgram {
  fs::path drive = home / "Drive" / "Library";
  void before_launch() override {
    fs::create_directories(data());
    std::ofstream(data() / "active-library.json")
        << json::to_compact(json::Value{{"format_version", 1}, {"path", drive.string()}});
  }
};

TEST_F(MissingLibraryAtLaunch, StaysUnavailableForTheRunWhenItsFolderAppears) {
  const json::Value query = {
      {"query", {{"sort", "newest"}, {"tags", json::Value::array()}, {"in_trash", false}, {"limit", 1}}}};
  const std::string sentence = "The selected library is unavailable. Reconnect its drive or restore a backup.";
  EXPECT_EQ(ask("library_query", query, "library").failure_text(), sentence);
  ASSERT_TRUE(library::Library::open(drive));  // the drive is back, with its library
  EXPECT_EQ(ask("library_query", query, "library").failure_text(), sentence);
}

TEST_F(Launched, APictureUnderThePngPrefixIsJudgedByItsContent) {
  const std::string jpeg = picture(".jpg");
  struct Case {
    std::string what;
    std::string bytes;
    std::string answer;  // "null", or the failure's sentence
  };
  const Case cases[] = {
      {"a JPEG", jpeg, "null"},
      {"a WebP picture", picture(".webp"), "null"},
      {"half a JPEG", jpeg.substr(0, jpeg.size() / 2), "The exported image is not a valid PNG."},
      {"text", "not a picture", "The exported image is not a valid PNG."},
  };
  for (const auto& c : cases) {
    auto answer = ask("copy_image", {{"dataUrl", data_url(c.bytes)}}, "editor");
    EXPECT_EQ(answer.kind == Answer::Kind::json ? answer.body : answer.failure_text(), c.answer) << c.what;
  }
}

TEST_F(Launched, AFreshHomeWithoutAPicturesFolderHasNoScreenshotFolderToOffer) {
  ASSERT_FALSE(fs::exists(home / "Pictures"));
  EXPECT_EQ(ask("screenshot_folder", json::Value::object(), "onboarding").body, "null");
}

TEST_F(Launched, TheScreenshotFolderHasItsThreeKeysAndTheShellAnswersTheHome) {
  fs::create_directories(home / "Pictures");
  EXPECT_EQ(ask("screenshot_folder", json::Value::object(), "onboarding").body,
            json::to_compact(
                json::Value{{"path", (home / "Pictures").string()}, {"is_custom", false}, {"is_protected", false}}));
  EXPECT_EQ(ask("shell:path.home", json::Value::object(), "onboarding").body, json::to_compact(home.string()));
}

TEST_F(Launched, TextRecognitionsWarmUpIsRecordedWithItsOwnerAndDurationInSeconds) {
  ASSERT_TRUE(test_support::wait_until([&] { return text_recognition_warmed_up(); }, std::chrono::seconds(30)));
  const auto snapshot = json::parse(ask("get_activity", json::Value::object(), "activity").body);
  ASSERT_TRUE(snapshot);
  json::Value entry;
  for (const auto& e : (*snapshot)["entries"])
    if (e["instruction"] == "Prepare text recognition") entry = e;
  EXPECT_EQ(entry["kind"], "local");
  EXPECT_EQ(entry["owner"], "text-capture");
  const auto& details = entry["details"];
  ASSERT_EQ(details.size(), 3u) << json::to_compact(details);
  EXPECT_EQ(details[0], (json::Value{{"label", "editor"}, {"value", "text-capture"}}));
  EXPECT_EQ(details[1]["label"], "request id");
  EXPECT_EQ(details[1]["value"], entry["request_id"]);
  EXPECT_EQ(details[2]["label"], "Preparation");
  const auto duration = details[2]["value"].get<std::string>();
  EXPECT_TRUE(std::regex_match(duration, std::regex(R"([0-9]+\.[0-9]{3} seconds)"))) << duration;
}

}  // namespace
}  // namespace quorbit::desktop::app
