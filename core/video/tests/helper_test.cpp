// The video helper contract against the scriptable fake helper: job commands and
// files, one-shot results and their sentences, a whole recording driven through its
// event lines, control lines, and the time limits of hung helpers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/video/helper.h"
#include "tests/support/files.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait.h"

namespace quorbit::core::video {
namespace {

using geometry::Rect;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path fake_program = fs::path(QUORBIT_BINARY_DIR) / "tests/fakes/video_helper/quorbit-fake-video-helper";

class VideoHelper : public ::testing::Test {
 protected:
  // A helper command that runs the fake with these steps per subcommand.
  HelperCommand script(const json::Value& steps) {
    const auto path = dir_ / "script.json";
    json::Value script = {{"log", (dir_ / "log.jsonl").string()}, {"steps", steps}};
    std::ofstream(path) << json::to_compact(script);
    return HelperCommand{fake_program.string(), {"--script", path.string()}};
  }
  // What the fake logged: argv, job files and control lines.
  std::vector<json::Value> log() const {
    std::ifstream in(dir_ / "log.jsonl");
    std::vector<json::Value> entries;
    for (std::string line; std::getline(in, line);) entries.push_back(json::parse(line).value());
    return entries;
  }
  std::vector<std::string> control_lines() const {
    std::vector<std::string> lines;
    for (const auto& entry : log()) {
      if (entry.contains("stdin")) lines.push_back(entry["stdin"].get<std::string>());
    }
    return lines;
  }

