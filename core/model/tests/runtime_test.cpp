// The model runtime with real child processes: status and its events, reuse, idle
// unloading, downloads against deletion, stop, and no server left behind when the
// application is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "core/model/chat.h"
#include "core/model/runtime.h"
#include "core/model/tests/loopback.h"
#include "core/process/process.h"
#include "tests/support/another_account.h"
#include "tests/support/wait.h"

namespace quorbit::core::model {
namespace {

using test_support::wait_until;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first of 16 ports derived from our pid, so parallel test programs rarely meet;
// the start sequence skips ports that are taken anyway.
std::uint16_t port_range_start() { return static_cast<std::uint16_t>(20000 + (getpid() % 1800) * 16); }

std::string compact(const json::Value& value) { return json::to_compact(value); }

// The processes whose command line names the model file (the supervisor and the server
// started for it), zombies left out.
std::vector<pid_t> running_for(const fs::path& model) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    auto pid = entry.path().filename().string();
    // Only entries of /proc with an all-digit name are processes.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = process::proc_text(pid, "stat");
    // In the stat line the state letter follows the bracketed command name, so ") Z" marks a
    // zombie. An empty text is skipped too, as a process may end between the listing and the read.
    if (stat.empty() || stat.find(") Z") != std::string::npos) continue;
    if (process::proc_text(pid, "cmdline").find(model.string()) != std::string::npos) out.push_back(std::stoi(pid));
  }
  return out;
}

// The supervisor and the server both name the model, so they are told apart by the start of the
// command line, which for the supervisor is its own path. Gives -1 when no supervisor runs.
pid_t supervisor_for(const fs::path& model) {
  for (pid_t pid : running_for(model))
    if (process::proc_text(std::to_string(pid), "cmdline").starts_with(process::supervisor_path().string())) return pid;
  return -1;
}

// SetUp only prepares the folder and the options. No runtime exists until a test calls make(), so
// a test changes options or location before that call.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake server is steered through environment variables, so a change made here or in a test
    // counts for servers started afterwards, not for one already running.
    setenv("FAKE_LLAMA_MODE", "ok", 1);
    // The folder carries our pid and the test's name, which makes the model path unique. The
    // searches through /proc rely on that to find this test's processes alone.
    dir = testing::scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Ten bytes, the size given at the end of the model descriptor below.
    std::ofstream(dir / "t.gguf") << "0123456789";
    location = {dir, {testing::fake_llama_server()}};
    options.models = {model};
    // Ranges start 16 apart, which matches port_count, so two different starts never overlap. With
    // pid 4321 the remainder is 721 and the range is 31536 to 31551.
    options.server.first_port = port_range_start();
    options.server.port_count = 16;
    options.server.startup_timeout = 10s;
    options.server.health_poll_interval = 20ms;
    options.server_log = [](const std::string&) {};
    options.download_log = [](const std::string&) {};
  }
  void TearDown() override {
    // A test may end before make() was called, which leaves the pointer null.
    if (runtime) runtime->stop();
    // The variables belong to the whole test program and would otherwise carry over into the next
    // test.
    for (const char* name : {"FAKE_LLAMA_MODE", "FAKE_LLAMA_DELAY", "FAKE_LLAMA_LOG"}) unsetenv(name);
  }
  // A second call replaces the fixture's runtime with one built from the current location and
  // options, but both report to the same event sink.
  std::shared_ptr<ModelRuntime> make() {
    runtime = ModelRuntime::create(location, events, options);
    return runtime;
  }
  // Lists the state names of all events of one kind, in the order they were sent since the last
  // clear(). Events of other kinds are passed over, and a payload without a state name gives an
  // empty string.
  std::vector<std::string> states(const char* event = "server-status-changed") {
    std::vector<std::string> out;
    for (const auto& e : events.events()) {
      if (e.name == event) out.push_back(e.payload["state"].value("state", ""));
    }
    return out;
  }

  fs::path dir;
  LocalModelDescriptor model{"local/t", "Tiny",       "", "t.gguf", "https://models.example/org/t.gguf",
                             "",        std::nullopt, 10};
  StoreLocation location;
  ModelRuntime::Options options;
  // Declared before runtime, so it is destroyed after the fixture's pointer to the runtime that
  // reports to it.
  RecordingEventSink events;
  std::shared_ptr<ModelRuntime> runtime;
};

