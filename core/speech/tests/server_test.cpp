// The speech-server engine: the request body and reply conversion as tables, and the
// real whisper-server (built by scripts/setup) on the tiny generated model: start-up
// behind the supervisor, health, a spoken fixture, cancellation, a model it cannot
// load, and that no server outlives unload or a killed application.
#include "core/speech/server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/process/process.h"
#include "core/speech/tests/noise.h"
#include "core/speech/wav.h"
#include "tests/support/another_account.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace quorbit::core::speech {
namespace {

namespace fs = std::filesystem;

using test_support::read_file;

std::optional<fs::path> server_program() {
  const char* deps = std::getenv("QUORBIT_DEPS");
  if (deps == nullptr) return std::nullopt;
  std::ifstream in(fs::path(deps) / "paths.env");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("QUORBIT_WHISPER_SERVER_BIN=")) {
      fs::path p = line.substr(line.find('=') + 1);
      if (fs::is_regular_file(p)) return p;
    }
  return std::nullopt;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// True while a process of the group runs (zombies left for an absent reaper do not count).
bool group_running(pid_t group) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = process::proc_text(name, "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (pgrp == group && state != 'Z') return true;
  }
  return false;
}

// The request path a server of the group `group` was given in its environment ("/" and
// 64 hex digits), or "" when none of them has one.
std::string path_of(pid_t group) {
  const std::string variable = "WHISPER_ARG_REQUEST_PATH=";
  for (pid_t pid : process::group_members(group)) {
    auto environment = process::proc_text(std::to_string(pid), "environ");
    auto at = environment.find(variable);
    if (at != std::string::npos && (at == 0 || environment[at - 1] == '\0'))
      return environment.substr(at + variable.size(), environment.find('\0', at) - at - variable.size());
  }
  return "";
}

TEST(ServerRequest, BodyHasTheFieldsInOrderAndThePromptOnlyWhenGiven) {
  auto body = inference_body("B", "WAV", std::nullopt);
  EXPECT_EQ(body,
            "--B\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\nverbose_json\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"no_timestamps\"\r\n\r\nfalse\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"token_timestamps\"\r\n\r\ntrue\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"recording.wav\"\r\n"
            "Content-Type: audio/wav\r\n\r\nWAV\r\n--B--\r\n");
  auto with_prompt = inference_body("B", "WAV", "Quorbit");
  EXPECT_NE(with_prompt.find("name=\"token_timestamps\"\r\n\r\ntrue\r\n--B\r\nContent-Disposition: form-data; "
                             "name=\"prompt\"\r\n\r\nQuorbit\r\n--B\r\nContent-Disposition: form-data; name=\"file\""),
            std::string::npos);
}

TEST(ServerRequest, ReplyConversion) {
  struct Case {
    std::string body;
    std::string expected;  // text, or the sentence
  } cases[] = {
      {R"({"text":"x"})", "Speech recognition returned no transcript."},
      {R"({"segments":{}})", "Speech recognition returned no transcript."},
      {"not json", "Could not read speech recognition output: "},
      {R"({"segments":[{"text":" hello there","start":0.0,"end":1.0,"no_speech_prob":0.1,
          "words":[{"word":" hello","start":0.12,"end":0.48},{"word":" there","start":0.5,"end":1.0}]}]})",
       "hello there"},
      {R"({"segments":[{"text":" [BLANK_AUDIO]","start":0,"end":1},{"text":" kept","words":"none"}]})", "kept"},
  };
  for (const auto& c : cases) {
    auto got = decode_server(c.body);
    if (got)
      EXPECT_EQ(got->text, c.expected) << c.body;
    else
      EXPECT_TRUE(got.error().starts_with(c.expected)) << got.error();
  }
  auto timed = decode_server(cases[3].body);
  ASSERT_TRUE(timed);
  ASSERT_EQ(timed->words.size(), 2u);
  EXPECT_EQ(timed->words[0], (TranscriptWord{"hello", 0.12, 0.48}));
  EXPECT_TRUE(decode_server(cases[4].body)->words.empty());  // no start: no offsets; no words: no tokens
}