  test_support::TestFolder folder_{"video-helper"};
  fs::path dir_ = folder_.path();
};

json::Value out(std::string text) { return json::Value{{"out", std::move(text)}}; }
json::Value event(json::Value e) { return json::Value{{"event", std::move(e)}}; }

TEST(VideoHelperContract, JobCommandsPipeTheStreamsOfEachSubcommand) {
  const HelperCommand helper{"/opt/helper", {"--flag"}};
  const auto record = job_command(helper, Subcommand::record, {"/jobs/manifest.json"});
  EXPECT_EQ(record.program, "/opt/helper");
  EXPECT_EQ(record.args, (std::vector<std::string>{"--flag", "record", "/jobs/manifest.json"}));
  EXPECT_EQ(record.stdin_mode, process::Stdio::pipe);
  EXPECT_EQ(record.stderr_mode, process::Stdio::pipe);
  const auto sources = job_command(helper, Subcommand::sources, {"42", "true"});
  EXPECT_EQ(sources.args, (std::vector<std::string>{"--flag", "sources", "42", "true"}));
  EXPECT_EQ(sources.stdin_mode, process::Stdio::null);
  EXPECT_EQ(sources.stdout_mode, process::Stdio::pipe);
  const auto meter = job_command(helper, Subcommand::camera_preview, {"t.json"});
  EXPECT_EQ(meter.args[1], "camera-preview");
  EXPECT_EQ(meter.stdin_mode, process::Stdio::pipe);
  EXPECT_EQ(meter.stderr_mode, process::Stdio::null);
  EXPECT_TRUE(record.env.empty());
  EXPECT_FALSE(record.working_dir);
}

TEST_F(VideoHelper, JobFilesAreWrittenWithSortedKeysAndNulls) {
  auto written = [&](const json::Value& value) {
    const auto path = dir_ / "jobs" / "job.json";
    EXPECT_TRUE(write_json(path, value));
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  Manifest manifest;
  manifest.output_path = "/v/recording.mp4";
  manifest.poster_path = "/v/poster.png";
  manifest.app_pid = 77;
  manifest.excluded_window_ids = {5, 9};
  EXPECT_EQ(written(manifest.to_value()),
            R"({"appPid":77,"cameraId":null,"cameraPosition":"bottom-right","cameraSize":"medium","countdown":3,)"
            R"("displayId":null,"excludedWindowIds":[5,9],"hideQuorbit":false,"microphone":false,)"
            R"("microphoneId":null,"outputPath":"/v/recording.mp4","posterPath":"/v/poster.png","region":null,)"
            R"("resolution":"1080p","showCursor":true,"systemAudio":false,"target":"screen","webcam":false,)"
            R"("windowId":null})");
  manifest.options.target = "area";
  manifest.options.region = Rect{-10, 0, 640.5, 480};
  EXPECT_NE(written(manifest.to_value()).find(R"("region":{"height":480.0,"width":640.5,"x":-10.0,"y":0.0})"),
            std::string::npos)
      << "nested objects are sorted too";
  TestJob test{12, std::string("mic"), std::nullopt};
  EXPECT_EQ(written(test.to_value()), R"({"appPid":12,"cameraId":null,"microphoneId":"mic"})");
  ExportJob job{"/in.mp4", "/t/export.mp4", 1.5, 9, true, "/t/poster.png"};
  EXPECT_EQ(written(job.to_value()),
            R"({"endSeconds":9.0,"inputPath":"/in.mp4","muted":true,"outputPath":"/t/export.mp4",)"
            R"("posterPath":"/t/poster.png","startSeconds":1.5})");
  EXPECT_EQ(written(InspectJob{"/r.mp4", "/p.png"}.to_value()), R"({"inputPath":"/r.mp4","posterPath":"/p.png"})");
}

TEST(VideoHelperContract, ControlLines) {
  EXPECT_EQ(control_line(ControlAction::pause), "{\"action\":\"pause\"}\n");
  EXPECT_EQ(control_line(ControlAction::resume), "{\"action\":\"resume\"}\n");
  EXPECT_EQ(control_line(ControlAction::stop), "{\"action\":\"stop\"}\n");
  EXPECT_EQ(control_line(ControlAction::mute, true), "{\"action\":\"mute\",\"muted\":true}\n");
  EXPECT_EQ(control_line(ControlAction::mute, false), "{\"action\":\"mute\",\"muted\":false}\n");
}

TEST(VideoHelperContract, ParseOutputTakesTheLastJsonLine) {
  struct Case {
    int code;
    const char* out;
    const char* err;
    const char* result;  // compact JSON, or nullptr for an error
    const char* error;
  };
  const Case cases[] = {
      {0, "progress 10%\nprogress 90%\n{\"width\":640}\n", "", R"({"width":640})", nullptr},
      {0, "{\"width\":640}\r\nbye\n\n", "", R"({"width":640})", nullptr},
      {0, "{\"a\":1}\n[1,2]", "", "[1,2]", nullptr},
      {0, "", "", nullptr, "The video helper did not return a result."},
      {0, "just words\n", "", nullptr, "The video helper did not return a result."},
      {0, R"({"event":"error","message":"No display."})", "", nullptr, "No display."},
      {0, R"({"event":"error"})", " boom \n", nullptr, "Video capture failed: boom"},
      {1, R"({"event":"error","message":"Export failed."})", "", nullptr, "Export failed."},
      {1, R"({"message":"Disk full."})", "", nullptr, "Disk full."},
      {1, "", "  \t word \n", nullptr, "Video capture failed: word"},
      {1, R"({"width":640})", "oops", nullptr, "Video capture failed: oops"},
      {1, "", "bad \xff bytes", nullptr, "Video capture failed: bad \xef\xbf\xbd bytes"},
  };
  for (const auto& c : cases) {
    auto r = parse_output(process::ExitStatus{c.code, 0}, c.out, c.err);
    if (c.result != nullptr) {
      ASSERT_TRUE(r) << c.out << " -> " << r.error().message;
      EXPECT_EQ(json::to_compact(*r), c.result) << c.out;
    } else {
      ASSERT_FALSE(r) << c.out;
      EXPECT_EQ(r.error().message, c.error) << c.out;
    }
  }
  auto killed = parse_output(process::ExitStatus{0, 9}, R"({"width":640})", "");
  ASSERT_FALSE(killed) << "a signal is not success";
}

TEST(VideoHelperContract, EventAndTestLines) {
  EXPECT_FALSE(read_event_line("not json"));
  EXPECT_FALSE(read_event_line(R"({"event":5})"));
  EXPECT_FALSE(read_event_line(R"({"event":"progress"})"));
  EXPECT_FALSE(read_event_line(R"(["event","status"])"));
  EXPECT_EQ(read_event_line(R"({"event":"completed","width":1})")->kind, EventKind::completed);
  EXPECT_EQ(error_message(json::parse(R"({"event":"error"})").value()), "Recording failed.");

  Status status;
  status.phase = "countdown";
  status.reason = "old";
  status.muted = true;
  apply_status_update(
      status,
      read_status_update(
          json::parse(R"({"event":"status","elapsedSeconds":-2,"microphoneLevel":1.7,"paused":"yes"})").value()));
  EXPECT_EQ(status.phase, "recording") << "paused must be a true bool";
  EXPECT_EQ(status.elapsedSeconds, 0);
  EXPECT_EQ(status.microphoneLevel, 1);
  EXPECT_FALSE(status.reason) << "a line without reason clears it";
  EXPECT_TRUE(status.muted) << "a line without muted keeps it";
  apply_status_update(status,
                      read_status_update(json::parse(R"({"paused":true,"elapsedSeconds":4.5,"reason":"r"})").value()));
  EXPECT_EQ(status.phase, "paused");
  EXPECT_EQ(status.elapsedSeconds, 4.5);
  EXPECT_EQ(status.microphoneLevel, 0) << "missing level reads as 0";
  status.phase = "finalizing";
  apply_status_update(status, read_status_update(json::parse(R"({"elapsedSeconds":"x"})").value()));
  EXPECT_EQ(status.phase, "finalizing") << "finalizing is never left by status lines";
  EXPECT_EQ(status.elapsedSeconds, 4.5);

  const std::string prefix = "data:image/jpeg;base64,";
  EXPECT_EQ(read_test_line(R"({"microphoneLevel":-3})")->level, 0);
  EXPECT_EQ(read_test_line(R"({"microphoneLevel":0.25})")->level, 0.25);
  EXPECT_EQ(read_test_line(R"({"cameraPreview":")" + prefix + R"("})")->text, prefix);
  EXPECT_FALSE(read_test_line(R"({"cameraPreview":"data:image/png;base64,AAAA"})"));
  const std::string longest = prefix + std::string(2'000'000 - prefix.size(), 'A');
  EXPECT_TRUE(read_test_line(R"({"cameraPreview":")" + longest + R"("})"));
  EXPECT_FALSE(read_test_line(R"({"cameraPreview":")" + longest + R"(A"})"));
  EXPECT_EQ(read_test_line(R"({"event":"error"})")->text, "The input preview failed.");
  EXPECT_EQ(read_test_line(R"({"event":"error","message":"No camera."})")->kind, TestLine::Kind::error);
  EXPECT_FALSE(read_test_line("garbage"));
}

TEST(VideoHelperContract, CompletedEventsAreCheckedBeforePublishing) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"({"width":1920,"height":1080,"durationSeconds":3.5})", nullptr},
      {R"({"width":1920.0,"height":1,"durationSeconds":0.01,"reason":"stopped"})", nullptr},
      {R"({"width":0,"height":1080,"durationSeconds":3})", "Invalid recorded video width."},
      {R"({"width":32769,"height":1080,"durationSeconds":3})", "Invalid recorded video width."},
      {R"({"width":10.5,"height":1080,"durationSeconds":3})", "Invalid recorded video width."},
      {R"({"width":"1920","height":1080,"durationSeconds":3})", "Invalid recorded video width."},
      {R"({"width":32768,"height":-1,"durationSeconds":3})", "Invalid recorded video height."},
      {R"({"width":32768,"height":2,"durationSeconds":0})", "The recording contains no playable frames."},
      {R"({"width":32768,"height":2})", "The recording contains no playable frames."},
  };
  for (const auto& c : cases) {
    auto r = read_completed(json::parse(c.json).value());
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << c.json;
    } else {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error().message, c.error) << c.json;
    }
  }
}

