// Dictation's two model requests, the polish and Command Mode's rewrite, sent to the
// real llama-server serving the tiny generated model through the model runtime, as a
// take sends them. The tiny model's words are meaningless: what is checked is that the
// server takes the request body and answers with a completion the reply reader parses.
#include <gtest/gtest.h>

#include "core/dictation/category.h"
#include "core/dictation/protect.h"
#include "core/ids/ids.h"
#include "core/json/json.h"
#include "core/model/chat.h"
#include "core/model/runtime.h"
#include "core/model/tests/loopback.h"
#include "core/model/transport.h"
#include "core/settings/state.h"
#include "desktop/dictation/model.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/test_folder.h"

namespace quorbit::desktop::dictation {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace local = core::model;

TEST(RealModel, TheServerTakesThePolishAndTheRewriteAndAnswersWithACompletion) {
  auto deps = local::testing::deps_paths();
  std::string binary = deps["QUORBIT_LLAMA_SERVER_BIN"];
  if (binary.empty() || !fs::exists(binary)) GTEST_SKIP() << "llama-server is not built here (run scripts/setup)";
  if (!fs::exists(local::testing::tiny_model())) GTEST_SKIP() << "the tiny test model was not generated in this build";

  test_support::TestFolder folder{"dictation-real-model"};
  window_shell::App shell{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle app = shell.handle();
  auto opened = core::settings::SettingsState::open(folder.path() / "settings.json");
  ASSERT_TRUE(opened);
  app.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*opened)));  // the local model by default
  auto models = folder.path() / "llm";
  fs::create_directories(models);
  fs::copy_file(local::testing::tiny_model(), models / "tiny.gguf");
  local::ModelRuntime::Options options;
  options.models = {{std::string(model::kLocalModel), "Gemma", "", "tiny.gguf", "https://models.example/m.gguf", "",
                     std::nullopt, fs::file_size(models / "tiny.gguf")}};
  options.server.first_port = static_cast<std::uint16_t>(32000 + (getpid() % 1800) * 16);
  options.server.port_count = 16;
  options.server.health_poll_interval = 20ms;
  options.server_log = [](const std::string&) {};
  // One thread: two that wait on each other crawl when the machine is busy.
  setenv("LLAMA_ARG_THREADS", "1", 1);
  auto runtime = local::ModelRuntime::create({models, {binary}}, app.events(), options);
  app.manage(runtime);

  auto selection = core::dictation::protect_text("teh word, mail ada@example.com", core::new_uuid());
  auto instruction = core::dictation::protect_text("fix the spelling", core::new_uuid());
  auto spoken = core::dictation::protect_text("what time is it", core::new_uuid());
  struct Case {
    std::string name;
    model::Request request;
  };
  const std::vector<Case> cases = {
      {"rewrite", model::command_request(instruction.text, selection.text, 31)},
      {"polish", model::polish_request(core::dictation::AppCategory::Other, {"Quorbit"}, spoken.text)},
  };
  for (const auto& [name, request] : cases) {
    // As a take asks: a text, or (the tiny model seldom stops on its own) a completion
    // stopped at its token limit. A refused body would read "not available. Check
    // Settings", an unreadable reply "returned an invalid reply".
    core::CancelFlag cancel;
    auto answer = model::rewrite_blocking(app, request, cancel);
    EXPECT_TRUE(answer || answer.error().sentence == "The thinking model's reply was cut short.")
        << name << ": " << answer.error().sentence;

    // The same body once more, its reply read here: a 200 whose first choice holds a text.
    auto base = runtime->start_request(std::string(model::kLocalModel));
    ASSERT_TRUE(base) << name;
    local::Client client;
    auto reply = client.send(
        local::JsonRequest::make(local::local_client::completions_url(*base), model::local_body(request),
                                 runtime->request_headers()),
        local::RetryPolicy{300ms, 15s, 1}, [] { return false; }, [](const std::string&) {});
    runtime->finish_request();
    ASSERT_TRUE(reply) << name;
    EXPECT_EQ(reply->status, 200) << name << ": " << reply->body;
    auto body = core::json::parse(reply->body);
    ASSERT_TRUE(body) << name << ": " << body.error().message;
    EXPECT_TRUE((*body)["choices"][0]["message"]["content"].is_string()) << name << ": " << reply->body;
  }
  runtime->stop();
  unsetenv("LLAMA_ARG_THREADS");
}

}  // namespace
}  // namespace quorbit::desktop::dictation
