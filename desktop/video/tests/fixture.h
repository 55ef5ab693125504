// A headless application with the video state, the settings and the library service
// over temporary folders, its main loop on a thread of its own, and the fake
// video-capture helper answering as a JSON script tells it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/state.h"
#include "desktop/app/lifecycle.h"
#include "desktop/library_service/state.h"
#include "desktop/platform/platform.h"
#include "desktop/video/video.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::video::testing {

namespace fs = std::filesystem;
using Json = core::json::Value;

struct VideoTest : ::testing::Test {
  fs::path root = fs::temp_directory_path() / ("quorbit-video-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path data = root / "data" / "quorbit";
  fs::path script = root / "script.json";
  fs::path log = root / "helper.jsonl";
  std::unique_ptr<window_shell::App> shell;
  window_shell::AppHandle app{nullptr};
  std::jthread loop;
  platform::HeadlessPlatform* headless = nullptr;
  // The input tests' clock; the recording's countdown waits on it as well, so tests
  // that count down leave it alone (manual_clock false).
  bool manual_clock = false;
  core::ManualClock clock;

  void SetUp() override {
    fs::remove_all(root);
    fs::create_directories(data);
    setenv("QUORBIT_HEADLESS", "1", 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    shell = std::make_unique<window_shell::App>(
        std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{}));
    app = shell->handle();
    loop = std::jthread([h = app] { h.loop().run(); });
    if (manual_clock) app.manage(std::make_shared<VideoState>(clock));
    app::manage_feature_states(app);
    headless = dynamic_cast<platform::HeadlessPlatform*>(app.state<platform::Shell>().platform.get());
    auto settings = core::settings::SettingsState::open(root / "config" / "quorbit" / "settings.json");
    ASSERT_TRUE(settings);
    app.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));
    app.manage(std::make_shared<library_service::LibraryState>(data));
    ASSERT_TRUE(app.create_window({.label = "video-capture"}));
    use_script(Json::object());
  }
  void TearDown() override {
    app.loop().quit(0);
    loop.join();
    fs::remove_all(root);
  }

  // The helper answers with these steps per subcommand (tests/fakes/video_helper).
  void use_script(const Json& steps) {
    std::ofstream(script) << Json{{"log", log.string()}, {"steps", steps}}.dump();
    headless->script("video_helper_command",
                     platform::Result<platform::ProcessCommand>(platform::ProcessCommand{
                         std::string(QUORBIT_BINARY_DIR) + "/tests/fakes/video_helper/quorbit-fake-video-helper",
                         {"--script", script.string()}}));
  }
  // What the fake saw: its argv, job files and control lines, one JSON value each.
  std::vector<Json> helper_log() const {
    std::vector<Json> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  }
  VideoState& state() const { return app.state<VideoState>(); }
  cv::Status status() const { return state().status_copy(); }
  // Waits (a generous bound: the helper is a child process) until the phase is reached.
  bool wait_for_phase(std::string_view phase, std::chrono::seconds limit = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (status().phase == phase) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  fs::path recovery() const { return data / "Video Recovery"; }
  // The lines of video-capture.jsonl so far.
  std::vector<Json> diagnostics() const {
    std::vector<Json> lines;
    std::ifstream in(root / "state" / "quorbit" / "video-capture.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  }
};

inline Json event(Json fields) { return Json{{"event", std::move(fields)}}; }

}  // namespace quorbit::desktop::video::testing