// A take that lost more than 5 % of its frames says so, with the count; the boundary is
// 15 of 300, which is exactly 5 %.
TEST(VideoHelperContract, ANoticeableFrameLossIsPutIntoWords) {
  struct Case {
    const char* json;
    const char* sentence;  // nullptr: nothing to say
  };
  const Case cases[] = {
      {R"({"droppedFrames":0,"frames":300})", nullptr},
      {R"({"droppedFrames":15,"frames":285})", nullptr},
      {R"({"droppedFrames":16,"frames":284})",
       "The recording missed 16 of its 300 frames (5%): the screen could not be read fast enough, so the video skips "
       "where they are missing."},
      {R"({"droppedFrames":239,"frames":118})",
       "The recording missed 239 of its 357 frames (67%): the screen could not be read fast enough, so the video skips "
       "where they are missing."},
      {R"({"droppedFrames":4})", nullptr},  // an older helper: no count of what it kept
      {R"({"droppedFrames":-1,"frames":10})", nullptr},
      {R"({"droppedFrames":1.5,"frames":10})", nullptr},
  };
  for (const auto& c : cases) {
    auto loss = frame_loss(json::parse(c.json).value());
    auto sentence = loss ? frame_loss_sentence(*loss) : std::nullopt;
    EXPECT_EQ(sentence.value_or(""), c.sentence ? c.sentence : "") << c.json;
  }
}

