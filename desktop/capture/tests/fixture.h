// An application for the capture tests: the feature states as start-up manages them
// over the headless platform, settings and a library in a folder of the test's own, the
// window events handled as the program handles them, and a back end that keeps every
// event message a page listening for any window receives.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>

#include "core/settings/state.h"
#include "desktop/app/lifecycle.h"
#include "desktop/capture/state.h"
#include "desktop/library_service/state.h"
#include "desktop/preview/preview.h"
#include "desktop/window_shell/app.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::capture::testing {

namespace fs = std::filesystem;

// Keeps every event message delivered to a page, and says when one arrives.
class EventBackend final : public window_shell::Backend {
 public:
  std::expected<void, window_shell::ShellError> start(window_shell::BackendHost&) override { return {}; }
  std::expected<void, window_shell::ShellError> create_window(const window_shell::WindowSpec&) override { return {}; }
  void set_visible(std::string_view, bool) override {}
  void set_maximized(std::string_view, bool) override {}
  void minimize(std::string_view) override {}
  void focus(std::string_view) override {}
  void destroy_window(std::string_view) override {}
  void deliver(const std::string&, const std::string& message) override {
    std::lock_guard lock(mutex);
    messages.push_back(message);
    arrived.notify_all();
  }
  int run(window_shell::MainLoop& loop) override { return loop.run(); }
  void stop() override {}
  std::string page_address(std::string_view) const override { return {}; }

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> messages;  // guarded by mutex
};

struct CaptureApp : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("quorbit-capture-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  EventBackend* backend = nullptr;
  std::unique_ptr<window_shell::App> app;
  window_shell::AppHandle h{nullptr};
  std::shared_ptr<platform::HeadlessPlatform> platform = std::make_shared<platform::HeadlessPlatform>();

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "Saved");  // the save folder, chosen in Settings
    std::ofstream(dir / "settings.json") << R"({"ScreenshotSaveDirectory":")" << (dir / "Saved").string()
                                         << R"(","AutoCopyCaptures":false})";
    auto b = std::make_unique<EventBackend>();
    backend = b.get();
    app = std::make_unique<window_shell::App>(std::move(b));
    h = app->handle();
    h.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    app::manage_feature_states(h);  // Shell is ours already: the headless platform stays
    auto settings = core::settings::SettingsState::open(dir / "settings.json");
    ASSERT_TRUE(settings);
    h.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));
    h.manage(std::make_shared<library_service::LibraryState>(dir / "data"));
    app->on_window_event(
        [](const window_shell::AppHandle& a, window_shell::WindowEvent& e) { app::on_window_event(a, e); });
    platform->script<std::string>("screenshot_file_name", std::string("Quorbit shot"));
    ASSERT_TRUE(h.create_window({.label = "library"}));
  }
  void TearDown() override {
    h.loop().quit(0);
    (void)h.loop().finish();
    fs::remove_all(dir);
  }

  CaptureState& registry() { return h.state<CaptureState>(); }
  preview::PreviewState& previews() { return h.state<preview::PreviewState>(); }

  // Listens for one event name from any window.
  void listen(const std::string& event) {
    std::promise<window_shell::Answer> listened;
    app->route(window_shell::IpcRequest{
        "shell:event.listen",
        {{"event", event}},
        "library",
        "page-1",
        h.page_key(),
        window_shell::Reply("listen", [&](window_shell::Answer a) { listened.set_value(std::move(a)); })});
    ASSERT_EQ(listened.get_future().get().kind, window_shell::Answer::Kind::json);
  }
  // The messages naming the event, so far.
  std::size_t events_named(const std::string& event) {
    std::lock_guard lock(backend->mutex);
    std::size_t n = 0;
    for (const auto& m : backend->messages)
      if (m.find("\"event\":\"" + event + "\"") != std::string::npos) ++n;
    return n;
  }
  // Runs the main loop's posted work (window events, window changes) until it is done.
  void settle() {
    for (int i = 0; i < 5; ++i) {
      h.loop().run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::optional<preview::PreviewEntry> card_of(const std::string& id) {
    std::lock_guard lock(previews().entries_mutex);
    for (const auto& e : previews().entries)
      if (e.content.id() == id) return e;
    return std::nullopt;
  }
};

}  // namespace quorbit::desktop::capture::testing