TEST_F(RuntimeTest, StatusRightAfterCreation) {
  make();
  EXPECT_EQ(compact(runtime->status()), R"({"executable":")" + testing::fake_llama_server().string() +
                                            R"(","idle_timeout_secs":300,"model":null,"state":{"state":"stopped"}})");
  // Without a usable server program the executable is null, but creating the runtime still works.
  location.server_candidates = {dir / "missing"};
  make();
  EXPECT_EQ(compact(runtime->status()),
            R"({"executable":null,"idle_timeout_secs":300,"model":null,"state":{"state":"stopped"}})");
  // The state of the model file does not depend on the server: it is ready here although no
  // executable was found.
  EXPECT_EQ(compact(*runtime->local_status("local/t")),
            R"({"file_path":")" + (dir / "t.gguf").string() +
                R"(","model":"local/t","partial_bytes":0,"state":{"state":"ready"}})");
  EXPECT_EQ(runtime->local_status("local/other").error(), "Unknown local model.");
}

TEST_F(RuntimeTest, StartsOnceReusesAndCountsRequests) {
  make();
  auto base = runtime->start_request("local/t");
  ASSERT_TRUE(base) << base.error();
  EXPECT_TRUE(base->starts_with("http://127.0.0.1:"));
  EXPECT_EQ(states(), (std::vector<std::string>{"starting", "ready"}));
  auto ready = events.events().back().payload;
  EXPECT_EQ(ready["model"], "local/gemma-4-E2B-it");
  // The last colon of the address comes before the port; the first one belongs to "http:".
  EXPECT_EQ(ready["state"]["port"], std::stoi(base->substr(base->rfind(':') + 1)));

  auto again = runtime->start_request("local/t");
  EXPECT_EQ(again, base);
  // Each request that gets the running server announces "ready" again; a second start would have
  // put another "starting" in between.
  EXPECT_EQ(states(), (std::vector<std::string>{"starting", "ready", "ready"})) << "no second start";
  EXPECT_EQ(runtime->in_flight(), 2u);
  runtime->finish_request();
  runtime->finish_request();
  // One call more than there were requests: the count stays at 0 and does not wrap around.
  runtime->finish_request();
  EXPECT_EQ(runtime->in_flight(), 0u);

  auto unknown = runtime->start_request("local/other");
  EXPECT_EQ(unknown.error(), "Local model: unknown local model local/other.");
  EXPECT_EQ(runtime->status()["state"]["state"], "stopped") << "another model stops the running one";
}

TEST_F(RuntimeTest, StatusAnswersAtOnceWhileAStartRuns) {
  // The server starts but never reports healthy, which holds the start open for its whole 3s limit
  // and gives the status call something to overlap with.
  setenv("FAKE_LLAMA_MODE", "never_healthy", 1);
  options.server.startup_timeout = 3s;
  make();
  std::jthread starter([this] {
    auto result = runtime->start_request("local/t");
    EXPECT_FALSE(result);
  });
  // Waits for the announcement, so that the status below is surely asked while the start is
  // running.
  ASSERT_TRUE(wait_until([&] { return states() == std::vector<std::string>{"starting"}; }));
  auto asked = std::chrono::steady_clock::now();
  auto status = runtime->status();
  // The bound is well under the 3s start limit, so a status call that waited for the start would
  // miss it.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms) << "answered from the last state, not after the start";
  EXPECT_EQ(compact(status["state"]), R"({"state":"starting"})");
  EXPECT_EQ(status["model"], "local/gemma-4-E2B-it");
  // The start has to be over before its final state is read.
  starter.join();
  auto failed = runtime->status()["state"];
  EXPECT_EQ(failed["state"], "failed");
  EXPECT_TRUE(failed["detail"].get<std::string>().starts_with("llama-server did not answer /health within 3s."));
}

TEST_F(RuntimeTest, IdleServersAreUnloadedAndAnnounced) {
  options.server.idle_timeout = 100ms;
  make();
  ASSERT_TRUE(runtime->start_request("local/t"));
  // A request still in flight keeps the server loaded, whatever the time limit says.
  EXPECT_FALSE(runtime->watchdog_pass()) << "in use";
  runtime->finish_request();
  // Idle time can build up only after the request is finished; 150ms is past the 100ms limit.
  std::this_thread::sleep_for(150ms);
  // The pass is called by hand, and true tells that it unloaded an idle server.
  EXPECT_TRUE(runtime->watchdog_pass());
  auto last = events.events().back();
  EXPECT_EQ(last.name, "server-status-changed");
  EXPECT_EQ(compact(last.payload["state"]), R"({"state":"stopped"})");
  EXPECT_TRUE(last.payload["model"].is_null());
}