TEST_F(VideoHelper, OneShotRunsReadTheFakesResults) {
  const auto helper = script(
      {{"sources",
        {out("listing windows"),
         event({{"displays", {{{"id", 1}, {"name", "Main"}}}}, {"windows", json::Value::array()}}),
         {{"exit", 0}}}},
       {"inspect", {{{"err", "  cannot open input \n"}}, {{"exit", 1}}}},
       {"export", {{{"write_outputs", true}}, event({{"width", 640}, {"height", 480}, {"durationSeconds", 2.0}})}}});
  auto sources = run_one_shot(helper, Subcommand::sources, {"123", "false"}, 5s);
  ASSERT_TRUE(sources) << sources.error().message;
  EXPECT_EQ((*sources)["displays"][0]["name"], "Main");

  auto inspect = run_one_shot(helper, Subcommand::inspect, {(dir_ / "inspect.json").string()}, 5s);
  ASSERT_FALSE(inspect);
  EXPECT_EQ(inspect.error().message, "Video capture failed: cannot open input");

  ExportJob job{(dir_ / "in.mp4").string(),    (dir_ / "export.mp4").string(), 0, 2, false,
                (dir_ / "poster.png").string()};
  ASSERT_TRUE(write_json(dir_ / "export.json", job.to_value()));
  auto exported = run_one_shot(helper, Subcommand::export_job, {(dir_ / "export.json").string()}, 5s);
  ASSERT_TRUE(exported) << exported.error().message;
  EXPECT_EQ((*exported)["width"], 640);
  EXPECT_TRUE(fs::exists(dir_ / "export.mp4"));
  EXPECT_TRUE(fs::exists(dir_ / "poster.png"));

  const auto entries = log();
  ASSERT_GE(entries.size(), 4U);
  EXPECT_EQ(json::to_compact(entries[0]), R"({"argv":["sources","123","false"]})");
  EXPECT_EQ(entries.back()["job"]["outputPath"], (dir_ / "export.mp4").string());

  auto silent = run_one_shot(script(json::Value::object()), Subcommand::inspect, {"inspect.json"}, 5s);
  ASSERT_FALSE(silent) << "a helper that exits 0 without a result";
  EXPECT_EQ(silent.error().message, "The video helper did not return a result.");

  auto start = run_one_shot(HelperCommand{(dir_ / "missing").string(), {}}, Subcommand::sources, {}, 5s);
  ASSERT_FALSE(start);
  EXPECT_EQ(start.error().message, "No such file or directory");
}

TEST_F(VideoHelper, HungOneShotRunsAreKilledAtTheirLimit) {
  const auto helper = script({{"export", {out("working"), {{"hang", true}}}}});
  const auto begin = std::chrono::steady_clock::now();
  auto r = run_one_shot(helper, Subcommand::export_job, {"x.json"}, 300ms);
  const auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, VideoErrorKind::timed_out);
  EXPECT_EQ(r.error().message, "The video helper did not finish within 0.3 seconds.");
  EXPECT_LT(took, 5s);
  EXPECT_EQ(one_shot_time_limit(Subcommand::export_job, 60), std::chrono::minutes(14));
}

// A session's side of a record run: hands over, records events, closes on output end.
struct Session {
  std::shared_ptr<ControlInput> input;
  std::vector<HelperEvent> events;
  Status status;
  bool accept = true;
  RecordHooks hooks() {
    return RecordHooks{[this](std::shared_ptr<ControlInput> in) {
                         input = std::move(in);
                         return accept;
                       },
                       [this](const HelperEvent& e) {
                         events.push_back(e);
                         if (e.kind == EventKind::started || e.kind == EventKind::status) {
                           apply_status_update(status, read_status_update(e.line));
                         }
                         if (e.kind == EventKind::started) {
                           // The user pauses, resumes, mutes and stops while it records.
                           EXPECT_TRUE(input->send(ControlAction::pause));
                           EXPECT_TRUE(input->send(ControlAction::resume));
                           EXPECT_TRUE(input->send(ControlAction::mute, true));
                           EXPECT_TRUE(input->send(ControlAction::stop));
                         }
                         return true;
                       },
                       [this] { input->close(); }};
  }
};

