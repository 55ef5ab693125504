// The activity state over a real activity.json: recording, restarts, damaged files,
// the editor windows' queues and the commands' sentences.
#include "core/activity/state.h"

#include <fstream>

#include <gtest/gtest.h>

namespace quorbit::core::activity {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives ActivityState over a real folder in the temporary directory and checks the snapshot, the
// events sent and the bytes on disk. States are opened through open(), which hands them the
// fixture's manual clock and recording event sink, so times are exact and events can be counted. A
// restart is played by letting one state go out of scope and opening the same path again. The last
// test puts a folder where the file belongs to make saving fail.
class Activity : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs going on at the same time out of each other's
    // folder.
    dir_ = fs::temp_directory_path() / ("quorbit-activity-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by a run that ended before TearDown would otherwise be read as this test's
    // log.
    fs::remove_all(dir_);
    path_ = dir_ / "activity.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<ActivityState> open(std::optional<fs::path> legacy = std::nullopt) {
    // The state refers to the sink and the clock without owning them, so it must be gone before
    // the fixture is. A state held in a local of the test body is.
    auto s = ActivityState::open(path_, legacy, {events_, clock_, nullptr, {}});
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s ? std::move(*s) : nullptr;
  }
  static void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of the statement,
    // before a state opens it.
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<fs::path> kept() const {
    std::vector<fs::path> out;
    // The folder must exist, as the iterator throws otherwise, and the files come in no particular
    // order.
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().starts_with("activity.corrupt-")) out.push_back(e.path());
    }
    return out;
  }
  QueueRequest request(std::string id, int turn, std::string status) {
    return {std::move(id), turn, "circle it", std::move(status), std::nullopt};
  }

  fs::path dir_;
  fs::path path_;
  ManualClock clock_;
  RecordingEventSink events_;
};

TEST_F(Activity, ARequestWithStagesAndUsageSurvivesARestart) {
  {
    auto state = open();
    const auto id = state->begin_request(Kind::ai, "circle the button", "editor-1", "req-1", 2);
    state->detail(id, "Preparation", "0.125 seconds");
    state->record_usage(id, {120, 20, 30, 5}, "@cf/google/gemma-4-26b-a4b-it", false);
    state->detail(id, "reply", "Circled it.");
    clock_.advance(2s);
    state->succeed(id);
    // One event each for begin_request, the two details, record_usage and succeed. Moving the
    // clock sends none.
    EXPECT_EQ(events_.events().size(), 5u);
    EXPECT_EQ(events_.events().back().name, "activity-changed");
  }
  auto state = open();
  const auto snap = state->snapshot();
  ASSERT_EQ(snap["entries"].size(), 1u);
  const auto& e = snap["entries"][0];
  EXPECT_EQ(e["kind"], "ai");
  EXPECT_EQ(e["instruction"], "circle the button");
  EXPECT_EQ(e["status"], "completed");
  EXPECT_EQ(e["detail"], "Circled it.");
  EXPECT_EQ(e["turn"], 2);
  EXPECT_EQ(e["owner"], "editor-1");
  EXPECT_EQ(e["request_id"], "req-1");
  // The file keeps seconds and the snapshot gives milliseconds, so the 2 s advance reads as 2000.
  EXPECT_EQ(e["finished_at"].get<double>() - e["timestamp"].get<double>(), 2000.0);
  // begin_request adds "editor" and "request id" at 0 and 1, "Preparation" follows at 2, and
  // record_usage adds the tokens line at 3.
  EXPECT_EQ(e["details"][3],
            (json::Value{{"label", "tokens"}, {"value", "120 input, 20 cached, 30 output, 5 reasoning"}}));
  EXPECT_EQ(snap["usage"]["requests"], 1);
  EXPECT_EQ(snap["usage"]["input_tokens"], 120);
  EXPECT_EQ(snap["usage"]["output_tokens"], 30);
  // Cached tokens are part of the input count: 120 - 20 = 100 are charged at the input rate and 20
  // at the cached one, here both 0.1 per million. With 30 output tokens at 0.3 that makes
  // 0.000021. The 5 reasoning tokens add no charge of their own.
  EXPECT_NEAR(snap["usage"]["known_cost_usd"].get<double>(), (100 * 0.1 + 20 * 0.1 + 30 * 0.3) / 1e6, 1e-15);
}

