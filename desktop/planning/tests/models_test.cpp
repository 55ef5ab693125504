// The model commands through the application's command table: a second start_download of
// a running download starts no second transfer, the completed download of the model the
// settings choose loads it on the (fake) llama-server at once, and the list describes the
// system model in the platform's words.
#include "desktop/planning/models.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "core/events/events.h"
#include "core/model/runtime.h"
#include "core/model/tests/loopback.h"
#include "core/settings/state.h"
#include "desktop/app/commands.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::planning {
namespace {

using test_support::wait_until;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using window_shell::Answer;
namespace model = core::model;

TEST(ModelCommands, OneTransferForTwoStartsAndTheChosenModelLoadsWhenItsDownloadCompletes) {
  auto dir = model::testing::scratch_dir("planning-model-commands");
  setenv("FAKE_LLAMA_MODE", "ok", 1);
  // A hub that sends the first bytes and the rest only when released.
  std::atomic<bool> release = false;
  // The handler waits on another thread than the test's, hence the atomic flag; holding it there
  // keeps the download running for as long as the test needs.
  model::testing::RawHttpServer hub([&release](int fd, const std::string&) {
    // Ten bytes are announced but three sent, so the client has to keep waiting; the seven bytes
    // after the release complete the file.
    model::testing::RawHttpServer::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n012");
    (void)test_support::wait_until([&] { return release.load(); });
    model::testing::RawHttpServer::write_all(fd, "3456789");
  });

  window_shell::App app{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  auto handle = app.handle();
  dispatch::Dispatcher dispatcher{app::command_table()};
  app.set_command_handler(
      [&](const window_shell::AppHandle& a, window_shell::IpcRequest& r) { return dispatcher.dispatch(a, r); });
  (void)handle.create_window({.label = "settings"});
  auto settings = core::settings::SettingsState::open(dir / "settings.json");
  ASSERT_TRUE(settings);
  handle.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));

  core::RecordingEventSink events;
  model::ModelRuntime::Options options;
  // The id is the one start_download sends, and m.gguf gives the name of the .part file watched
  // below. Downloads go to the local hub through download_origin.
  options.models = {
      {"local/gemma-4-E2B-it", "Gemma", "", "m.gguf", "https://models.example/org/m.gguf", "", std::nullopt, 10}};
  // Spreads test processes over separate blocks of 16 ports: process id 1801 gives 33016 to 33031,
  // and the highest block ends at 61799, within the 16-bit range.
  options.server.first_port = static_cast<std::uint16_t>(33000 + (getpid() % 1800) * 16);
  options.server.port_count = 16;
  options.server.health_poll_interval = 20ms;
  options.server_log = [](const std::string&) {};
  options.download_log = [](const std::string&) {};
  options.download_origin = hub.url("");
  auto runtime = model::ModelRuntime::create({dir, {model::testing::fake_llama_server()}}, events, options);
  handle.manage(runtime);
  // Nothing below asks for the server to start, so the load depends on this hook; it is in place
  // before the first download so that the completion is not missed.
  install_download_warmup(handle, *runtime);

  // Routes a command as the settings window's page and blocks until the reply arrives. The promise
  // is shared so that the callback stays copyable and keeps it alive.
  auto send = [&](std::string name, json::Value args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    app.route({name, std::move(args), "settings", "page-1", handle.page_key(),
               window_shell::Reply(name, [promise](Answer a) { promise->set_value(std::move(a)); })});
    return future.get();
  };
  const json::Value gemma = {{"model", "local/gemma-4-E2B-it"}};
  auto first = send("start_download", gemma);
  ASSERT_EQ(first.kind, Answer::Kind::json) << first.body;
  // Three bytes on disk prove the first transfer is under way before the second start; existence
  // is tested first because file_size throws on a missing file.
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "m.gguf.part") && fs::file_size(dir / "m.gguf.part") == 3; }));
  auto second = send("start_download", gemma);
  EXPECT_EQ(json::Value::parse(second.body)["state"]["state"], "downloading") << second.body;
  EXPECT_EQ(hub.connections(), 1);

  release = true;
  auto states = [&] {
    std::vector<std::string> out;
    for (const auto& e : events.events())
      if (e.name == "server-status-changed") out.push_back(e.payload["state"].value("state", ""));
    return out;
  };
  ASSERT_TRUE(wait_until([&] { return !states().empty() && states().back() == "ready"; }))
      << ::testing::PrintToString(states());
  EXPECT_EQ(states(), (std::vector<std::string>{"starting", "ready"}));
  // Counted again after completion, so a second transfer queued behind the first would show too.
  EXPECT_EQ(hub.connections(), 1);
  auto listed = json::Value::parse(send("list_models", json::Value::object()).body);
  EXPECT_EQ(listed["local_models"][0]["state"]["state"], "ready") << listed.dump();
  // The system model's entry in the platform's words.
  EXPECT_EQ(listed["models"][1]["description"],
            "Uses the Apple Intelligence model already on your computer. No extra download.");
  // The app holds the runtime as well and is destroyed after events, so the runtime is stopped
  // here while the sink it reports to still exists.
  runtime->stop();
  unsetenv("FAKE_LLAMA_MODE");
}

}  // namespace
}  // namespace quorbit::desktop::planning