TEST_F(VideoHelper, AWholeRecordingRunsThroughItsEventLines) {
  const auto helper = script(
      {{"record",
        {event({{"event", "started"}, {"paused", false}, {"elapsedSeconds", 0}}),
         {{"read", "pause"}},
         event({{"event", "status"}, {"paused", true}, {"elapsedSeconds", 1.5}, {"microphoneLevel", 0.3}}),
         {{"read", "resume"}},
         out("not json at all"),
         event({{"event", "diagnostic"}, {"message", "encoder warm"}}),
         {{"read", "mute"}},
         event({{"event", "status"}, {"paused", false}, {"elapsedSeconds", 2.5}, {"muted", true}}),
         {{"read", "stop"}},
         {{"write_outputs", true}},
         event({{"event", "completed"}, {"durationSeconds", 2.5}, {"width", 1280}, {"height", 720}, {"extra", 1}}),
         {{"err", "finished\n"}}}}});
  Manifest manifest;
  manifest.output_path = (dir_ / "job" / "recording.mp4").string();
  manifest.poster_path = (dir_ / "job" / "poster.png").string();
  manifest.app_pid = static_cast<std::uint32_t>(::getpid());
  const auto manifest_path = dir_ / "job" / "manifest.json";
  ASSERT_TRUE(write_json(manifest_path, manifest.to_value()));

  Session session;
  auto result = run_record(helper, manifest_path, session.hooks());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ((*result)["width"], 1280);
  EXPECT_EQ((*result)["extra"], 1) << "the whole completed object";
  EXPECT_EQ(read_completed(*result).value().duration_seconds, 2.5);
  EXPECT_TRUE(fs::exists(manifest.output_path));
  EXPECT_TRUE(fs::exists(manifest.poster_path));
  EXPECT_EQ(session.status.elapsedSeconds, 2.5);
  EXPECT_TRUE(session.status.muted);
  ASSERT_EQ(session.events.size(), 5U);
  EXPECT_EQ(session.events[2].kind, EventKind::diagnostic);
  EXPECT_EQ(control_lines(), (std::vector<std::string>{R"({"action":"pause"})", R"({"action":"resume"})",
                                                       R"({"action":"mute","muted":true})", R"({"action":"stop"})"}));
  EXPECT_EQ(log()[1]["job"]["outputPath"], manifest.output_path);
  EXPECT_TRUE(session.input->is_closed());
  EXPECT_FALSE(session.input->send(ControlAction::stop)) << "no controls after the input closed";
}

TEST_F(VideoHelper, RecordRunsThatEndWithoutAResult) {
  auto silent = [&](json::Value steps) {
    Session s;
    RecordHooks hooks{[&](std::shared_ptr<ControlInput> in) {
                        s.input = std::move(in);
                        return true;
                      },
                      [&](const HelperEvent& e) {
                        s.events.push_back(e);
                        return true;
                      },
                      [&] { s.input->close(); }};
    return run_record(script({{"record", std::move(steps)}}), dir_ / "manifest.json", hooks);
  };
  auto died = silent({{{"err", "  encoder crashed \n"}}, {{"exit", 3}}});
  ASSERT_FALSE(died);
  EXPECT_EQ(died.error().message,
            "Video recording ended before it could be finalized (exit status: 3). encoder crashed. Any recoverable "
            "recording is kept in Video Recovery.");

  auto killed = silent({{{"kill_self", 9}}});
  ASSERT_FALSE(killed);
  EXPECT_EQ(killed.error().message,
            "Video recording ended before it could be finalized (signal: 9 (SIGKILL)). . Any recoverable recording "
            "is kept in Video Recovery.");

  auto errors = silent({event({{"event", "error"}, {"message", "first"}}), event({{"event", "error"}})});
  ASSERT_FALSE(errors);
  EXPECT_EQ(errors.error().message, "Recording failed.") << "the last error line counts";

  auto completed_then_failed =
      silent({event({{"event", "completed"}, {"durationSeconds", 1}, {"width", 2}, {"height", 2}}),
              event({{"event", "error"}, {"message", "late"}}),
              {{"exit", 1}}});
  ASSERT_TRUE(completed_then_failed) << "a completed event wins whatever follows";

  // A line that is not UTF-8 ends the reading; what came before it still counts.
  auto garbled = silent({event({{"event", "error"}, {"message", "before"}}),
                         {{"raw_hex", "ff0a"}},
                         event({{"event", "completed"}, {"durationSeconds", 1}, {"width", 2}, {"height", 2}})});
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().message, "before");
}