TEST_F(RuntimeTest, WarmLoadsTheChosenDownloadedModelOnly) {
  make();
  // The model is given as a function that returns the choice or an error. A choice that is not a
  // local model must start nothing.
  runtime->warm([] { return std::expected<std::string, std::string>("apple-intelligence"); });
  // There is no event to wait for when nothing should happen, so the test allows a fixed time for
  // a wrong start to show.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(states().empty());
  runtime->warm([] { return std::expected<std::string, std::string>("local/t"); });
  ASSERT_TRUE(wait_until([&] { return states() == std::vector<std::string>{"starting", "ready"}; }));
  // "ready" is announced inside the warm-up's request, which ends just after it.
  EXPECT_TRUE(wait_until([&] { return runtime->in_flight() == 0u; })) << runtime->in_flight();
  runtime->stop();
  runtime->warm([] { return std::expected<std::string, std::string>("local/t"); });
  std::this_thread::sleep_for(50ms);
  // The count of 2 is the "starting" and "ready" from before, so it also shows that stop() itself
  // sent no status event.
  EXPECT_EQ(states().size(), 2u) << "warm after stop does nothing";
}

TEST_F(RuntimeTest, DeletionWaitsForDownloadsAndRequests) {
  // A hub that sends headers and a few bytes, then stays silent.
  std::atomic<bool> done = false;
  // The answer promises 10 bytes and delivers 3. The handler then holds on, because returning
  // would close the connection and end the download with an error instead of a silence.
  testing::RawHttpServer hub([&done](int fd, const std::string&) {
    testing::RawHttpServer::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n012");
    (void)test_support::wait_until([&] { return done.load(); });
  });
  fs::remove(dir / "t.gguf");
  // With an empty path this is just the scheme, address and port of the hub, which takes the place
  // of the host in the model's download address.
  options.download_origin = hub.url("");
  make();
  auto started = runtime->start_download("local/t");
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ((*started)["state"]["state"], "downloading");
  // Asking again during a download is not an error; it reports the state of the running one.
  EXPECT_EQ(runtime->start_download("local/t").value()["state"]["state"], "downloading") << "one task only";
  EXPECT_EQ(runtime->delete_model("local/t").error(),
            "Cancel the download and wait for it to stop before deleting the model.");
  // Once the three bytes are on disk the download is waiting on a silent connection, the case in
  // which a cancel is hardest to notice.
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "t.gguf.part") && fs::file_size(dir / "t.gguf.part") == 3; }));
  auto cancel_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(runtime->cancel_download("local/t"));
  ASSERT_TRUE(wait_until([&] { return !runtime->download_running("local/t"); }));
  // The hub sends nothing more, so the cancel itself has to break the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - cancel_at, 2s);
  EXPECT_EQ(runtime->local_status("local/t").value()["state"]["state"], "not_downloaded");
  // Cancelling keeps the partial file, and its 3 bytes are still reported.
  EXPECT_EQ(runtime->local_status("local/t").value()["partial_bytes"], 3);

  // Puts the complete file in place by hand while the partial one remains, so that the deletion
  // has both to remove.
  std::ofstream(dir / "t.gguf") << "0123456789";
  ASSERT_TRUE(runtime->start_request("local/t"));
  EXPECT_EQ(runtime->delete_model("local/t").error(),
            "Wait for active annotation requests to finish before deleting the model.");
  runtime->finish_request();
  // Leaves only the events of the deletion itself to be checked.
  events.clear();
  auto deleted = runtime->delete_model("local/t");
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_FALSE(fs::exists(dir / "t.gguf"));
  EXPECT_FALSE(fs::exists(dir / "t.gguf.part"));
  EXPECT_EQ(states("model-download-progress"), std::vector<std::string>{"not_downloaded"});
  // The idle server still had the model loaded. Deleting stops it, and that status is the last
  // event, after the one for the download state.
  EXPECT_EQ(compact(events.events().back().payload["state"]), R"({"state":"stopped"})");
  // Lets the hub's handler return. The hub's destructor joins the thread that runs it and would
  // otherwise wait until the handler gives up.
  done = true;
}