TEST_F(Activity, DetailsGivenTogetherAreOneChangeInTheirOrder) {
  {
    auto state = open();
    const auto id = state->begin_request(Kind::ai, "box the title", "editor", "req-1");
    // Taken after begin_request, which sends an event itself.
    const auto before = events_.events().size();
    state->details(id, {{"model", "local/gemma-4-E2B-it"}, {"route", "LocalGrounding"}});
    state->succeed(id, {{"reply", "Boxed the title."}});
    // Three details and the new status make two changes, so two events.
    EXPECT_EQ(events_.events().size(), before + 2);
    EXPECT_EQ(events_.events().back().payload["entries"][0]["status"], "completed");
  }
  // Copied rather than bound by reference, because the state and its snapshot are temporaries that
  // end with this statement.
  const auto e = open()->snapshot()["entries"][0];
  EXPECT_EQ(e["status"], "completed");
  EXPECT_EQ(e["detail"], "Boxed the title.");
  std::vector<std::string> labels;
  for (const auto& d : e["details"]) labels.push_back(d["label"].get<std::string>());
  EXPECT_EQ(labels, (std::vector<std::string>{"editor", "request id", "model", "route", "reply"}));
}

TEST_F(Activity, ADamagedOrNewerFileIsKeptUnderANewNameAndTheLogStartsEmpty) {
  for (const char* damaged : {"{not json", R"({"version":2,"entries":[],"sessionUsage":{}})"}) {
    // The second round overwrites the empty log left by the first, so both texts take the same
    // path through open.
    write(path_, damaged);
    auto state = open();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->snapshot()["entries"].empty());
    // Opening writes the empty log at once, without waiting for a first change.
    EXPECT_EQ(read(path_), R"({"version":1,"entries":[],"sessionUsage":{"tokens":{},"requests":0,"freeTurns":0}})");
  }
  auto copies = kept();
  // The clock has not moved between the rounds, yet the second copy must not replace the first.
  ASSERT_EQ(copies.size(), 2u);
  std::set<std::string> contents{read(copies[0]), read(copies[1])};
  EXPECT_TRUE(contents.contains("{not json"));
}

TEST_F(Activity, LegacyFileIsImportedWhenTheNewOneIsMissing) {
  // Lies inside the test's folder so that TearDown removes it too, but in a subfolder so that it
  // is not the new file itself.
  const fs::path legacy = dir_ / "old" / "activity.json";
  ManualClock then;
  {
    // Writes an old log to the legacy path. A local class has no fixture object to call on; it can
    // use write because that is static.
    struct Into final : Storage {
      fs::path p;
      std::optional<std::string> load() override { return std::nullopt; }
      std::expected<void, std::string> save(std::string_view b) override {
        write(p, b);
        return {};
      }
      std::expected<void, std::string> clear() override { return {}; }
    };
    ActivityLog old(then);
    auto into = std::make_unique<Into>();
    into->p = legacy;
    old.enable_persistence(std::move(into));
    old.begin(Kind::voice, "still running", std::nullopt);
    old.save_now();
  }
  auto state = open(legacy);
  const auto e = state->snapshot()["entries"][0];
  // The import goes through the same restoring as a normal start, so a request still in flight in
  // the old file is failed.
  EXPECT_EQ(e["status"], "failed");
  EXPECT_EQ(e["detail"], "interrupted by quit");
  // The import is saved under the new path during open.
  EXPECT_NE(read(path_).find("still running"), std::string::npos);
}