TEST(ServerRequest, FailureKeepsTheLastFourLogLines) {
  fs::path dir = fs::temp_directory_path() / ("speech-log-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  EXPECT_EQ(server_failure(dir, "Speech recognition could not load the model"),
            "Speech recognition could not load the model: ");
  std::ofstream(dir / "server.log") << "one\ntwo\r\nthree\n\nfive\nsix";
  EXPECT_EQ(server_failure(dir, "M"), "M: three  five six");
  fs::remove_all(dir);
}

// The folders a start removes: this account's, named after a process that no longer
// runs (or an older name in which nobody works); never a link, a file, another
// account's folder or the folder of a live run.
TEST(AbandonedFolders, OnlyThoseLeftByRunsThatAreGone) {
  const fs::path temp = fs::temp_directory_path() / ("speech-folders-" + std::to_string(::getpid()));
  fs::remove_all(temp);
  fs::create_directories(temp);
  const auto self = std::to_string(::getpid());
  const auto ticks = *process::start_ticks(::getpid());
  process::Command quick;
  quick.program = "true";
  auto ended = process::spawn(quick);
  ASSERT_TRUE(ended);
  ended->wait();
  const auto gone = std::to_string(ended->pid());

  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {"quorbit-speech-" + self + "." + std::to_string(ticks) + "-Aa0000", false},     // this run
      {"quorbit-speech-" + self + "." + std::to_string(ticks + 1) + "-Bb0000", true},  // its pid, reused
      {"quorbit-speech-" + gone + ".5-Cc0000", true},                                  // a run that ended
      {"quorbit-speech-Dd0000", true},                                                 // older name, unused
      {"quorbit-speech-Ee0000", false},                                                // older name, in use
      {"quorbit-speech-" + gone + ".5x-Ff0000", false},  // no maker to be read: not a name of ours
      {"quorbit-speech-temp-Jj0000", false},             // another program's folder
      {"quorbit-speech-notes", false},                   // the user's
  };
  for (const auto& c : cases) fs::create_directories(temp / c.name / "public");
  process::Command working;
  working.program = "sleep";
  working.args = {"30"};
  working.working_dir = temp / "quorbit-speech-Ee0000" / "public";
  auto worker = process::spawn(working);
  ASSERT_TRUE(worker);
  ASSERT_TRUE(test_support::wait_until([&] { return process::folder_in_use(temp / "quorbit-speech-Ee0000"); }));
  fs::create_directories(temp / "elsewhere");
  fs::create_directory_symlink(temp / "elsewhere", temp / "quorbit-speech-Gg0000");
  std::ofstream(temp / "quorbit-speech-Hh0000") << "a file";
  const bool root = ::geteuid() == 0;
  if (root) {
    fs::create_directories(temp / "quorbit-speech-Ii0000");
    ASSERT_EQ(::chown((temp / "quorbit-speech-Ii0000").c_str(), 65534, 65534), 0);
  }

  EXPECT_EQ(remove_abandoned_folders(temp), 3u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(temp / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_symlink(temp / "quorbit-speech-Gg0000"));
  EXPECT_TRUE(fs::exists(temp / "elsewhere"));
  EXPECT_TRUE(fs::is_regular_file(temp / "quorbit-speech-Hh0000"));
  if (root) {
    EXPECT_TRUE(fs::exists(temp / "quorbit-speech-Ii0000")) << "another account's folder";
  }
  worker->kill();
  fs::remove_all(temp);
}

class RealServer : public ::testing::Test {
 protected:
  static fs::path dir() { return fs::temp_directory_path() / ("speech-server-" + std::to_string(::getpid())); }
  static fs::path model() { return dir() / "tiny.bin"; }
  static void SetUpTestSuite() {
    fs::create_directories(dir());
    std::string make = "python3 " QUORBIT_SOURCE_DIR "/core/speech/tests/make_tiny_whisper.py " + model().string();
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir()); }
  void SetUp() override {
    program = server_program();
    if (!program) GTEST_SKIP() << "whisper-server is not built (run scripts/setup)";
  }
  std::optional<fs::path> program;
  std::shared_ptr<process::ChildRegistry> registry = std::make_shared<process::ChildRegistry>();
  CancelFlag stop, cancel;
};