TEST_F(RuntimeTest, OnlyRequestsCarryingTheRunsKeyAreServed) {
  make();
  auto base = runtime->start_request("local/t");
  ASSERT_TRUE(base) << base.error();
  // Sends one small completion request with the given headers and gives the HTTP status. A refusal
  // arrives as a reply with its own status, and a request that got no reply gives 0, which matches
  // none of the expected values.
  auto status_with = [&](const Headers& headers) {
    auto request = JsonRequest::make(local_client::completions_url(*base), json::Value{{"max_tokens", 1}}, headers);
    auto reply = Client{}.send(request, RetryPolicy{300ms, 15s, 1}, {}, {});
    return reply ? reply->status.value_or(0) : 0;
  };
  EXPECT_EQ(status_with({}), 401);
  EXPECT_EQ(status_with({{"Authorization", "Bearer " + std::string(64, '0')}}), 401);
  EXPECT_EQ(status_with(runtime->request_headers()), 200);
  runtime->finish_request();
  auto other = ModelRuntime::create(location, events, options);
  EXPECT_NE(other->request_headers(), runtime->request_headers()) << "each run makes its own key";
}

// The run's key reaches llama-server through its environment: no command line of its
// group holds it, and another account can read neither the environment nor be served.
TEST_F(RuntimeTest, TheKeyIsOnNoCommandLineAndNoOtherAccountCanReadIt) {
  make();
  auto base = runtime->start_request("local/t");
  ASSERT_TRUE(base) << base.error();
  // Finishing the request leaves the server running, since the idle limit is at its default of 300
  // seconds. The processes can then be inspected at leisure.
  runtime->finish_request();
  const std::string key = runtime->request_headers().front().second.substr(std::string("Bearer ").size());
  // Checking the length also guards the searches below: an empty key would be found in every text.
  ASSERT_EQ(key.size(), 64u);
  const auto group = running_for(dir / "t.gguf");
  // Without this count an empty list would pass the loop with nothing checked.
  ASSERT_EQ(group.size(), 2u) << "the supervisor and the server";
  for (pid_t pid : group) {
    const std::string proc = "/proc/" + std::to_string(pid);
    EXPECT_EQ(process::proc_text(std::to_string(pid), "cmdline").find(key), std::string::npos);
    // Both processes must hold the key, since the server gets its environment by way of the
    // supervisor.
    EXPECT_NE(process::proc_text(std::to_string(pid), "environ").find("LLAMA_API_KEY=" + key), std::string::npos);
    // Acting as another account needs rights that an ordinary test run may lack; the checks above
    // are made either way.
    if (test_support::can_act_as_another_account()) {
      // The kernel refuses the read, so cat prints nothing to its output. A command line, by
      // contrast, is normally readable by every account, which is why the key must not be there.
      EXPECT_EQ(test_support::output_as_another_account({"cat", proc + "/environ"}), "");
      EXPECT_EQ(test_support::output_as_another_account({"cat", proc + "/cmdline"}).find(key), std::string::npos);
    }
  }
  if (test_support::can_act_as_another_account()) {
    // curl discards the body and prints the status code alone. It sends no key, so reaching the
    // port is not enough to be served.
    EXPECT_EQ(
        test_support::output_as_another_account({"curl", "-s", "--max-time", "5", "-o", "/dev/null", "-w",
                                                 "%{http_code}", "-d", "{}", local_client::completions_url(*base)}),
        "401");
  }
}

// kill -9 of the supervisor: the server goes with it at once, the watchdog's next pass
// reaps the supervisor and tells the windows, and the next request starts a new server.
TEST_F(RuntimeTest, AKilledSupervisorIsAnnouncedAndTheNextRequestStartsANewServer) {
  make();
  ASSERT_TRUE(runtime->start_request("local/t"));
  runtime->finish_request();
  pid_t first = supervisor_for(dir / "t.gguf");
  // The not-found value must be ruled out before kill, because a pid of -1 would signal every
  // process this user may signal.
  ASSERT_GT(first, 0);
  events.clear();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // Zombies are not counted here, so the list can be empty while the dead supervisor still waits
  // to be reaped.
  EXPECT_TRUE(wait_until([&] { return running_for(dir / "t.gguf").empty(); }, 3s))
      << running_for(dir / "t.gguf").size() << " processes left";
  // The result is true for an idle unload only; finding a dead supervisor gives false, although
  // the pass announces it.
  EXPECT_FALSE(runtime->watchdog_pass());
  // A zombie keeps its /proc entry until its parent waits for it, so a missing entry proves the
  // reaping.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(first))) << "the supervisor is reaped";
  EXPECT_EQ(states(), std::vector<std::string>{"stopped"});
  EXPECT_FALSE(runtime->watchdog_pass());
  // The second pass finds the death already dealt with and sends no further event.
  EXPECT_EQ(states().size(), 1u) << "announced once";

  ASSERT_TRUE(runtime->start_request("local/t"));
  runtime->finish_request();
  EXPECT_GT(supervisor_for(dir / "t.gguf"), 0);
  EXPECT_NE(supervisor_for(dir / "t.gguf"), first);
}

