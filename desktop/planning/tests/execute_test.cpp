// Planning requests through the application's command table on a headless shell: the
// local routes, the local model (the fake llama-server playing exact replies), the
// activity entry's details, refusals that register nothing, and cancellation by id,
// by closing the editor while the request waits for admission, and on quitting.
#include "desktop/planning/execute.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "core/activity/state.h"
#include "core/ids/ids.h"
#include "core/model/native_sidecar.h"
#include "core/model/runtime.h"
#include "core/model/tests/loopback.h"
#include "core/png/encode.h"
#include "core/settings/state.h"
#include "desktop/app/commands.h"
#include "desktop/capture/state.h"
#include "desktop/planning/state.h"
#include "desktop/platform/platform.h"
#include "desktop/preview/content.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::planning {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using window_shell::Answer;
namespace model = core::model;

// The refusal sentence, or "" when the call succeeded.
template <class T>
std::string sentence(const T& result) {
  // Sends planning commands through the application's routing as an editor page would, then looks
  // at the answer, the activity entries and the request bodies that the fake model server logged.
  // The Planning fixture builds the services anew for each test and talks to the fake server
  // through files in its scratch directory, whose paths are passed in environment variables. Tests
  // hold the same PlanningState and runtime objects that the commands use, so they can occupy,
  // cancel or inspect them from outside. The last test calls the crop calculation directly and
  // needs no fixture.
  return result ? std::string() : std::string(result.error());
}

// A fully opaque white picture, since every byte including alpha is 0xff. The multiplication is
// done in size_t; 400 by 300 needs 480,000 bytes.
std::string png_url(std::uint32_t width, std::uint32_t height) {
  records::RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0xff)};
  return "data:image/png;base64," +
         core::base64_encode(core::png::encode(image, core::png::Encoding::rgba_srgb).value());
}

// A failure's sentence (its body is a JSON string), or a result's JSON text.
std::string text(const Answer& answer) {
  if (answer.kind != Answer::Kind::failure) return answer.body;
  return json::Value::parse(answer.body).get<std::string>();
}

// Leaves out the id check and opacity: the caller supplies a UUID, and the missing opacity is read
// as 1, which passes the range check.
json::Value box(const std::string& id, double x = 10, double y = 10) {
  return {{"id", id}, {"kind", "box"}, {"color", "red"}, {"stroke_width", 4},
          {"x", x},   {"y", y},        {"width", 50},    {"height", 40}};
}

