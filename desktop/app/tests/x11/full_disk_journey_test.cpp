// quorbit-desktop on a disk without a byte of room: its home on a small tmpfs of the
// test's own, filled to the last byte, with the library of an earlier run (a picture
// kept, one in the trash) and the settings of an earlier version, which a launch migrates
// and so must write. The program starts, says once that settings cannot be saved, lists
// the library, empties its trash and quits cleanly. Without a display (its pages served
// on 127.0.0.1), asked as the library page asks it.
//
// The tmpfs needs the right to mount (root here); elsewhere the test skips and says why.
// Before anything that brings X11's macros, which break the HTTP library's names.
#include <httplib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "desktop/platform/capture_png.h"
#include "library/library.h"
#include "tests/support/files.h"
#include "tests/support/full_disk.h"
#include "tests/support/program.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::app {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using namespace std::chrono_literals;

// A screenshot-sized picture that barely compresses: what emptying the trash frees is
// what a user's screenshot would.
std::string noisy_png(std::uint32_t seed) {
  records::RgbaImage image;
  image.width = image.height = 320;
  image.pixels.resize(std::size_t(image.width) * image.height * 4);
  for (auto& byte : image.pixels) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return platform::encode_capture_png(image).value_or("");
}

// A page of the running program, asked over its page server as that page asks.
struct Page {
  std::string window, origin, key;
  Page(std::string label, const std::string& address) : window(std::move(label)) {
    std::smatch m;
    if (std::regex_search(address, m, std::regex(R"((http://127\.0\.0\.1:\d+)/.*[#&]key=([0-9a-f]+))"))) {
      origin = m[1];
      key = m[2];
    }
  }
  // The answer's JSON; a failure's sentence as a JSON string, with ok false.
  std::pair<bool, json::Value> ask(const std::string& command, const json::Value& args) const {
    httplib::Client client(origin);
    client.set_read_timeout(30, 0);
    httplib::Headers headers{
        {"X-Quorbit-Key", key}, {"X-Quorbit-Window", window}, {"X-Quorbit-Page", "full-disk-test"}};
    auto reply = client.Post("/shell/ipc/" + command, headers, json::to_compact(args), "application/json");
    if (!reply) return {false, json::Value("no answer")};
    auto body = json::parse(reply->body);
    return {reply->status == 200, body ? *body : json::Value(reply->body)};
  }
  std::vector<std::string> listed(bool in_trash) const {
    json::Value query = {{"sort", "newest"}, {"tags", json::Value::array()}, {"in_trash", in_trash}, {"limit", 100}};
    auto [ok, page] = ask("library_query", {{"query", query}});
    EXPECT_TRUE(ok) << json::to_compact(page);
    std::vector<std::string> ids;
    if (ok)
      for (const auto& item : page["items"]) ids.push_back(item["id"].get<std::string>());
    return ids;
  }
};

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(FullDiskJourney, TheProgramStartsSaysSettingsCannotBeSavedListsAndEmptiesTheTrash) {
  test_support::FullDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  test_support::TestFolder outside("full-disk");  // the test's own files, with room
  const fs::path home = disk.path() / "home";
  fs::create_directories(home / ".config" / "quorbit");
  std::ofstream(home / ".config" / "quorbit" / "settings.json")
      << R"({"onboardingVersion": 1, "VisionModel": "gpt-4o"})";
  std::string kept_id, gone_id;
  {
    auto library = library::Library::open(home / ".local/share/quorbit/Library");
    ASSERT_TRUE(library) << library.error().message;
    auto picture = [](const char* title) {
      library::NewItem item;
      item.id = library::new_id();
      item.title = title;
      item.context.capture_mode = "region";
      item.context.captured_at = "2024-05-01T08:00:00.000Z";
      item.payload = library::NewImage{320, 320};
      return item;
    };
    auto kept = library->ingest(picture("kept"), noisy_png(1));
    auto gone = library->ingest(picture("gone"), noisy_png(2));
    ASSERT_TRUE(kept && gone);
    ASSERT_TRUE(library->set_trashed(gone->id, gone->revision_id, true));
    kept_id = kept->id;
    gone_id = gone->id;
  }
  ASSERT_TRUE(disk.fill());

  const fs::path output = outside.path() / "output.txt", errors = outside.path() / "errors.log";
  // A runtime folder of its own, named short: the instance socket's path must fit.
  std::string runtime = (fs::temp_directory_path() / "quorbit-run-XXXXXX").string();
  ASSERT_NE(::mkdtemp(runtime.data()), nullptr);
  struct RemoveRuntime {
    fs::path path;
    ~RemoveRuntime() { fs::remove_all(path); }
  } remove_runtime{runtime};
  test_support::Program quorbit({.env = {"HOME=" + home.string(), "QUORBIT_HEADLESS=1", "XDG_RUNTIME_DIR=" + runtime,
                                         "DBUS_SESSION_BUS_ADDRESS=disabled:", "QUORBIT_TRACE_LIFECYCLE=1",
                                         "PATH=" + std::string(std::getenv("PATH"))},
                                 .errors = errors,
                                 .output = output});
  ASSERT_TRUE(quorbit.started());
  // The addresses it prints for the library and the settings.
  std::string text;
  std::smatch library_address, settings_address;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        text = test_support::read_file(output);
        return std::regex_search(text, library_address, std::regex(R"(Open the library at:\n(\S+))")) &&
               std::regex_search(text, settings_address, std::regex(R"(window settings (\S+))"));
      },
      60s))
      << text << test_support::read_file(errors);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        return test_support::read_file(errors).find("launch: start the model-server watchdog") != std::string::npos;
      },
      60s))
      << test_support::read_file(errors);
  EXPECT_EQ(count(test_support::read_file(errors), "Settings cannot be saved: "), 1u)
      << test_support::read_file(errors);
  EXPECT_NE(test_support::read_file(errors).find("Settings cannot be saved: Could not write "), std::string::npos);

  const Page page("library", library_address[1]), settings("settings", settings_address[1]);
  EXPECT_EQ(page.listed(false), std::vector<std::string>{kept_id});
  EXPECT_EQ(page.listed(true), std::vector<std::string>{gone_id});
  // A setting changed while there is no room for it answers why it was not kept.
  auto [changed, why] = settings.ask("set_setting", {{"key", "play_feedback"}, {"value", false}});
  EXPECT_FALSE(changed);
  EXPECT_TRUE(why.is_string() && why.get<std::string>().starts_with("Could not write ")) << json::to_compact(why);
  auto [emptied, deleted] = page.ask("library_empty_trash", json::Value::object());
  EXPECT_TRUE(emptied) << json::to_compact(deleted);
  EXPECT_EQ(deleted, json::Value(1));
  EXPECT_EQ(page.listed(true), std::vector<std::string>{});
  EXPECT_EQ(page.listed(false), std::vector<std::string>{kept_id});
  // The room the trash left keeps the next change.
  EXPECT_TRUE(settings.ask("set_setting", {{"key", "play_feedback"}, {"value", false}}).first);

  EXPECT_TRUE(test_support::Program::exited_cleanly(quorbit.stop())) << test_support::read_file(errors);
  EXPECT_EQ(count(test_support::read_file(errors), "Settings cannot be saved: "), 1u);
}

}  // namespace
}  // namespace quorbit::desktop::app