TEST_F(Activity, QueueUpdatesFollowRevisionsAndClosedOwners) {
  auto state = open();
  ASSERT_TRUE(state->activity_queue_update("editor-7", 7, {request("a", 1, "running")}));
  events_.clear();
  // Only a revision above the last accepted one counts. After 7, both 5 and 7 are dropped without
  // an error and without an event.
  ASSERT_TRUE(state->activity_queue_update("editor-7", 5, {request("b", 2, "queued")}));  // stale
  ASSERT_TRUE(state->activity_queue_update("editor-7", 7, {request("b", 2, "queued")}));  // repeated
  EXPECT_TRUE(events_.events().empty());
  EXPECT_EQ(state->snapshot()["requests"][0]["id"], "a");

  // An owner is "editor" itself or starts with "editor-", in lower case. "editorial" lacks the
  // hyphen, while the bare "editor-" below passes.
  for (const char* label : {"settings", "editorial", "Editor-1", ""}) {
    EXPECT_EQ(state->activity_queue_update(label, 1, {}).error(), "Invalid activity queue.") << label;
  }
  EXPECT_TRUE(state->activity_queue_update("editor-", 1, {}));
  EXPECT_TRUE(state->activity_queue_update("editor", 1, {request("z", 1, "transcribing")}));
  // An empty id and one of 129 bytes lie just outside 1..128, turn 0 just below the least allowed,
  // and "waiting" is no known status. Revision 9 is above 7, so being stale is not what refuses
  // them.
  for (const auto& bad : {request("", 1, "queued"), request(std::string(129, 'x'), 1, "queued"),
                          request("a", 0, "queued"), request("a", 1, "waiting")}) {
    EXPECT_EQ(state->activity_queue_update("editor-7", 9, {bad}).error(), "Invalid activity queue.");
  }
  // Each request would pass by itself; the list of 501 is refused as a whole.
  EXPECT_EQ(
      state->activity_queue_update("editor-7", 9, std::vector<QueueRequest>(501, request("a", 1, "queued"))).error(),
      "Invalid activity queue.");

  state->close_owner("editor-7");
  // Closing an owner removes its queue, and later updates are ignored however high their revision,
  // again without an error. Only the request of "editor" remains.
  ASSERT_TRUE(state->activity_queue_update("editor-7", 100, {request("c", 3, "running")}));
  auto live = state->snapshot()["requests"];
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0]["owner"], "editor");
  // Reopening also forgets the last revision. Without that, a reloaded page that counts from 1
  // again would be taken as stale against the earlier 7.
  state->reopen_owner("editor-7");
  ASSERT_TRUE(state->activity_queue_update("editor-7", 1, {request("d", 4, "queued")}));  // a reloaded page
  EXPECT_EQ(state->snapshot()["requests"].size(), 2u);

  // A request queued by the window lends its turn to the entry that records it.
  const auto id = state->begin_request(Kind::ai, "x", "editor-7", "d");
  // No queued request has this id, so the entry is recorded without a turn.
  const auto none = state->begin_request(Kind::ai, "y", "editor-7", "unknown");
  auto entries = state->snapshot()["entries"];
  EXPECT_EQ(entries[1]["id"], id);
  EXPECT_EQ(entries[1]["turn"], 4);
  EXPECT_EQ(entries[0]["id"], none);
  EXPECT_TRUE(entries[0]["turn"].is_null());
}

TEST_F(Activity, CancelRequestsReachOnlyLiveRequestsOfTheirWindow) {
  auto state = open();
  ASSERT_TRUE(
      state->activity_queue_update("editor-1", 1, {request("done", 1, "completed"), request("live", 2, "running")}));
  EXPECT_EQ(state->activity_cancel_request("editor-1", "done").error(), "This request has already finished.");
  // A request is looked up by window and id together, so an id that is live in another window is
  // not found.
  EXPECT_EQ(state->activity_cancel_request("editor-2", "live").error(), "This request has already finished.");
  events_.clear();
  ASSERT_TRUE(state->activity_cancel_request("editor-1", "live"));
  // The command only passes the id on to the owning window. Its queue is not changed here, so no
  // "activity-changed" goes out.
  ASSERT_EQ(events_.events().size(), 1u);
  EXPECT_EQ(events_.events()[0].label, "editor-1");
  EXPECT_EQ(events_.events()[0].name, "activity-cancel-request");
  EXPECT_EQ(events_.events()[0].payload, "live");
}

