// Fault and crash sweeps over the two small state files, settings.json (set_setting)
// and activity.json (recording an activity), and the damaged files an outside hand can
// leave in their place.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include <fmt/format.h>

#include "core/activity/log.h"
#include "core/activity/state.h"
#include "core/events/events.h"
#include "core/settings/changes.h"
#include "core/settings/state.h"
#include "tests/sweep/sweep.h"
#include "tests/sweep/tests/sweep_test.h"

namespace quorbit::testing {
namespace {

namespace settings = core::settings;
namespace activity = core::activity;

// Files beside the state file other than the file itself: temporary files and copies of
// a damaged file (which an intact file never needs).
void check_folder(const fs::path& folder, std::string_view file, std::vector<std::string>& problems) {
  // There is no allowance for a crash here. Both observers open the state before calling this, so
  // whatever a crash left must be gone once open has returned.
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != file) problems.push_back("an extra file is left beside " + std::string(file) + ": " + name);
  }
}

// ---- settings ------------------------------------------------------------------------

fs::path settings_path(const fs::path& folder) { return folder / "config" / "settings.json"; }

// The crashed flag is ignored: the same rules hold after a failure and after a crash.
Observation observe_settings(const fs::path& folder, bool) {
  Observation seen;
  auto state = settings::SettingsState::open(settings_path(folder));
  if (!state) {
    seen.problems.push_back("settings do not open: " + state.error().message);
    return seen;
  }
  // The file's exact bytes are the state, so any difference in the text counts, not just a changed
  // setting. They are read after open, and so include anything opening writes.
  seen.state = file_bytes(settings_path(folder));
  check_folder(settings_path(folder).parent_path(), "settings.json", seen.problems);
  return seen;
}

Operation settings_operation() {
  Operation op;
  op.name = "settings set_setting";
  op.prepare = [](const fs::path& folder) {
    // Opening the settings is the whole preparation; the damage test further down starts from the
    // settings.json this leaves.
    auto state = settings::SettingsState::open(settings_path(folder));
    if (!state) throw std::runtime_error(state.error().message);
  };
  op.run = [](const fs::path& folder, Arm& arm) -> Answer {
    auto state = settings::SettingsState::open(settings_path(folder));
    if (!state) return state.error().message;
    core::RecordingEventSink events;
    // The state and the event sink are declared first and so outlive the object that works on
    // them.
    settings::SettingChanges changes(**state, events);
    // The settings are already open, so just the one change lies between start and done.
    arm.start();
    auto result = changes.set_setting("play_feedback", core::json::Value(false));
    arm.done();
    if (!result) return result.error().message;
    return std::nullopt;
  };
  op.observe = observe_settings;
  return op;
}

// ---- activity ------------------------------------------------------------------------

fs::path activity_path(const fs::path& folder) { return folder / "config" / "activity.json"; }

Observation observe_activity(const fs::path& folder, bool) {
  Observation seen;
  core::RecordingEventSink events;
  // Opening checks that the log is accepted; the description below comes from reading the file
  // again, so it tells what is on disk and not what the open state holds in memory.
  auto state =
      activity::ActivityState::open(activity_path(folder), std::nullopt, {events, core::system_clock(), nullptr, {}});
  if (!state) {
    seen.problems.push_back("the activity log does not open: " + state.error());
    return seen;
  }
  auto snapshot = activity::Snapshot::from_json(file_bytes(activity_path(folder)));
  if (!snapshot) {
    seen.problems.push_back("the activity log does not read back: " + snapshot.error().debug_text());
    return seen;
  }
  // Title, kind and status code make up a line. Ids and times are left out because the log makes
  // the id and runs on the system clock, so they could differ between equal runs.
  for (const auto& entry : snapshot->entries) {
    seen.state +=
        fmt::format("{} {} {}\n", entry.title, activity::wire_name(entry.kind), static_cast<int>(entry.status.code));
  }
  check_folder(activity_path(folder).parent_path(), "activity.json", seen.problems);
  return seen;
}

// Runs the log as the activity state does (a change, then save_now) and answers the
// save's error, which the log reports through its logger.
Answer record_activity(const fs::path& folder, const std::string& title, Arm* arm) {
  activity::ActivityLog log(core::system_clock());
  Answer answer;
  // Lines with another beginning are ignored, so the answer stays empty on success. If several
  // saves fail, the last message is kept.
  log.set_logger([&](const std::string& line) {
    if (line.starts_with("could not save")) answer = line;
  });
  (void)log.enable_persistence(std::make_unique<activity::AtomicStorage>(activity_path(folder)));
  // Preparation passes null and runs the same steps unarmed. Persistence is set up before start,
  // so it is outside the armed span.
  if (arm) arm->start();
  const std::string id = log.begin(activity::Kind::ai, title, std::nullopt);
  log.succeed(id, "done");
  // Saving is asked for here so that the write is tried before done, and a failure reaches the
  // logger before the answer is returned.
  log.save_now();
  if (arm) arm->done();
  return answer;
}