// Members are built in the order written, so `handle` must stay below `app`, from which it is
// taken.
struct Planning : ::testing::Test {
  // Named after the running test, so that logs and replies of different tests do not mix.
  fs::path dir = model::testing::scratch_dir(std::string("planning-") +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
  window_shell::App app{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle handle = app.handle();
  dispatch::Dispatcher dispatcher{app::command_table()};
  std::shared_ptr<platform::HeadlessPlatform> headless = std::make_shared<platform::HeadlessPlatform>();
  std::shared_ptr<PlanningState> planning = std::make_shared<PlanningState>();
  std::shared_ptr<core::activity::ActivityState> activity;
  std::shared_ptr<model::ModelRuntime> runtime;
  std::string image = png_url(400, 300);

  // The environment and the reply file are prepared before the runtime is created, because a child
  // process sees the environment as it was when it started.
  void SetUp() override {
    setenv("FAKE_LLAMA_MODE", "ok", 1);
    setenv("FAKE_LLAMA_LOG", (dir / "requests.log").c_str(), 1);
    setenv("FAKE_LLAMA_REPLIES", (dir / "replies.json").c_str(), 1);
    // The reply targets T1, which is the id of the one candidate scripted further down; the two
    // must agree for the box to be placed.
    replies({R"({"reply":"Boxed the title.","actions":[{"type":"rectangle","kind":"box","target":"T1"}]})"});
    app.set_command_handler(
        [this](const window_shell::AppHandle& a, window_shell::IpcRequest& r) { return dispatcher.dispatch(a, r); });
    (void)handle.create_window({.label = "editor-1"});
    (void)handle.create_window({.label = "editor-2"});
    handle.manage(std::make_shared<platform::Shell>(platform::Shell{headless}));
    // The test keeps its own reference to this object, so is_registered and cancel_window act on
    // the registry the commands use.
    handle.manage(planning);
    handle.manage(std::make_shared<capture::CaptureState>());
    // The screen shows one title, T1.
    core::grounding::GroundingCandidate title;
    title.id = "T1";
    title.label = "Title";
    title.rect = core::geometry::Rect::of(100, 40, 120, 30);
    headless->script("analyze_image", platform::Result<core::grounding::VisionObservations>(
                                          core::grounding::VisionObservations{{title}, {}}));
    auto settings = core::settings::SettingsState::open(dir / "settings.json");
    // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs.
    ASSERT_TRUE(settings);
    handle.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));
    auto opened = core::activity::ActivityState::open(dir / "activity.json", std::nullopt,
                                                      {.events = handle.events(), .toggle_panel = {}});
    ASSERT_TRUE(opened);
    activity = std::shared_ptr<core::activity::ActivityState>(std::move(*opened));
    handle.manage(activity);
    // The content is never a real model. The temporary stream is closed at the end of this
    // statement, so start_runtime then sees a file of exactly ten bytes.
    std::ofstream(dir / "model.gguf") << "0123456789";
    // The test of the real server starts its own runtime.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (!name.starts_with("TheReal")) start_runtime(model::testing::fake_llama_server(), dir / "model.gguf");
  }
  // The managed model runtime serving the catalogue's model from `file` with `server`.
  void start_runtime(const fs::path& server, const fs::path& file) {
    // The model's declared size is taken from the file itself, so any file can be served without a
    // constant to keep in step.
    model::ModelRuntime::Options options;
    options.models = {{"local/gemma-4-E2B-it", "Gemma", "", file.filename().string(), "https://models.example/m.gguf",
                       "", std::nullopt, fs::file_size(file)}};
    // Gives each process a block of 16 ports, so that test processes running side by side rarely
    // meet. Process 4321 has remainder 721 and gets 30000 + 11536 = 41536 up to 41551. The highest
    // possible port is 58799, which fits in 16 bits. The factor 16 must match port_count, or
    // neighbouring blocks overlap.
    options.server.first_port = static_cast<std::uint16_t>(30000 + (getpid() % 1800) * 16);
    options.server.port_count = 16;
    options.server.health_poll_interval = 20ms;
    options.server_log = [](const std::string&) {};
    runtime = model::ModelRuntime::create({file.parent_path(), {server}}, handle.events(), options);
    handle.manage(runtime);
  }
  void TearDown() override {
    // The runtime is null when SetUp ended early or when the real-server test was skipped.
    if (runtime) runtime->stop();
    // The environment belongs to the whole process, so leftovers would reach the next test run in
    // it.
    for (auto name : {"FAKE_LLAMA_MODE", "FAKE_LLAMA_LOG", "FAKE_LLAMA_REPLIES"}) unsetenv(name);
  }

  // Opening the stream truncates the file, so each call replaces the earlier replies.
  void replies(const std::vector<std::string>& contents) {
    std::ofstream(dir / "replies.json") << json::Value(contents);
  }
  // Reads one JSON document per line. If the server was never asked, the log does not exist and
  // the list is empty, which is how tests prove that no model call was made.
  std::vector<json::Value> sent_bodies() {
    std::vector<json::Value> out;
    std::ifstream log(dir / "requests.log");
    for (std::string line; std::getline(log, line);) out.push_back(json::Value::parse(line));
    return out;
  }

  // Holds just the four required keys; tests add optional ones such as samples to the returned
  // value.
  json::Value request(std::string id, std::string instruction) {
    return {{"request_id", std::move(id)},
            {"instruction", std::move(instruction)},
            {"image_data_url", image},
            {"annotations", json::Value::array()}};
  }

  // Returns at once, so a test can act while the request is still running. The promise is held by
  // shared_ptr because a promise cannot be copied, and this way the callback can be; it also
  // outlives this function.
  std::future<Answer> send(std::string name, json::Value args, std::string window = "editor-1") {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    app.route({name, std::move(args), std::move(window), "page-1", handle.page_key(),
               window_shell::Reply(name, [promise](Answer a) { promise->set_value(std::move(a)); })});
    return future;
  }
  // Blocks until the answer arrives, so a request that is meant to wait must go through send
  // instead.
  Answer plan(json::Value r, std::string window = "editor-1") {
    return send("plan_annotations", {{"request", std::move(r)}}, std::move(window)).get();
  }
  json::Value entries() { return activity->snapshot()["entries"]; }
  std::vector<std::string> labels(const json::Value& entry) {
    std::vector<std::string> out;
    for (const auto& d : entry["details"]) out.push_back(d["label"]);
    return out;
  }
};