TEST_F(RealServer, StartsAnswersTranscribesAndIsGoneAfterUnload) {
  ServerBackend server(*program, model(), registry);
  auto started = server.start(stop);
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(*started);
  EXPECT_FALSE(*server.start(stop));  // still running: kept
  EXPECT_EQ(registry->tracked(), 1u);

  std::string say = "espeak-ng -w " + (dir() / "raw.wav").string() + " 'grab a screenshot' 2>/dev/null && sox " +
                    (dir() / "raw.wav").string() + " -r 16000 -c 1 -b 16 -e signed-integer " +
                    (dir() / "said.wav").string();
  ASSERT_EQ(std::system(say.c_str()), 0);
  auto transcript = server.infer(read_file(dir() / "said.wav"), "Quorbit", cancel, stop);
  ASSERT_TRUE(transcript) << transcript.error();
  for (const auto& word : transcript->words) EXPECT_LE(word.start, word.end);

  pid_t pid = *server.child_pid();
  server.unload();
  EXPECT_FALSE(alive(pid));
  EXPECT_EQ(server.infer(read_file(dir() / "said.wav"), std::nullopt, cancel, stop).error(),
            "Speech recognition is unavailable.");
}

TEST_F(RealServer, CancelDuringARequestAnswersPromptlyAndKeepsTheServer) {
  ServerBackend server(*program, model(), registry);
  ASSERT_TRUE(server.start(stop));
  const auto noise = testing::noise(300, 9);
  std::chrono::steady_clock::time_point raised;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    raised = std::chrono::steady_clock::now();
    cancel.cancel();
  });
  auto result = server.infer(write_wav(noise), std::nullopt, cancel, stop);
  auto returned = std::chrono::steady_clock::now();
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Cancelled.");
  EXPECT_LT(returned - raised, std::chrono::seconds(5));  // loose: test machines are busy
  EXPECT_FALSE(*server.start(stop));                      // left running
}

// More engine threads than CPUs the process may use wait on each other at every step:
// the server gets one thread per allowed CPU (at most four), not one per CPU of the machine.
TEST_F(RealServer, ItsThreadsFollowTheCpusTheProcessMayUse) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  ServerBackend server(*program, model(), registry);
  auto started = server.start(stop);
  sched_setaffinity(0, sizeof allowed, &allowed);
  ASSERT_TRUE(started) << started.error();
  auto command_line = process::proc_text(std::to_string(*server.child_pid()), "cmdline");
  EXPECT_NE(command_line.find(std::string("\0-t\0"
                                          "1\0",
                                          6)),
            std::string::npos)
      << command_line;
  server.unload();
}

TEST_F(RealServer, AModelItCannotLoadGivesTheLogTail) {
  fs::path junk = dir() / "junk.bin";
  std::ofstream(junk) << "not a model";
  ServerBackend server(*program, junk, registry);
  auto started = server.start(stop);
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("Speech recognition could not load the model: ")) << started.error();
  EXPECT_FALSE(server.base_address());
}