TEST_F(RuntimeTest, ARequestInFlightEndsWhenTheSupervisorIsKilled) {
  // Holds the reply back long enough for the kill to come while the request is still open.
  setenv("FAKE_LLAMA_DELAY", "120", 1);
  setenv("FAKE_LLAMA_LOG", (dir / "requests.log").c_str(), 1);
  make();
  auto base = runtime->start_request("local/t");
  ASSERT_TRUE(base) << base.error();
  // A default-made expected holds a value, so the check for an error below can only pass if the
  // sender stored one.
  std::expected<Reply, RequestError> reply;
  std::jthread sender([&] {
    auto request = JsonRequest::make(local_client::completions_url(*base), json::Value{{"max_tokens", 1}},
                                     runtime->request_headers());
    reply = Client{}.send(request, RetryPolicy{}, {}, {});  // the planner's two attempts
  });
  // The fake writes to its log when a request reaches it, so a log with content means the request
  // is really in flight.
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "requests.log") && fs::file_size(dir / "requests.log") > 0; }));
  ASSERT_EQ(::kill(supervisor_for(dir / "t.gguf"), SIGKILL), 0);
  auto killed = std::chrono::steady_clock::now();
  sender.join();
  // The bound covers every attempt of the default retry policy: a retry against the dead server
  // has to fail quickly too.
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 5s);
  ASSERT_FALSE(reply);
  // The loss of the server must not look like a cancel by the user.
  EXPECT_NE(reply.error().message, "Cancelled.");
  EXPECT_FALSE(reply.error().message.empty());
  runtime->finish_request();
}

// A request that waited for the server while a warm-up's start ran takes that start's
// failure: the user waits the start-up limit once, not twice.
TEST_F(RuntimeTest, ARequestWaitingForAFailingStartTakesItsFailure) {
  setenv("FAKE_LLAMA_MODE", "never_healthy", 1);
  options.server.startup_timeout = 2s;
  make();
  std::expected<std::string, std::string> warm_up;
  std::jthread starter([&] { warm_up = runtime->start_request("local/t"); });
  // Makes sure the warm-up owns the start before the second request asks for the same model.
  ASSERT_TRUE(wait_until([&] { return states() == std::vector<std::string>{"starting"}; }));
  const auto asked = std::chrono::steady_clock::now();
  auto request = runtime->start_request("local/t");
  // Taken before the join, so it measures the second request alone.
  const auto waited = std::chrono::steady_clock::now() - asked;
  starter.join();
  ASSERT_FALSE(request);
  ASSERT_FALSE(warm_up);
  EXPECT_EQ(request.error(), warm_up.error());
  EXPECT_TRUE(
      request.error().starts_with("Local model: llama-server did not start. llama-server did not answer "
                                  "/health within 2s."))
      << request.error();
  // The shared start fails after about 2s. A second start of its own would bring the wait to about
  // 4s, so 3s tells the two apart.
  EXPECT_LT(waited, 3s) << "no second start";
  EXPECT_EQ(states(), (std::vector<std::string>{"starting", "failed"}));

  // A request that comes after the failure starts afresh.
  setenv("FAKE_LLAMA_MODE", "ok", 1);
  // The earlier failure is not remembered: the changed mode reaches a newly started server, which
  // becomes healthy.
  EXPECT_TRUE(runtime->start_request("local/t"));
  runtime->finish_request();
}