Operation activity_operation() {
  Operation op;
  op.name = "activity recording";
  op.prepare = [](const fs::path& folder) {
    // record_activity works on AtomicStorage directly and not through ActivityState::open, so the
    // config folder is made first.
    fs::create_directories(activity_path(folder).parent_path());
    // An answer that holds a value is an error message, so a value means the preparation failed.
    if (auto answer = record_activity(folder, "first request", nullptr)) throw std::runtime_error(*answer);
  };
  // The prepared file already holds "first request", so a run that loses the earlier entry while
  // adding the second shows in the described lines.
  op.run = [](const fs::path& folder, Arm& arm) { return record_activity(folder, "second request", &arm); };
  op.observe = observe_activity;
  return op;
}

TEST(StateFileSweep, SetSettingSurvivesEveryFailureAndCrash) { expect_whole(settings_operation()); }

TEST(StateFileSweep, RecordingActivitySurvivesEveryFailureAndCrash) { expect_whole(activity_operation()); }

// ---- files damaged by an outside hand ------------------------------------------------------

struct Damage {
  // The name labels the trace and is also compared in the settings test, so renaming a case there
  // needs the same change in both places.
  const char* name;
  std::string (*damage)(const std::string& intact);
};

// From 100 intact bytes the first case keeps 50 and the second gives 100 zero bytes. The third
// ignores its input and is well-formed JSON, which is why the two tests below expect different
// outcomes for it.
const Damage kDamages[] = {
    {"truncated", [](const std::string& intact) { return intact.substr(0, intact.size() / 2); }},
    {"zeroed", [](const std::string& intact) { return std::string(intact.size(), '\0'); }},
    {"of another version", [](const std::string&) { return std::string(R"({"version": 2, "entries": []})"); }},
};

// The one copy of a damaged file kept beside it, named "<stem>.corrupt-<uuid>.json".
std::optional<fs::path> kept_copy(const fs::path& file) {
  std::optional<fs::path> found;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(file.stem().string() + ".corrupt-") && name.ends_with(".json")) {
      // A second match gives the same answer as none, so a caller that finds a value knows there
      // is exactly one copy. For settings.json the name must begin with "settings.corrupt-".
      if (found) return std::nullopt;
      found = entry.path();
    }
  }
  return found;
}

// Replaces the whole file. The stream is a temporary, so it is flushed and closed at the end of
// the statement and the next open reads the new bytes.
void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(StateFileDamage, DamagedSettingsAreKeptAsideAndAFreshFileIsWritten) {
  for (const auto& d : kDamages) {
    SCOPED_TRACE(d.name);
    WorkFolder work;
    settings_operation().prepare(work.path());
    const fs::path path = settings_path(work.path());
    const std::string damaged = d.damage(file_bytes(path));
    write_file(path, damaged);
    auto state = settings::SettingsState::open(path);
    ASSERT_TRUE(state) << state.error().message;
    auto kept = kept_copy(path);
    // A newer file that is still a JSON object is not damaged: it is read as it is.
    if (std::string_view(d.name) == "of another version") {
      // This case ends here, since without a kept copy the checks below do not apply.
      EXPECT_FALSE(kept);
      continue;
    }
    // The copy must hold the damaged bytes unchanged, while the file in its old place needs just
    // to parse as JSON again.
    ASSERT_TRUE(kept);
    EXPECT_EQ(file_bytes(*kept), damaged);
    EXPECT_TRUE(core::json::parse(file_bytes(path)).has_value());
  }
}

TEST(StateFileDamage, ADamagedActivityLogIsKeptAsideAndAnEmptyLogIsWritten) {
  for (const auto& d : kDamages) {
    SCOPED_TRACE(d.name);
    WorkFolder work;
    // Preparation records one entry, so the empty log expected at the end cannot be the old one
    // read back.
    activity_operation().prepare(work.path());
    const fs::path path = activity_path(work.path());
    const std::string damaged = d.damage(file_bytes(path));
    write_file(path, damaged);
    core::RecordingEventSink events;
    auto state = activity::ActivityState::open(path, std::nullopt, {events, core::system_clock(), nullptr, {}});
    ASSERT_TRUE(state) << state.error();
    auto kept = kept_copy(path);
    // Unlike the settings, the log keeps a copy in all three cases, the one of another version
    // included.
    ASSERT_TRUE(kept);
    EXPECT_EQ(file_bytes(*kept), damaged);
    // The file is read from disk again, which shows that the empty log was written out and not
    // just held in memory.
    auto snapshot = activity::Snapshot::from_json(file_bytes(path));
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->entries.empty());
  }
}

}  // namespace
}  // namespace quorbit::testing