// Everything below the run's path; outside it the real server answers nothing, and the
// folder it publishes holds nothing (not its log). The path is in the server's
// environment, on no command line of its group.
TEST_F(RealServer, AnswersOnlyBelowThePathMadeForItsRun) {
  ServerBackend server(*program, model(), registry);
  ASSERT_TRUE(server.start(stop));
  httplib::Client client(*server.base_address());
  for (const char* path : {"/health", "/", "/server.log", "/public"}) {
    auto got = client.Get(path);
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(got->status, 404) << path;
  }
  for (const char* path : {"/inference", "/load"}) {
    auto posted = client.Post(path, "model=/etc/passwd", "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted) << path;
    EXPECT_EQ(posted->status, 404) << path;
  }
  std::string key = path_of(*server.child_pid());
  ASSERT_EQ(key.size(), 65u) << "the setup's whisper-server reads its path from its environment";
  for (pid_t pid : process::group_members(*server.child_pid())) {
    auto command_line = process::proc_text(std::to_string(pid), "cmdline");
    EXPECT_EQ(command_line.find("--request-path"), std::string::npos) << command_line;
    EXPECT_EQ(command_line.find(key.substr(1)), std::string::npos) << command_line;
  }
  auto health = client.Get(key + "/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  ServerBackend second(*program, model(), registry);
  ASSERT_TRUE(second.start(stop));
  EXPECT_NE(path_of(*second.child_pid()), key) << "each start makes its own path";
}

// What another account of the machine sees of a running server: its command lines, but
// not its environment, and 404 for every endpoint it can name.
TEST_F(RealServer, AnotherAccountFindsNoWayIn) {
  if (!test_support::can_act_as_another_account()) GTEST_SKIP() << "only root can act as another account here";
  ServerBackend server(*program, model(), registry);
  ASSERT_TRUE(server.start(stop));
  const std::string key = path_of(*server.child_pid());
  ASSERT_FALSE(key.empty());
  auto as_nobody = test_support::output_as_another_account;
  for (pid_t pid : process::group_members(*server.child_pid())) {
    const std::string proc = "/proc/" + std::to_string(pid);
    EXPECT_EQ(as_nobody({"cat", proc + "/environ"}), "") << "the environment is its own account's";
    auto command_line = as_nobody({"cat", proc + "/cmdline"});
    EXPECT_FALSE(command_line.empty());
    EXPECT_EQ(command_line.find(key.substr(1)), std::string::npos);
  }
  for (const std::string endpoint : {"/health", "/inference", "/load"}) {
    std::vector<std::string> curl{"curl", "-s", "--max-time", "5", "-o", "/dev/null", "-w", "%{http_code}"};
    if (endpoint != "/health") curl.insert(curl.end(), {"-d", "model=/etc/passwd"});
    curl.push_back(*server.base_address() + endpoint);
    EXPECT_EQ(as_nobody(curl), "404") << endpoint;
  }
}

// A server that lives on but says nothing (here: stopped with SIGSTOP) holds a request
// for the watch's ten seconds, not for the request's own three minutes; it is ended, and
// the next start makes a new one.
TEST_F(RealServer, ASilentServerIsGivenUpAfterTenSeconds) {
  ServerBackend server(*program, model(), registry);
  std::vector<std::string> lines;
  server.log = [&](const std::string& line) { lines.push_back(line); };
  ASSERT_TRUE(server.start(stop));
  const pid_t group = *server.child_pid();
  for (pid_t pid : process::group_members(group))
    if (pid != group) {
      ASSERT_EQ(::kill(pid, SIGSTOP), 0);  // the server itself, not its supervisor
    }
  const auto asked = std::chrono::steady_clock::now();
  auto result = server.infer(write_wav(testing::noise(2, 9)), std::nullopt, cancel, stop);
  const auto waited = std::chrono::steady_clock::now() - asked;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Speech recognition request failed: the speech server stopped answering.");
  EXPECT_GE(waited, std::chrono::seconds(10));
  EXPECT_LT(waited, std::chrono::seconds(20));
  EXPECT_TRUE(server.lost());
  EXPECT_FALSE(server.lost()) << "reported once";
  EXPECT_TRUE(test_support::wait_until([&] { return !group_running(group); }, std::chrono::seconds(3)));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Speech recognition: the speech server did not answer for 10 s and was stopped");
  auto again = server.start(stop);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(*again);
  EXPECT_NE(*server.child_pid(), group);
}

// Run as its own process by the next test: starts a server, writes the server's group
// id to the file named by QUORBIT_SPEECH_APP_PID, then waits to be killed.
TEST_F(RealServer, ApplicationStandIn) {
  const char* out = std::getenv("QUORBIT_SPEECH_APP_PID");
  if (out == nullptr) GTEST_SKIP() << "only run by KilledApplicationTakesTheServerAlong";
  ServerBackend server(*program, model(), registry);
  ASSERT_TRUE(server.start(stop));
  std::ofstream(out) << *server.child_pid();
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST_F(RealServer, KilledApplicationTakesTheServerAlong) {
  fs::path pid_file = dir() / "app.pid";
  pid_t app = ::fork();
  if (app == 0) {
    ::setenv("QUORBIT_SPEECH_APP_PID", pid_file.c_str(), 1);
    ::execl("/proc/self/exe", "core_speech_tests", "--gtest_filter=RealServer.ApplicationStandIn", nullptr);
    ::_exit(127);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (read_file(pid_file).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string text = read_file(pid_file);
  ASSERT_FALSE(text.empty());
  pid_t group = std::stoi(text);
  ::kill(app, SIGKILL);
  ::waitpid(app, nullptr, 0);
  // The killed stand-in could not remove its suite's folder (its model): this test does.
  fs::remove_all(fs::temp_directory_path() / ("speech-server-" + std::to_string(app)));
  // The supervisor notices its parent is gone and kills the server; the whole group ends.
  auto group_gone = [&] { return !group_running(group); };
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!group_gone() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(group_gone());
}

// The speech worker over this engine and the fake whisper-server: a server whose
// supervisor is killed with SIGKILL (nothing of it can clean up) or that stops answering
// leaves no process behind, ends a request in flight at once with a sentence that holds
// none of its log (its last words go to the log), leaves the status "cold" with no error,
// and the next job starts a new server by itself.
class EndedServer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("speech-ended-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(model) << "the fake reads no model";
    ::setenv("FAKE_WHISPER_LOG", (dir / "requests.log").c_str(), 1);
  }
  void TearDown() override {
    worker.reset();
    for (const char* name : {"FAKE_WHISPER_LOG", "FAKE_WHISPER_SCRIPT", "FAKE_WHISPER_ARGS_ONLY"}) ::unsetenv(name);
    fs::remove_all(dir);
  }
  // The processes that run for this test's server (both name its model), zombies left out.
  std::vector<pid_t> running() const {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      auto stat = process::proc_text(pid, "stat");
      if (stat.empty() || stat.find(") Z") != std::string::npos) continue;
      if (process::proc_text(pid, "cmdline").find(model.string()) != std::string::npos) out.push_back(std::stoi(pid));
    }
    return out;
  }
  bool is_supervisor(pid_t pid) const {
    return process::proc_text(std::to_string(pid), "cmdline").starts_with(process::supervisor_path().string());
  }
  pid_t supervisor() const {
    for (pid_t pid : running())
      if (is_supervisor(pid)) return pid;
    return -1;
  }
  pid_t server() const {
    for (pid_t pid : running())
      if (!is_supervisor(pid)) return pid;
    return -1;
  }
  void script(const std::string& lines) {
    std::ofstream(dir / "script.jsonl") << lines;
    ::setenv("FAKE_WHISPER_SCRIPT", (dir / "script.jsonl").c_str(), 1);
  }
  void make_worker(model::AnswerWatch::Timing watch = {}) {
    auto engine = std::make_unique<ServerBackend>(fake, model, registry);
    engine->answer_watch = watch;
    engine->log = [this](const std::string& line) {
      std::lock_guard lock(log_mutex);
      log.push_back(line);
    };
    worker = std::make_unique<SpeechWorker>(std::move(engine), stop, registry, [&] { ++changes; });
  }
  std::vector<std::string> logged() {
    std::lock_guard lock(log_mutex);
    return log;
  }
  TranscriptResult transcribe() {
    auto pending = worker->enqueue_with_prompt(write_wav(testing::noise(2, 9)), std::nullopt, cancel);
    if (!pending) return std::unexpected(pending.error());
    return pending->wait();
  }
  // Sends a job and waits until the server has it; the job's pending transcript.
  std::optional<PendingTranscript> job_at_the_server() {
    auto requests = [&] { return std::ranges::count(read_file(dir / "requests.log"), '\n'); };
    const auto before = requests();
    auto pending = worker->enqueue_with_prompt(write_wav(testing::noise(2, 9)), std::nullopt, cancel);
    if (!pending) return std::nullopt;
    if (!test_support::wait_until([&] { return requests() > before; }, std::chrono::seconds(30))) return std::nullopt;
    return std::move(*pending);
  }

  const fs::path fake = QUORBIT_SOURCE_DIR "/tests/fakes/whisper_server/fake_whisper_server.py";
  fs::path dir;
  fs::path model = fs::temp_directory_path() / ("speech-ended-" + std::to_string(::getpid())) / "model.bin";
  std::shared_ptr<process::ChildRegistry> registry = std::make_shared<process::ChildRegistry>();
  CancelFlag stop, cancel;
  std::atomic<int> changes{0};
  std::mutex log_mutex;
  std::vector<std::string> log;  // under log_mutex
  std::unique_ptr<SpeechWorker> worker;
  const std::string last_words = "Speech recognition stopped unexpectedly: whisper_init_from_file: fake whisper-server";
};

TEST_F(EndedServer, IsReportedLeavesNothingBehindAndTheNextJobMakesANewOne) {
  make_worker();
  worker->prewarm();
  ASSERT_TRUE(
      test_support::wait_until([&] { return worker->snapshot().runtime_state == "ready"; }, std::chrono::seconds(30)));
  pid_t first = supervisor();
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  EXPECT_TRUE(test_support::wait_until([&] { return running().empty(); }, std::chrono::seconds(3)))
      << running().size() << " processes of the server are left";
  ASSERT_TRUE(test_support::wait_until([&] { return changes > 0; }, std::chrono::seconds(3)));
  EXPECT_EQ(worker->snapshot(), (Snapshot{std::nullopt, "cold", false})) << "nothing to retry by hand";
  EXPECT_EQ(logged(), std::vector<std::string>{last_words});

  auto transcript = transcribe();
  ASSERT_TRUE(transcript) << transcript.error();
  EXPECT_EQ(transcript->text, "hello from quorbit");
  EXPECT_GT(supervisor(), 0);
  EXPECT_NE(supervisor(), first);
}

TEST_F(EndedServer, ARequestInFlightEndsWhenTheSupervisorIsKilled) {
  script(R"({"delay": 120})"
         "\n");
  make_worker();
  auto pending = job_at_the_server();
  ASSERT_TRUE(pending) << "the request never reached the server";
  ASSERT_EQ(::kill(supervisor(), SIGKILL), 0);
  auto killed = std::chrono::steady_clock::now();
  auto result = pending->wait();
  EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(5));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Speech recognition stopped unexpectedly.");
  EXPECT_EQ(logged(), std::vector<std::string>{last_words});
  EXPECT_TRUE(test_support::wait_until([&] { return running().empty(); }, std::chrono::seconds(3)));
  EXPECT_TRUE(test_support::wait_until([&] { return worker->snapshot() == Snapshot{std::nullopt, "cold", false}; }));
}

// The watch tells a busy server from a silent one: a slow answer is waited for; a
// stopped server is given up once the watch's limit has passed, and the next job starts
// a new one.
TEST_F(EndedServer, ASlowServerIsWaitedForAndAStoppedOneGivenUp) {
  const model::AnswerWatch::Timing watch{std::chrono::milliseconds(1000), std::chrono::milliseconds(100),
                                         std::chrono::milliseconds(200)};
  script(R"({"delay": 2.5, "text": " slow but here"})"
         "\n");
  make_worker(watch);
  auto slow = transcribe();
  ASSERT_TRUE(slow) << slow.error();
  EXPECT_EQ(slow->text, "slow but here");

  script(R"({"delay": 120})"
         "\n");
  ::kill(supervisor(), SIGKILL);  // the next job's server reads the new script
  ASSERT_TRUE(test_support::wait_until([&] { return running().empty(); }, std::chrono::seconds(3)));
  auto pending = job_at_the_server();
  ASSERT_TRUE(pending) << "the request never reached the server";
  ASSERT_EQ(::kill(server(), SIGSTOP), 0);
  changes = 0;
  auto stopped = std::chrono::steady_clock::now();
  auto result = pending->wait();
  auto waited = std::chrono::steady_clock::now() - stopped;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Speech recognition request failed: the speech server stopped answering.");
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(4));
  EXPECT_TRUE(test_support::wait_until([&] { return running().empty(); }, std::chrono::seconds(3)));
  EXPECT_TRUE(test_support::wait_until([&] { return changes > 0; }, std::chrono::seconds(3)));
  EXPECT_EQ(worker->snapshot(), (Snapshot{std::nullopt, "cold", false}));

  script("{}\n");
  auto next = transcribe();
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->text, "hello from quorbit");
}

// A whisper-server that does not read its path from the environment still gets one, on
// its command line, and the log says once what that leaves open.
TEST_F(EndedServer, AServerThatTakesItsPathOnlyAsAnArgumentGetsItThere) {
  ::setenv("FAKE_WHISPER_ARGS_ONLY", "1", 1);
  make_worker();
  auto first = transcribe();
  ASSERT_TRUE(first) << first.error();
  EXPECT_NE(process::proc_text(std::to_string(server()), "cmdline").find(std::string("--request-path\0/", 16)),
            std::string::npos);
  ::kill(supervisor(), SIGKILL);
  ASSERT_TRUE(test_support::wait_until([&] { return running().empty(); }, std::chrono::seconds(3)));
  ASSERT_TRUE(transcribe());
  auto lines = logged();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Speech recognition: " + fake.string() +
                               " does not read WHISPER_ARG_REQUEST_PATH; its request path goes on its command line, "
                               "where other accounts of this computer can read it");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.front()), 1) << "said once";
}

}  // namespace
}  // namespace quorbit::core::speech