TEST_F(VideoHelper, ReplacedSessionsKillTheHelper) {
  Session session;
  session.accept = false;
  const auto begin = std::chrono::steady_clock::now();
  auto r = run_record(script({{"record", {{{"hang", true}}}}}), dir_ / "manifest.json", session.hooks());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Recording cancelled.");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

TEST_F(VideoHelper, AHelperThatIgnoresStopIsKilledAfterTheFinalizeLimit) {
  Session session;
  RecordHooks hooks = session.hooks();
  hooks.on_event = [&](const HelperEvent& e) {
    if (e.kind == EventKind::started) {
      EXPECT_TRUE(session.input->send(ControlAction::stop));
    }
    return true;
  };
  const auto helper = script({{"record", {event({{"event", "started"}}), {{"hang", true}}}}});
  auto r = run_record(helper, dir_ / "manifest.json", hooks, RecordLimits{300ms, 300ms});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, VideoErrorKind::timed_out);
  EXPECT_EQ(r.error().message,
            "The video helper did not finish the recording within 0.3 seconds of being stopped. Any recoverable "
            "recording is kept in Video Recovery.");
}

// The process of the fake helper started with this test's script, and its parent's name.
std::optional<std::pair<pid_t, std::string>> running_fake(const fs::path& script) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Processes end while they are read: such a file reads as empty.
    const auto args = test_support::read_file(entry.path() / "cmdline");
    if (!args.starts_with(fake_program.string() + '\0') || args.find(script.string()) == std::string::npos) continue;
    const auto text = test_support::read_file(entry.path() / "stat");
    const auto after = text.rfind(')');
    if (after == std::string::npos) continue;
    pid_t parent = 0;
    char state = 0;
    std::istringstream(text.substr(after + 2)) >> state >> parent;
    if (state == 'Z') continue;  // killed, not yet reaped
    std::ifstream comm("/proc/" + std::to_string(parent) + "/comm");
    std::string parent_name;
    std::getline(comm, parent_name);
    return std::pair{pid_t(std::stol(name)), parent_name};
  }
  return std::nullopt;
}

// A recording whose application quits: the helper, which runs behind the supervisor,
// hangs and never ends its output; once its input is abandoned it has its short limit,
// not the finalize limit, and the run ends with the quit's sentence.
TEST_F(VideoHelper, AHelperAbandonedByAQuittingApplicationIsKilledAfterItsShortLimit) {
  Session session;
  std::optional<std::pair<pid_t, std::string>> fake;
  RecordHooks hooks = session.hooks();
  hooks.on_event = [&](const HelperEvent& e) {
    if (e.kind == EventKind::started) {
      fake = running_fake(dir_ / "script.json");
      EXPECT_TRUE(session.input->send(ControlAction::stop));
      session.input->abandon();
    }
    return true;
  };
  const auto helper = script({{"record", {event({{"event", "started"}}), {{"hang", true}}}}});
  const auto begin = std::chrono::steady_clock::now();
  auto r = run_record(helper, dir_ / "manifest.json", hooks, RecordLimits{std::chrono::minutes(2), 10s, 300ms});
  const auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Quorbit quit before the video helper finished the recording. Any recoverable recording is kept in Video "
            "Recovery.");
  EXPECT_LT(took, 10s) << "not the two minutes a stopped recording may take";
  ASSERT_TRUE(fake) << "the helper ran";
  EXPECT_EQ(fake->second, "quorbit-sidecar") << "its parent is the supervisor";  // comm keeps 15 characters
  EXPECT_TRUE(test_support::wait_until([&] { return !running_fake(dir_ / "script.json"); }, 5s)) << "and it is gone";
}