// Follows one request from typed text to finished drawing, and checks the reply, the body sent to
// the model and the complete list of rows in the activity entry.
TEST_F(Planning, TypedRequestIsGroundedPlannedByTheLocalModelAndApplied) {
  auto answer = plan(request("r1", "box the title"));
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.body;
  auto reply = json::Value::parse(answer.body);
  ASSERT_EQ(reply["annotations"].size(), 1u) << answer.body;
  EXPECT_EQ(reply["annotations"][0]["kind"], "box");
  EXPECT_TRUE(core::is_canonical_uuid(reply["annotations"][0]["id"].get<std::string>()));
  // The key appears for editor commands such as undo; a planned drawing has none.
  EXPECT_FALSE(reply.contains("action"));

  // The model was asked once, for a plan in the JSON schema.
  auto bodies = sent_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["response_format"]["type"], "json_schema");
  EXPECT_EQ(bodies[0]["response_format"]["json_schema"]["name"], "annotation_plan");

  auto entry = entries()[0];
  EXPECT_EQ(entry["kind"], "ai");
  EXPECT_EQ(entry["status"], "completed") << entry.dump();
  // After the log's own "editor" and "request id" rows; "tokens" is the usage row.
  EXPECT_EQ(labels(entry),
            (std::vector<std::string>{"editor", "request id", "Instruction with pointing", "Pointer analysis", "model",
                                      "route", "grounding", "Grounding candidates", "Thinking model stage",
                                      "Thinking model queue wait", "Thinking model stage", "Thinking model generation",
                                      "Thinking model stage", "inference", "tokens", "reply"}));
  // The indexes below count the labels above from 0. "Thinking model stage" occurs three times, at
  // 8, 10 and 12, once for each stage.
  EXPECT_EQ(entry["details"][3]["value"], "0 samples\nAnchors: []\nRegions: []\nGestures: []");
  EXPECT_EQ(entry["details"][5]["value"], "LocalGrounding");
  EXPECT_EQ(entry["details"][8]["value"], "Queued for the local model");
  EXPECT_EQ(entry["details"][10]["value"], "Generating");
  EXPECT_EQ(entry["details"][12]["value"], "Generated");
  EXPECT_EQ(entry["details"][15]["value"], "Boxed the title.");
  // The guard has been dropped by the time the answer is delivered, so the id is free again.
  EXPECT_FALSE(planning->is_registered("r1"));
}

TEST_F(Planning, EditorCommandsAndLocalRoutesNeedNoModel) {
  auto with_box = request("r1", "undo");
  auto id = core::new_uuid();
  with_box["annotations"] = {box(id)};
  auto undo = json::Value::parse(plan(with_box).body);
  EXPECT_EQ(undo["action"], "undo");
  // The command comes back with the drawing as it was sent; undoing is left to the receiver of the
  // action.
  EXPECT_EQ(undo["annotations"][0]["id"], id);

  auto cancel = json::Value::parse(plan(request("r2", "cancel the oldest request")).body);
  EXPECT_EQ(cancel["action"], "cancel_latest");

  // Two annotations under the pointer: no colour change without a single target.
  auto red = request("r3", "make it red");
  // The boxes cover x 10 to 60 and 200 to 250, so the samples at (30, 30) fall in the first and
  // those at (220, 220) in the second.
  red["annotations"] = {box(core::new_uuid(), 10, 10), box(core::new_uuid(), 200, 200)};
  red["samples"] = json::Value::array();
  for (double t = 0; t < 1.0; t += 0.02) red["samples"].push_back({30, 30, t});
  // Continues from 1.0 where the first loop stopped, since validate_request refuses times that go
  // back. The three-number arrays are the short form of a PointerSample.
  for (double t = 1.0; t < 2.0; t += 0.02) red["samples"].push_back({220, 220, t});
  auto refused = json::Value::parse(plan(red).body);
  EXPECT_EQ(refused["reply"], "Select or point to one annotation to change its color.");
  ASSERT_EQ(refused["annotations"].size(), 2u);
  // A refusal of this kind is a normal reply that returns both annotations untouched, not a failed
  // command.
  EXPECT_EQ(refused["annotations"][0]["id"], red["annotations"][0]["id"]);
  EXPECT_EQ(refused["annotations"][1]["x"], 200);
  // Covers all three requests above.
  EXPECT_TRUE(sent_bodies().empty());
}