// The watch tells a busy server from a silent one: a slow reply is waited for; a server
// stopped with SIGSTOP is given up at the watch's limit, reported failed, ended, and the
// next request starts a new one.
TEST_F(RuntimeTest, ASlowServerIsWaitedForAndAStoppedOneGivenUp) {
  // The first value is the limit after which a silent server is given up; it returns as "within
  // 1s" in the failure text below.
  options.answer_watch = {1000ms, 100ms, 200ms};
  setenv("FAKE_LLAMA_LOG", (dir / "requests.log").c_str(), 1);
  make();
  // Sends through the runtime, which applies the watch, and not through a bare Client as the tests
  // above do.
  auto send = [&](const std::string& base) {
    auto request = JsonRequest::make(local_client::completions_url(base), json::Value{{"max_tokens", 1}},
                                     runtime->request_headers());
    return runtime->send(request, RetryPolicy{}, {}, {});  // the planner's two attempts
  };
  setenv("FAKE_LLAMA_DELAY", "2.5", 1);
  auto base = runtime->start_request("local/t");
  ASSERT_TRUE(base) << base.error();
  // The delayed reply must come through: the server still answers /health while it works, so the
  // watch leaves it alone.
  auto slow = send(*base);
  ASSERT_TRUE(slow) << slow.error().message;
  EXPECT_EQ(slow->status, 200);
  runtime->finish_request();

  base = runtime->start_request("local/t");
  ASSERT_TRUE(base) << base.error();
  pid_t server = -1;
  // Of the two processes that name the model, the one that is not the supervisor is the server.
  // Stopping it alone leaves the supervisor alive, so the case is a silent server and not a dead
  // one.
  for (pid_t pid : running_for(dir / "t.gguf"))
    if (pid != supervisor_for(dir / "t.gguf")) server = pid;
  ASSERT_GT(server, 0);
  events.clear();
  std::expected<Reply, RequestError> reply;
  std::chrono::steady_clock::duration waited{};
  std::jthread sender([&] {
    auto sent = std::chrono::steady_clock::now();
    reply = send(*base);
    waited = std::chrono::steady_clock::now() - sent;
  });
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "requests.log") && fs::file_size(dir / "requests.log") > 0; }));
  // A stopped process keeps its sockets open and the connection does not break, so only a time
  // limit can reveal that nobody answers.
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  // The sender writes reply and waited, so both may be read only after this join.
  sender.join();
  runtime->finish_request();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "The request timed out.");
  EXPECT_LT(waited, 5s);
  auto status = runtime->status()["state"];
  EXPECT_EQ(status["state"], "failed");
  EXPECT_TRUE(status["detail"].get<std::string>().starts_with("llama-server did not answer /health within 1s."))
      << status;
  // The events were cleared while the server was running, so the list holds the failure and no new
  // start.
  EXPECT_EQ(states(), std::vector<std::string>{"failed"}) << "the windows hear of it";
  // The stopped server has to be ended as well: SIGKILL works on a stopped process, whereas most
  // other signals would wait until it continues.
  EXPECT_TRUE(wait_until([&] { return running_for(dir / "t.gguf").empty(); }, 5s));

  unsetenv("FAKE_LLAMA_DELAY");
  base = runtime->start_request("local/t");
  ASSERT_TRUE(base) << base.error();
  EXPECT_TRUE(send(*base));
  runtime->finish_request();
}

TEST_F(RuntimeTest, StopEndsEverythingForGood) {
  make();
  ASSERT_TRUE(runtime->start_request("local/t"));
  runtime->finish_request();
  runtime->stop();
  EXPECT_EQ(compact(runtime->status()["state"]), R"({"state":"stopped"})");
  CancelFlag flag;
  // The flag is never raised here, so the refusal comes from the stopped runtime.
  EXPECT_EQ(runtime->admission().acquire(flag).error(), "Cancelled.");
  // A start after stop() is refused with a reason of its own, so the caller can tell it from a
  // server that failed.
  EXPECT_EQ(runtime->start_request("local/t").error(),
            "Local model: llama-server did not start. The application is shutting down.");
}