// An application killed with SIGKILL while its helper hangs (reading nothing, ending
// never): the helper goes with it. The application here is a child of this test that
// starts the job and waits.
TEST_F(VideoHelper, AHungHelperEndsWithTheApplicationThatStartedIt) {
  const auto helper = script({{"record", {event({{"event", "started"}}), {{"hang", true}}}}});
  const pid_t application = ::fork();
  ASSERT_GE(application, 0);
  if (application == 0) {
    auto job = start_job(helper, Subcommand::record, {(dir_ / "manifest.json").string()});
    if (!job) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  std::optional<std::pair<pid_t, std::string>> fake;
  EXPECT_TRUE(test_support::wait_until([&] { return (fake = running_fake(dir_ / "script.json")).has_value(); }, 10s));
  ASSERT_EQ(::kill(application, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(application, &status, 0), application);
  ASSERT_TRUE(fake) << "the helper did not start";
  EXPECT_TRUE(test_support::wait_until([&] { return !running_fake(dir_ / "script.json"); }, 5s))
      << "the helper lives on without its application";
  if (auto left = running_fake(dir_ / "script.json")) ::kill(left->first, SIGKILL);  // nothing outlives the test
}

TEST_F(VideoHelper, ControlsToAHelperThatStoppedReadingFailInsteadOfBlocking) {
  Session session;
  std::vector<std::string> errors;
  RecordHooks hooks = session.hooks();
  hooks.on_event = [&](const HelperEvent& e) {
    if (e.kind != EventKind::started) return true;
    // The pipe holds 64 KiB; the helper reads nothing, so writes must give up in time.
    for (int i = 0; i < 5'000 && errors.empty(); ++i) {
      auto sent = session.input->send(ControlAction::mute, true, 200ms);
      if (!sent) errors.push_back(sent.error().message);
    }
    session.input->close();
    return true;
  };
  const auto helper = script({{"record", {event({{"event", "started"}}), {{"sleep_ms", 3000}}}}});
  auto r = run_record(helper, dir_ / "manifest.json", hooks, RecordLimits{200ms, 200ms});
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0], "Could not update recording: the video helper is not reading its controls");
  EXPECT_FALSE(r);
}

TEST(VideoHelperContract, ControlsToAHelperThatWentAwayFail) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ControlInput input{process::UniqueFd(fds[1])};
  ::close(fds[0]);
  auto sent = input.send(ControlAction::stop);
  ASSERT_FALSE(sent) << "and the process is still alive: SIGPIPE was held back";
  EXPECT_EQ(sent.error().message, "Could not update recording: Broken pipe");
  EXPECT_FALSE(input.finish_requested()) << "a stop that was not written asks nothing";
  EXPECT_EQ(describe_exit(process::ExitStatus{0, 15}), "signal: 15 (SIGTERM)");
  EXPECT_EQ(describe_exit(process::ExitStatus{2, 0}), "exit status: 2");
}

TEST(VideoHelperContract, ControlsAreWrittenOutsideTheSessionLock) {
  std::mutex session_mutex;
  std::unique_lock lock(session_mutex);
  auto early = send_control(lock, nullptr, ControlAction::stop);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, "The recording is still starting. Try again in a moment.");
  EXPECT_TRUE(lock.owns_lock());

  // A helper that stopped reading: its input pipe is full.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  process::UniqueFd read_end(fds[0]);
  const std::string filler(4096, 'x');
  while (::write(fds[1], filler.data(), filler.size()) > 0) {
  }
  auto input = std::make_shared<ControlInput>(process::UniqueFd(fds[1]));
  std::atomic<bool> sent_done = false;
  std::expected<void, VideoError> sent;
  std::thread control([&] {
    std::unique_lock session(session_mutex);
    sent = send_control(session, input, ControlAction::pause, false, 1500ms);
    EXPECT_TRUE(session.owns_lock()) << "the caller gets its lock back";
    sent_done = true;
  });
  lock.unlock();
  // While the control waits on the helper, the session stays free for polls.
  std::this_thread::sleep_for(100ms);
  const auto begin = std::chrono::steady_clock::now();
  {
    std::lock_guard poll(session_mutex);
    EXPECT_FALSE(sent_done) << "the write is still waiting for room";
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
  control.join();
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, VideoErrorKind::control);
  EXPECT_EQ(sent.error().message, "Could not update recording: the video helper is not reading its controls");
}

}  // namespace
}  // namespace quorbit::core::video
