// The activity log: entry life cycle, limits, log lines and the activity.json form.
#include "core/activity/log.h"

#include <gtest/gtest.h>

namespace quorbit::core::activity {
namespace {

using namespace std::chrono_literals;

// Storage in memory, with switchable failures.
struct MemoryStorage final : Storage {
  // Points at the test's own optional, so the bytes outlive the storage, which a log owns. A
  // second log can then be given a new MemoryStorage over the same bytes, which is how a restart
  // is played. Empty means nothing was saved yet.
  std::optional<std::string>* bytes;
  // While set, save and clear fail and leave the bytes as they were; load goes on working.
  bool fail = false;
  explicit MemoryStorage(std::optional<std::string>* b) : bytes(b) {}
  std::optional<std::string> load() override { return *bytes; }
  std::expected<void, std::string> save(std::string_view b) override {
    if (fail) return std::unexpected("disk full");
    *bytes = std::string(b);
    return {};
  }
  std::expected<void, std::string> clear() override {
    if (fail) return std::unexpected("read-only");
    bytes->reset();
    return {};
  }
};

// The clock is declared before the log because the log is built from it and keeps reading it: a
// later advance shows in the entries' times. The lines gather what the logger receives, in order.
struct Fixture : ::testing::Test {
  ManualClock clock;
  ActivityLog log{clock};
  std::vector<std::string> lines;
  void SetUp() override {
    log.set_logger([this](const std::string& l) { lines.push_back(l); });
  }
};

TEST_F(Fixture, EntriesMoveThroughTheirStatesAndLogOneLineEach) {
  const auto voice = log.begin(Kind::voice, "circle the button", 3);
  clock.advance(12s);
  log.succeed(voice);
  const auto local = log.begin(Kind::local, "undo", std::nullopt);
  log.cancel(local);  // finished already: nothing happens
  // A local entry is finished from the start, so the cancel above is ignored, yet fail still turns
  // it from success into failure. It gets no "ok" line in between.
  log.fail(local, "Nothing to undo.");
  const auto ai = log.begin(Kind::ai, "label it", std::nullopt);
  clock.advance(1500ms);
  log.cancel(ai);
  // An id that belongs to no entry changes nothing and logs nothing.
  log.fail("00000000-0000-4000-8000-000000000000", "no such entry");

  ASSERT_EQ(log.entries().size(), 3u);
  EXPECT_EQ(log.entries()[0].id, ai);  // newest first
  EXPECT_EQ(log.entries()[0].status.code, Status::Code::Cancelled);
  EXPECT_EQ(log.entries()[1].status, (Status{Status::Code::Failed, "Nothing to undo."}));
  EXPECT_EQ(log.entries()[2].status.code, Status::Code::Success);
  EXPECT_EQ(log.entries()[2].turn, 3u);
  EXPECT_EQ(*log.entries()[2].finishedAt - log.entries()[2].startedAt, 12.0);
  // Elapsed time is written in seconds with one decimal, so 1500 ms becomes 1.5s. A failure line
  // carries the message instead.
  EXPECT_EQ(lines, (std::vector<std::string>{"[voice] \u2192 circle the button", "[voice] ok in 12.0s",
                                             "[local] \u2192 undo", "[local] FAILED \u2014 Nothing to undo.",
                                             "[ai] \u2192 label it", "[ai] cancelled after 1.5s"}));
}

TEST_F(Fixture, LocalEntriesStartFinishedAndTheListKeepsEighty) {
  const auto first = log.begin(Kind::local, "0", std::nullopt);
  EXPECT_EQ(log.entries()[0].finishedAt, log.entries()[0].startedAt);
  // The local entry and these 80 make 81. New entries go to the front, so the oldest, "0", falls
  // off the back and "1" becomes the last.
  for (int i = 1; i <= 80; ++i) log.begin(Kind::ai, std::to_string(i), std::nullopt);
  ASSERT_EQ(log.entries().size(), 80u);
  EXPECT_EQ(log.entries().front().title, "80");
  EXPECT_EQ(log.entries().back().title, "1");
  log.succeed(first);  // dropped: ignored
  // One line for each begin, 1 + 80; the succeed on the dropped id adds none.
  EXPECT_EQ(lines.size(), 81u);
}

TEST_F(Fixture, SnapshotRoundTripsAndWritesTimesFrom2001) {
  // This is the start of 2001 in UTC, as seconds since 1970. An entry begun now is written with
  // startedAt 0, and its end 250 ms later as 0.25.
  clock.set(SystemTime{std::chrono::seconds(978307200)});
  const auto id = log.begin(Kind::ai, "title \"quoted\"", 7);
  log.add_detail(id, "tokens", "1 input");
  clock.set(SystemTime{std::chrono::milliseconds(978307200250)});
  log.fail(id, "model gone");
  log.record_usage("@cf/zai-org/glm-5.3-flash", {10, 2, 5, 1});
  log.record_free_turn();
  std::optional<std::string> bytes;
  // Storage is attached after the log has been filled. It has nothing to load, so the entries in
  // memory stay and save_now writes them.
  log.enable_persistence(std::make_unique<MemoryStorage>(&bytes));
  log.save_now();
  ASSERT_TRUE(bytes);
  EXPECT_NE(bytes->find("\"startedAt\":0"), std::string::npos);
  EXPECT_NE(bytes->find("\"finishedAt\":0.25"), std::string::npos);
  EXPECT_NE(bytes->find("\"status\":{\"failed\":{\"_0\":\"model gone\"}}"), std::string::npos);
  auto read = Snapshot::from_json(*bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->entries, log.entries());
  EXPECT_EQ(read->sessionUsage, log.session_usage());

  Snapshot epoch;
  // Times in memory count from 1970, so a start of 0 is written as 0 - 978307200.
  epoch.entries.push_back(Entry{"3f1e6a52-7d2b-4c1a-9a6e-0b1c2d3e4f50", Kind::voice, "x", {}, 0, std::nullopt, {}, {}});
  EXPECT_NE(epoch.to_json().find("\"startedAt\":-978307200"), std::string::npos);
}

TEST(Snapshot, ReaderAcceptsWhatTheFormAllowsAndRefusesTheRest) {
  const std::string entry_head = R"({"id":"3F1E6A52-7D2B-4C1A-9A6E-0B1C2D3E4F50","kind":"ai","title":"t",)";
  auto file = [&](const std::string& entry_tail, const std::string& top = "") {
    return "{" + top + R"("entries":[)" + entry_head + entry_tail +
           R"(],"sessionUsage":{"tokens":{},"requests":0,"freeTurns":0}})";
  };
  struct Case {
    std::string text;
    std::optional<Status::Code> status;  // nullopt: unreadable
  };
  // A null status member is passed over, so a null "failed" beside "cancelled" reads as Cancelled.
  // With two members set, success wins over failed. Unknown keys and a missing version are
  // accepted; an empty status, a repeated key or a missing sessionUsage makes the whole file
  // unreadable.
  const Case cases[] = {
      {file(R"("status":{"success":{}},"startedAt":1,"details":[]})"), Status::Code::Success},
      {file(R"("status":{"failed":null,"cancelled":{}},"startedAt":1,"details":[],"extra":1})"),
       Status::Code::Cancelled},
      {file(R"("status":{"success":{},"failed":{"_0":"x"}},"startedAt":1,"details":[],"turn":null})"),
       Status::Code::Success},
      {file(R"("status":{},"startedAt":1,"details":[]})"), std::nullopt},
      {file(R"("status":{"success":{}},"startedAt":1})"), std::nullopt},  // details required
      {file(R"("status":{"success":{}},"startedAt":1,"details":[],"title":"again"})"), std::nullopt},
      {file(R"("status":{"inFlight":{}},"startedAt":1,"details":[]})", R"("version":1,)"), Status::Code::InFlight},
      {R"({"entries":[]})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto s = Snapshot::from_json(c.text);
    if (!c.status) {
      EXPECT_FALSE(s) << c.text;
      continue;
    }
    ASSERT_TRUE(s) << c.text << ": " << s.error().message;
    EXPECT_EQ(s->entries.at(0).status.code, *c.status) << c.text;
    // The id was given in upper case and comes back in lower case.
    EXPECT_EQ(s->entries.at(0).id, "3f1e6a52-7d2b-4c1a-9a6e-0b1c2d3e4f50");
  }
  auto v2 = Snapshot::from_json(R"({"version":2,"entries":[],"sessionUsage":{}})");
  ASSERT_FALSE(v2);
  EXPECT_EQ(v2.error().debug_text(), "UnsupportedVersion(2)");
  EXPECT_EQ((Restore{Restore::Code::Unreadable, 0, v2.error()}.debug_text()), "Unreadable(UnsupportedVersion(2))");
  EXPECT_EQ((Restore{Restore::Code::Restored, 12, std::nullopt}.debug_text()), "Restored { entries: 12 }");
}

TEST_F(Fixture, RestoreFailsInterruptedRequestsAndKeepsEveryEntry) {
  std::optional<std::string> bytes;
  {
    ManualClock earlier;
    ActivityLog old(earlier);
    old.enable_persistence(std::make_unique<MemoryStorage>(&bytes));
    for (int i = 0; i < 80; ++i) old.begin(Kind::local, std::to_string(i), std::nullopt);
    // The 81st begin drops "0" and leaves this entry at the front, still in flight when the log is
    // saved.
    old.begin(Kind::voice, "running at quit", std::nullopt);
    old.save_now();
  }
  // Widen the file to 120 entries: all of them come back, the next begin trims.
  auto snapshot = Snapshot::from_json(*bytes).value();
  while (snapshot.entries.size() < 120) snapshot.entries.push_back(snapshot.entries.back());
  // The 40 added entries are copies of the last one and share its id. Restoring keeps them:
  // neither the limit of 80 nor a repeated id drops an entry at this point.
  bytes = snapshot.to_json();
  clock.advance(3600s);
  // A request in flight in the file cannot still be running, so restoring fails it and stamps the
  // current time as its end. Both manual clocks start at the same time, which makes the difference
  // exactly the 3600 seconds advanced.
  const auto restore = log.enable_persistence(std::make_unique<MemoryStorage>(&bytes));
  EXPECT_EQ(restore.debug_text(), "Restored { entries: 120 }");
  const Entry& interrupted = log.entries().front();
  EXPECT_EQ(interrupted.status, (Status{Status::Code::Failed, "interrupted by quit"}));
  EXPECT_EQ(*interrupted.finishedAt - interrupted.startedAt, 3600.0);
  log.begin(Kind::ai, "next", std::nullopt);
  EXPECT_EQ(log.entries().size(), 80u);
  EXPECT_EQ(lines.front(), "restored 120 activity entries");
}

TEST_F(Fixture, ClearAndSaveSurviveAFailingStorage) {
  std::optional<std::string> bytes;
  auto storage = std::make_unique<MemoryStorage>(&bytes);
  // Kept to switch the failure on later: the log owns the storage after the move, so this pointer
  // is good only while the log holds it.
  MemoryStorage* raw = storage.get();
  log.enable_persistence(std::move(storage));
  log.record_usage("m", {1, 0, 1, 0});
  log.begin(Kind::ai, "a", std::nullopt);
  raw->fail = true;
  log.save_now();
  // Clearing empties the entries and the session total in memory even though the storage refuses.
  log.clear();
  EXPECT_TRUE(log.entries().empty());
  EXPECT_EQ(log.session_usage(), SessionUsage{});
  // Index 0 is the line of the begin; the failed save is reported as a log line and does not stop
  // the clear after it.
  EXPECT_EQ(lines[1], "could not save the activity log: disk full");
  EXPECT_EQ(lines[2], "cleared the activity log and the session total");
}

TEST(SessionUsage, RecordsPricesAndNamesUnpricedModels) {
  SessionUsage u;
  // Usage with all counts at zero is not taken as a request.
  u.record({0, 0, 0, 0}, "m");
  EXPECT_EQ(u.requests, 0u);
  u.record({0, 5, 5, 0}, "local/gemma");
  u.record({1'000'000, 400'000, 1'000'000, 0}, "@cf/zai-org/glm-5.3-flash");
  u.record({10, 20, 10, 0}, "hosted/x");  // more cached than input
  EXPECT_EQ(u.requests, 3u);
  EXPECT_EQ(u.total_tokens().input, 1'000'010u);
  auto cost = u.cost({});
  // The list below holds only the hosted model, which has no rate. The local one counts as a
  // request too, but is not reported as unpriced.
  EXPECT_NEAR(cost.known_cost, 0.602, 1e-12);
  EXPECT_EQ(cost.unpriced, std::vector<std::string>{"hosted/x"});
  // Rates are looked up under "ModelRate." and the model id. Answering nullopt leaves the @cf/
  // model on the rate it already had, so with hosted/x answered here nothing stays unpriced.
  auto override_rates = [](std::string_view key) -> std::optional<json::Value> {
    if (key == "ModelRate.hosted/x") return json::Value{{"input", 1}, {"output", 2}};
    return std::nullopt;
  };
  EXPECT_TRUE(u.cost(override_rates).unpriced.empty());
}

}  // namespace
}  // namespace quorbit::core::activity