// Runs as the "application" when the test below starts this program again: starts the
// real llama-server through a runtime, says so in a file, and waits to be killed.
TEST(RuntimeApplication, HoldsAServerUntilKilled) {
  // The parent test sets this variable together with the model folder and the server path, which
  // are read below without a check. In an ordinary run it is absent and the test is skipped.
  const char* ready_file = std::getenv("QUORBIT_TEST_APPLICATION_READY");
  if (ready_file == nullptr) GTEST_SKIP() << "only run as the child of KillingTheApplicationLeavesNoServer";
  RecordingEventSink sink;
  ModelRuntime::Options options;
  // The model is generated by the build, so its size is read from the file and not written down
  // here.
  LocalModelDescriptor tiny{
      "local/tiny", "Tiny", "",           "tiny.gguf",
      "",           "",     std::nullopt, fs::file_size(fs::path(std::getenv("QUORBIT_TEST_MODELS")) / "tiny.gguf")};
  options.models = {tiny};
  options.server_log = [](const std::string&) {};
  options.server.first_port = port_range_start();  // away from the other real-server test
  auto runtime =
      ModelRuntime::create({std::getenv("QUORBIT_TEST_MODELS"), {std::getenv("QUORBIT_TEST_SERVER")}}, sink, options);
  auto base = runtime->start_request("local/tiny");
  // Writes either the server's address or the reason for the failure, which the parent then shows.
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // sleep.
  std::ofstream(ready_file) << (base ? *base : "failed: " + base.error());
  // Longer than the parent needs for its checks, yet limited, so that the child ends by itself
  // should nobody kill it.
  std::this_thread::sleep_for(60s);
}

TEST(RuntimeApplication, KillingTheApplicationLeavesNoServer) {
  auto deps = testing::deps_paths();
  std::string binary = deps["QUORBIT_LLAMA_SERVER_BIN"];
  if (binary.empty() || !fs::exists(binary)) GTEST_SKIP() << "llama-server is not built here (run scripts/setup)";
  if (!fs::exists(testing::tiny_model())) GTEST_SKIP() << "the tiny test model was not generated in this build";
  auto dir = testing::scratch_dir("killed-application");
  // A copy in the test's own folder gives the model a path that no other process names, which the
  // search for survivors depends on.
  fs::copy_file(testing::tiny_model(), dir / "tiny.gguf");
  auto ready = dir / "ready";

  process::Command command;
  // Starts this same test program again, and the filter below picks the single test that plays the
  // application.
  command.program = fs::read_symlink("/proc/self/exe").string();
  command.args = {"--gtest_filter=RuntimeApplication.HoldsAServerUntilKilled"};
  command.env = {{"QUORBIT_TEST_APPLICATION_READY", ready.string()},
                 {"QUORBIT_TEST_MODELS", dir.string()},
                 {"QUORBIT_TEST_SERVER", binary},
                 {"LLAMA_ARG_THREADS", "1"}};
  auto application = process::spawn(command);
  ASSERT_TRUE(application) << application.error();
  std::string base;
  // Waits up to 3000 times 10ms, about 30s. A file that is missing or still empty leaves base
  // empty, and the loop goes on.
  for (int i = 0; i < 3000 && base.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    std::ifstream in(ready);
    std::getline(in, base);
  }
  ASSERT_TRUE(base.starts_with("http://127.0.0.1:")) << base;
  auto port = static_cast<std::uint16_t>(std::stoi(base.substr(base.rfind(':') + 1)));
  // The server must be seen to answer first, or its silence after the kill would prove nothing.
  ASSERT_TRUE(loopback_health(port, 2s));

  ::kill(application->pid(), SIGKILL);  // the application alone, not its process group
  // Collects the killed child, so that it does not stay behind as a zombie of the test.
  application->wait();
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    std::this_thread::sleep_for(10ms);
    // Each try allows 200ms for an answer, and the first failed one ends the loop.
    gone = !loopback_health(port, 200ms);
  }
  EXPECT_TRUE(gone) << "llama-server still answers after the application was killed";
  // Neither the supervisor nor llama-server (both name the model on their command line)
  // may stay alive; they get a moment to be killed and reaped.
  auto survivors = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      auto pid = entry.path().filename().string();
      // No test for digits is needed here: an entry that is not a process has no command line
      // naming the model, and /proc/self is this program, which does not name it either.
      if (process::proc_text(pid, "cmdline").find((dir / "tiny.gguf").string()) == std::string::npos) continue;
      std::string text = process::proc_text(pid, "stat");
      if (!text.empty() && text.find(") Z") == std::string::npos) found.push_back(entry.path().string());
    }
    return found;
  };
  (void)test_support::wait_until([&] { return survivors().empty(); });
  // Searches once more and compares the list itself, so that a failure prints the /proc paths of
  // the processes left.
  EXPECT_EQ(survivors(), std::vector<std::string>{}) << "a server process outlived the application";
}

}  // namespace
}  // namespace quorbit::core::model