TEST_F(Planning, RefusedRequestsRegisterAndRecordNothing) {
  // One byte over the limit of 128.
  auto long_id = request(std::string(129, 'r'), "box the title");
  std::string euros;
  // Each euro sign takes three bytes in UTF-8, so 10,700 of them make 32,100 bytes. The text is
  // over the limit although it has far fewer than 32,000 characters.
  for (int i = 0; i < 10'700; ++i) euros += "€";
  // The length is passed because the text contains zero bytes, at which a plain conversion would
  // stop. The sizes read 0x4e20 = 20,000 and 0x2711 = 10,001, giving 200,020,000 pixels, just over
  // the limit. The file ends after the header fields, so this also shows that the size is judged
  // before completeness.
  auto header = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x4e\x20\0\0\x27\x11\x08\x06\0\0\0", 29);
  auto huge = request("r3", "box the title");
  huge["image_data_url"] = "data:image/png;base64," + core::base64_encode(header);
  auto duplicate = request("r4", "box the title");
  auto id = core::new_uuid();
  auto bad = box(id);
  // The second box has two faults, a repeated id and no width; the expected sentence shows which
  // one is reported.
  bad["width"] = 0;
  duplicate["annotations"] = {box(id), bad};
  const std::pair<json::Value, std::string> cases[] = {
      {long_id, "Invalid request identifier."},
      {request("r2", euros), "Enter an annotation instruction of at most 32,000 characters."},
      {huge, "The screenshot dimensions are invalid."},
      {duplicate, "The drawing contains duplicate annotation identifiers."},
  };
  for (const auto& [r, sentence] : cases) {
    auto answer = plan(r);
    EXPECT_EQ(answer.kind, Answer::Kind::failure);
    EXPECT_EQ(text(answer), sentence);
  }
  // The screenshot is read inside the request, whose entry then fails.
  EXPECT_EQ(entries().size(), 1u);
  // Of the four, only the huge picture passes validate_request, so its entry is the single one.
  EXPECT_EQ(entries()[0]["status"], "failed");
  EXPECT_TRUE(sent_bodies().empty());
}

// Holds the model's admission so that a request has to queue, then checks that another window
// cannot end it and that closing its own window does.
TEST_F(Planning, ClosingTheEditorEndsARequestWaitingForAdmission) {
  core::CancelFlag held;
  // The permit stays held until the test ends, so the waiting request can finish only through its
  // cancel flag.
  auto permit = runtime->admission().acquire(held);  // another inference runs
  ASSERT_TRUE(permit);
  auto waiting = send("plan_annotations", {{"request", request("r1", "box the title")}});
  (void)test_support::wait_until([&] { return planning->is_registered("r1"); });
  // Registration happens before the request queues for admission, so this pause gives it time to
  // get there.
  std::this_thread::sleep_for(100ms);

  // Another editor cannot cancel it.
  auto other = send("cancel_request", {{"requestId", "r1"}}, "editor-2").get();
  // The command answers with null whether or not it cancelled anything, so the next line has to
  // check that the request is still waiting.
  EXPECT_EQ(other.body, "null");
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);

  auto closed = std::chrono::steady_clock::now();
  planning->cancel_window("editor-1");
  auto answer = waiting.get();
  // The bound shows that the wait reacts to the flag itself, since the permit has not been
  // released.
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 100ms);
  EXPECT_EQ(text(answer), "Cancelled.");
  EXPECT_EQ(entries()[0]["status"], "canceled");
  EXPECT_TRUE(sent_bodies().empty());
  // The owner stays closed after its request has ended, so a new id is refused as well.
  EXPECT_EQ(text(plan(request("r2", "box the title"))), "This editor is closed.");
}

