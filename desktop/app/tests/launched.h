// The program as it launches in a home of its own, asked as its pages ask it; ending a
// test's launched app the way the program ends, and removing the home it ran in.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/activity/state.h"
#include "core/json/json.h"
#include "desktop/app/commands.h"
#include "desktop/app/lifecycle.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::app::testing {

// The exit event stops the services a launch started (the clipboard watcher, speech, the
// model runtime, the library's background work), and work the launch handed to the main
// loop is refused once it ends, so no thread is left running and no task waits when the
// test program ends its task pools.
inline void end_as_at_exit(const window_shell::AppHandle& app) {
  window_shell::RunEvent exit{window_shell::RunEvent::Kind::exit, 0};
  on_run_event(app, exit);
  app.loop().quit(0);
  (void)app.loop().finish();
}

// The launch opens the library in the background; its files may still be appearing while
// the home is removed, so removing it is tried again for a while.
inline void remove_launched_home(const std::filesystem::path& home) {
  std::error_code ec;
  for (int i = 0; i < 100 && std::filesystem::exists(home); ++i) {
    std::filesystem::remove_all(home, ec);
    if (ec) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The program as it launches: the headless shell, the feature states, the commands it
// serves and the launch in a home of its own (no XDG folders set: its data is in
// ~/.local/share/quorbit). before_launch puts what the home holds in place first. Each
// test has a home of its own: work an earlier test's launch left running (text
// recognition warming up) may still write into that test's home.
struct LaunchedProgram : ::testing::Test {
  std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("quorbit-launched-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<window_shell::App> app;
  std::shared_ptr<const dispatch::Dispatcher> dispatcher;

  std::filesystem::path data() const { return home / ".local/share/quorbit"; }
  virtual void before_launch() {}

  void SetUp() override {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("QUORBIT_HEADLESS", "1", 1);
    for (auto v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "QUORBIT_DIALOG_ANSWERS"}) unsetenv(v);
    before_launch();
    app = std::make_unique<window_shell::App>(
        std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{}));
    auto h = app->handle();
    manage_feature_states(h);
    app->on_window_event(on_window_event);
    dispatcher = serve_commands(*app);
    ASSERT_TRUE(launch(h, {{"quorbit-desktop"}, false}));
  }
  void TearDown() override {
    // The warm-up writes activity.json into this home when it ends: it must not make
    // the home again once it is removed.
    (void)test_support::wait_until([&] { return text_recognition_warmed_up(); }, std::chrono::seconds(30));
    end_as_at_exit(app->handle());
    remove_launched_home(home);
  }

  // Whether text recognition, which warms up on a worker after the launch, has recorded
  // how long that took.
  bool text_recognition_warmed_up() const {
    auto activity = app->handle().try_state<core::activity::ActivityState>();
    if (!activity) return true;
    const auto snapshot = activity->snapshot();
    for (const auto& entry : snapshot["entries"])
      for (const auto& detail : entry["details"])
        if (entry["instruction"] == "Prepare text recognition" && detail["label"] == "Preparation") return true;
    return false;
  }

  // One request from a page of the window, answered as the page would see it; the main
  // loop runs meanwhile, as asynchronous commands need it.
  window_shell::Answer ask(const std::string& command, const core::json::Value& args, const std::string& window) {
    auto h = app->handle();
    auto answered = std::make_shared<std::promise<window_shell::Answer>>();
    auto answer = answered->get_future();
    app->route(window_shell::IpcRequest{
        command, args, window, "page-1", h.page_key(),
        window_shell::Reply(command, [answered](window_shell::Answer a) { answered->set_value(std::move(a)); })});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answer.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
      h.loop().run_pending();
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << command << " was not answered";
        return window_shell::Answer::failure("no answer");
      }
    }
    return answer.get();
  }

  // The id of a picture saved into the library through the program's commands, as an
  // imported image is (once per test).
  std::string library_item() {
    if (!item.empty()) return item;
    item = "no-item";
    constexpr std::string_view png =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    auto opened = ask("open_imported_image", {{"dataUrl", fmt::format("data:image/png;base64,{}", png)}}, "editor");
    EXPECT_EQ(opened.kind, window_shell::Answer::Kind::json) << opened.failure_text();
    core::json::Value query = {
        {"sort", "newest"}, {"tags", core::json::Value::array()}, {"in_trash", false}, {"limit", 1}};
    auto page = core::json::parse(ask("library_query", {{"query", query}}, "library").body);
    if (!page || !page->contains("items") || (*page)["items"].empty())
      ADD_FAILURE() << "no item in the library";
    else
      item = (*page)["items"][0]["id"].get<std::string>();
    return item;
  }

 private:
  std::string item;
};

}  // namespace quorbit::desktop::app::testing