TEST_F(Activity, LocalEntriesRecordingFailuresAndDetailsShowAsThePanelExpects) {
  auto state = open();
  // Text that is blank after trimming is refused, but accepted text keeps its spaces: " undo " is
  // shown as given further down.
  EXPECT_EQ(state->record_local_activity("   ", "x").error(), "Invalid local activity entry.");
  EXPECT_EQ(state->record_local_activity("undo", std::string(32'001, 'x')).error(), "Invalid local activity entry.");
  ASSERT_TRUE(state->record_local_activity(" undo ", "Undid it."));
  EXPECT_EQ(state->record_recording_failure("settings", "no mic").error(), "Invalid recording failure.");
  EXPECT_EQ(state->record_recording_failure("editor-2", " \n").error(), "Invalid recording failure.");
  ASSERT_TRUE(state->record_recording_failure("editor-2", "The microphone stopped."));
  const auto ai = state->begin_request(Kind::ai, "a", "editor-2", "r");
  state->detail(ai, "result", "from rules");
  state->detail(ai, "reply", "from the model");
  state->succeed(ai);
  const auto voice = state->begin_request(Kind::voice, "v", "editor-2", "r2");
  state->record_usage(voice, {}, "apple-intelligence", true);
  state->record_usage(voice, {}, "hosted/x", false);  // zero counts: shown, not counted
  state->cancel(voice);

  const auto snap = state->snapshot();
  // Newest first: the cancelled voice request is 0, the ai request 1, the recording failure 2 and
  // the local entry 3.
  const auto& e = snap["entries"];
  EXPECT_EQ(e[0]["status"], "canceled");
  EXPECT_EQ(e[0]["detail"], "Cancelled.");
  EXPECT_EQ(e[0]["details"][2]["value"], "on-device; no API tokens or charge");
  EXPECT_EQ(e[0]["details"][3]["value"], "0 input, 0 cached, 0 output, 0 reasoning");
  EXPECT_EQ(e[1]["detail"], "from the model");  // the last result or reply
  EXPECT_EQ(e[2]["kind"], "voice");
  EXPECT_EQ(e[2]["instruction"], "Recording failed before transcription");
  EXPECT_EQ(e[2]["status"], "failed");
  EXPECT_EQ(e[2]["detail"], "The microphone stopped.");
  EXPECT_EQ(e[2]["details"][1], (json::Value{{"label", "stage"}, {"value", "microphone capture"}}));
  EXPECT_EQ(e[3]["instruction"], " undo ");
  EXPECT_EQ(e[3]["status"], "completed");
  EXPECT_EQ(e[3]["detail"], "Undid it.");
  EXPECT_EQ(snap["usage"]["free_turns"], 2);
  EXPECT_EQ(snap["usage"]["requests"], 0);
  // The model hosted/x was named only with zero counts, so it is not listed as unpriced either.
  EXPECT_EQ(snap["usage"]["unpriced_models"], json::Value::array());

  const auto cleared = state->clear_activity().value();
  EXPECT_TRUE(cleared["entries"].empty());
  EXPECT_EQ(cleared["usage"]["free_turns"], 0);
  // The cleared totals must reach the file as well, or the next start would bring the old ones
  // back.
  EXPECT_NE(read(path_).find("\"freeTurns\":0"), std::string::npos);
  EXPECT_EQ(state->event_tail().back(), "cleared the activity log and the session total");
}

// A command whose change cannot be written to activity.json answers so, with the
// storage's sentence; the change stays in the panel for this run.
TEST_F(Activity, CommandsAnswerAnActivityLogThatCannotBeWritten) {
  // Opened before the path is blocked, so that the commands are what fails and not the opening.
  auto state = open();
  fs::remove(path_);
  fs::create_directories(path_ / "in-the-way");  // nothing can be renamed over a folder that holds something
  const std::string unsaved = "The activity log could not be saved: Could not replace ";
  auto local = state->record_local_activity("undo", "Undid it.");
  ASSERT_FALSE(local);
  EXPECT_TRUE(local.error().starts_with(unsaved)) << local.error();
  auto failure = state->record_recording_failure("editor-2", "The microphone stopped.");
  ASSERT_FALSE(failure);
  EXPECT_TRUE(failure.error().starts_with(unsaved)) << failure.error();
  const auto shown = state->snapshot()["entries"];
  // Both entries stay in memory although neither could be saved; the later one is at the front, so
  // the local entry is at 1.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1]["detail"], "Undid it.");
  // Opening sent nothing, and each command sends its event even when its save fails.
  EXPECT_EQ(events_.events().size(), 2u) << "the panel hears of both";
  auto cleared = state->clear_activity();
  ASSERT_FALSE(cleared);
  EXPECT_TRUE(cleared.error().starts_with(unsaved)) << cleared.error();
  // The log is emptied in memory whatever the answer of the command.
  EXPECT_TRUE(state->snapshot()["entries"].empty());
}

}  // namespace
}  // namespace quorbit::core::activity