TEST_F(Planning, ClassificationAndReference) {
  // A command must be the whole instruction, give or take polite or empty words: "redo the arrow"
  // names something to draw and gives no action. Text over the length limit also gives an empty
  // object, not a failure.
  const std::pair<std::string, std::string> cases[] = {
      {"undo", R"({"action":"undo"})"},
      {"redo", R"({"action":"redo"})"},
      {"redo it", R"({"action":"redo"})"},
      {"please redo that", R"({"action":"redo"})"},
      {"redo the arrow", "{}"},
      {"cancel all requests", R"({"action":"cancel_all"})"},
      {"box the title", "{}"},
      {std::string(32'001, 'u'), "{}"},
  };
  for (const auto& [instruction, expected] : cases)
    EXPECT_EQ(send("classify_instruction", {{"instruction", instruction}}).get().body, expected)
        << instruction.substr(0, 40);

  auto reference = send("prepare_reference", {{"request", request("r1", "box the title")}}).get();
  // Compares the exact text, so the order of the keys and the empty lists are part of what is
  // checked.
  EXPECT_EQ(reference.body,
            R"({"anchors":[],"detail_enabled":false,"existing_labels":[],"gestures":[],"needs_vision":false,)"
            R"("regions":[],"samples":[]})");
  // This command applies the same identifier check as planning does.
  EXPECT_EQ(text(send("prepare_reference", {{"request", request("", "box")}}).get()), "Invalid request identifier.");
}

// Runs a real llama-server with a tiny model to check the request it is sent and that stopping the
// runtime ends the process. The quality of the plan is not judged.
TEST_F(Planning, TheRealServerGetsAJsonSchemaRequestAndNoServerOutlivesTheRuntime) {
  auto deps = model::testing::deps_paths();
  std::string binary = deps["QUORBIT_LLAMA_SERVER_BIN"];
  if (binary.empty() || !fs::exists(binary)) GTEST_SKIP() << "llama-server is not built here (run scripts/setup)";
  if (!fs::exists(model::testing::tiny_model())) GTEST_SKIP() << "the tiny test model was not generated in this build";
  auto models = dir / "real";
  fs::create_directories(models);
  fs::copy_file(model::testing::tiny_model(), models / "tiny.gguf");
  // SetUp starts no runtime for test names beginning with "TheReal", so this is the only one here.
  start_runtime(binary, models / "tiny.gguf");
  setenv("QUORBIT_RAW_DIR", (dir / "raw").c_str(), 1);
  // One thread: two that wait on each other crawl when the machine is busy (a request took minutes).
  setenv("LLAMA_ARG_THREADS", "1", 1);
  fs::create_directories(dir / "raw");

  auto answer = plan(request("real", "box the title"));
  // Cleared before the assertions, because a fatal one would return early and TearDown does not
  // clear this variable.
  unsetenv("QUORBIT_RAW_DIR");
  // The tiny model's plans are meaningless: the request may succeed or fail, but it reached the server.
  auto entry = entries()[0];
  auto seen = labels(entry);
  // The row's presence is enough to show that inference took place, whatever became of the plan.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "inference"), seen.end()) << entry.dump() << text(answer);
  std::vector<fs::path> kept;
  for (const auto& file : fs::directory_iterator(dir / "raw")) kept.push_back(file.path());
  // Fatal, because the lines below index the first file.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].filename().string().starts_with("local-request-"));
  // Masking with perms::all leaves the permission bits, which must be exactly read and write for
  // the owner and nothing for others.
  EXPECT_EQ(fs::status(kept[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream body(kept[0]);
  auto sent = json::Value::parse(body);
  EXPECT_EQ(sent["response_format"]["type"], "json_schema");

  auto status = runtime->status();
  ASSERT_EQ(status["state"]["state"], "ready") << status.dump();
  // Read while the server is ready, since the port is needed after the stop to see whether
  // anything still answers there.
  auto port = status["state"]["port"].get<std::uint16_t>();
  runtime->stop();
  bool gone = false;
  // Polls because a process may take a moment to go. The sleeps alone allow 3 seconds, 300 times
  // 10 ms, and the loop ends at the first check that gets no answer.
  for (int i = 0; i < 300 && !gone; ++i) {
    std::this_thread::sleep_for(10ms);
    gone = !model::loopback_health(port, 200ms);
  }
  EXPECT_TRUE(gone) << "llama-server still answers after the runtime stopped";
}

TEST(CroppedCaptureMetadata, RegionFollowsTheCrop) {
  // The capture covers an area of 400 by 300 with 800 by 600 pixels, which is two pixels per unit.
  // The crop at (100, 100) of 400 by 300 pixels is therefore the area at (50, 50) of 200 by 150.
  records::CaptureMetadata m{core::geometry::Rect{0, 0, 400, 300}, {}, 800, 600};
  auto cropped = cropped_capture_metadata(400, 300, m, Selection{100, 100, 400, 300});
  ASSERT_TRUE(cropped);
  EXPECT_EQ(cropped->area, (core::geometry::Rect{50, 50, 200, 150}));
  EXPECT_EQ(cropped->width, 400);
  // A negative width runs leftwards: 500 - 400 = 100, the same region as before.
  EXPECT_EQ(cropped_capture_metadata(400, 300, m, Selection{500, 100, -400, 300})->area, cropped->area);
  // One pixel of difference between the crop and the image is tolerated, 401 against 400; two are
  // refused below.
  EXPECT_TRUE(cropped_capture_metadata(400, 300, m, Selection{100, 100, 401, 300}));
  EXPECT_EQ(sentence(cropped_capture_metadata(400, 300, m, Selection{100, 100, 402, 300})),
            "The cropped image does not match its original capture region.");
  // Without a crop the image is compared with the full 800 by 600 capture, so 801 is accepted and
  // 798 is not.
  EXPECT_TRUE(cropped_capture_metadata(801, 600, m, std::nullopt));
  EXPECT_FALSE(cropped_capture_metadata(798, 600, m, std::nullopt));
}

}  // namespace
}  // namespace quorbit::desktop::planning
