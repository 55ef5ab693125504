// The settings state over a real settings.json in a temporary folder.
#include "core/settings/state.h"

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/full_disk.h"

namespace quorbit::core::settings {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, named after the process id and the test, so that runs side
// by side do not share a settings.json. The helpers work on the raw file, which lets tests compare
// what is on disk with what the state reports.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quorbit-settings-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed never reached TearDown, and its process id may come round again, so
    // leftovers are removed first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = dir_ / "settings.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the next call opens it. Earlier content is replaced.
  void write(std::string_view text) { std::ofstream(path_, std::ios::binary) << text; }
  // A missing file reads as an empty string, just like an empty one, so tests that care about the
  // difference check fs::exists.
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Lists the copies set aside from damaged files. The whole name must match, with a version 4
  // UUID in the middle. Directory order is unspecified, so callers with several copies should rely
  // only on the count.
  std::vector<fs::path> preserved() const {
    std::vector<fs::path> out;
    static const std::regex pattern(
        R"(settings\.corrupt-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}\.json)");
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (std::regex_match(e.path().filename().string(), pattern)) out.push_back(e.path());
    }
    return out;
  }

  fs::path dir_;
  fs::path path_;
};

TEST_F(SettingsFile, FirstLaunchWritesTheMigratedFreshStore) {
  auto state = SettingsState::open(path_);
  ASSERT_TRUE(state) << state.error().message;
  // The file is compared byte for byte: two-space indent, no newline at the end. A change to the
  // writer's layout shows up here.
  EXPECT_EQ(read(), "{\n  \"SettingsSchemaVersion\": 4,\n  \"VisionModel\": \"local/gemma-4-E2B-it\"\n}");
  // The result can also hold an error, so it is compared with true; a plain truth test would only
  // ask whether there is a value.
  EXPECT_EQ((*state)->needs_onboarding(), true);
  EXPECT_EQ((*state)->snapshot()->vision_model, "local/gemma-4-E2B-it");
}

TEST_F(SettingsFile, EarlierSettingsAreMergedBeforeTheFirstWriteOnly) {
  int asked = 0;
  SettingsState::Options options;
  // The counter is captured by reference, so copies of these options share it and it counts calls
  // over all the launches below.
  options.legacy = [&] {
    ++asked;
    return Dictionary{{"VisionModel", "apple-intelligence"}, {"UseLocalGrounding", false}};
  };
  // The first write already holds them: a launch that ends right after asks no more.
  // One whose write fails runs with them and asks again next time.
  auto fail_write = options;
  // Returning false makes the write fail before the rename that would put the new file in place,
  // so settings.json never appears.
  fail_write.write.before_rename = [](const fs::path&) { return false; };
  auto unsaved = SettingsState::open(path_, fail_write);
  ASSERT_TRUE(unsaved) << unsaved.error().message;
  EXPECT_TRUE((*unsaved)->unsaved());
  EXPECT_EQ((*unsaved)->snapshot()->vision_model, "apple-intelligence");
  EXPECT_FALSE(fs::exists(path_));
  auto state = SettingsState::open(path_, options);
  ASSERT_TRUE(state) << state.error().message;
  // One call came from the launch whose write failed and one from this launch. The file exists
  // from here on, so the third launch adds none.
  EXPECT_EQ(asked, 2) << "asked again after the failed first launch";
  EXPECT_NE(read().find("\"VisionModel\": \"apple-intelligence\""), std::string::npos) << read();
  EXPECT_FALSE((*state)->snapshot()->use_local_grounding);
  ASSERT_TRUE(SettingsState::open(path_, options));
  EXPECT_EQ(asked, 2) << "never asked once the file exists";
}

TEST_F(SettingsFile, DamagedFilesArePreservedUnderNewNamesAndDefaultsUsed) {
  // An empty file counts as damaged, not as missing: it is preserved as a zero-byte copy.
  write("");
  ASSERT_TRUE(SettingsState::open(path_));
  ASSERT_EQ(preserved().size(), 1u);
  EXPECT_EQ(fs::file_size(preserved()[0]), 0u);
  // This is valid JSON but not an object, so it is treated as damage too. It replaces the defaults
  // written by the previous launch.
  write("[1, 2]");
  auto state = SettingsState::open(path_);
  ASSERT_TRUE(state);
  ASSERT_EQ(preserved().size(), 2u);  // a second damaged launch keeps both copies
  EXPECT_EQ((*state)->snapshot()->play_feedback, true);
  EXPECT_NE(read().find("SettingsSchemaVersion"), std::string::npos);
}

TEST_F(SettingsFile, WrongTypedAndUnknownKeysSurviveOpenUpdateAndImport) {
  // "no" is text where a toggle is expected, and ZzOther is an unknown key. Neither may be lost
  // when the file is rewritten, although the toggle reads as its default, true.
  write(R"({"PlayFeedback": "no", "ZzOther": {"a": [1, 2.5]}})");
  auto state = SettingsState::open(path_);
  ASSERT_TRUE(state);
  EXPECT_TRUE((*state)->snapshot()->play_feedback);
  ASSERT_TRUE((*state)->update([](JsonStore& s) -> std::expected<void, SettingsError> {
    set_auto_copy_captures(s, true);
    return {};
  }));
  // An import merges its entries into the current store, so the change made just above must still
  // be in the file afterwards.
  ASSERT_TRUE((*state)->import_legacy({{"UseLocalGrounding", false}}));
  const auto text = read();
  EXPECT_NE(text.find("\"PlayFeedback\": \"no\""), std::string::npos);
  EXPECT_NE(text.find("\"ZzOther\""), std::string::npos);
  EXPECT_NE(text.find("\"AutoCopyCaptures\": true"), std::string::npos);
  EXPECT_FALSE((*state)->snapshot()->use_local_grounding);
}

TEST_F(SettingsFile, OnboardingIsFinishedOnlyByAnIntegerOfAtLeastOne) {
  // The decimal 1.0 and the text "1" do not count as integers, and 0 and -2 are too low, so only 1
  // and 2 finish onboarding.
  for (auto [stored, needs] : std::vector<std::pair<const char*, bool>>{
           {"1.0", true}, {"\"1\"", true}, {"0", true}, {"-2", true}, {"2", false}, {"1", false}}) {
    write(std::string(R"({"onboardingVersion": )") + stored + "}");
    auto state = SettingsState::open(path_);
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)->needs_onboarding(), needs) << stored;
  }
  write("{}");
  auto state = SettingsState::open(path_);
  ASSERT_TRUE((*state)->complete_onboarding());
  EXPECT_EQ((*state)->needs_onboarding(), false);
}

TEST_F(SettingsFile, LegacyImportMigratesAndAnEmptyImportWritesNothing) {
  auto state = SettingsState::open(path_);
  ASSERT_TRUE(state);
  // With the file gone, any write would create it again, so its absence after the empty import
  // proves that nothing was written.
  fs::remove(path_);
  ASSERT_TRUE((*state)->import_legacy({}));
  EXPECT_FALSE(fs::exists(path_));
  // Capture starts after the state is opened, so the expected text holds only what the import
  // prints.
  testing::internal::CaptureStderr();
  ASSERT_TRUE((*state)->import_legacy({{"VisionModel", "gpt-4o"}, {"ModelRate.x", {{"input", 1.5}}}}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "settings import: model gpt-4o \u2192 local/gemma-4-E2B-it\n");
  EXPECT_EQ((*state)->snapshot()->vision_model, "local/gemma-4-E2B-it");
  // Entries that the migration does not know, such as this rate, come through the import intact.
  EXPECT_EQ((*state)->store_copy()->get_dictionary("ModelRate.x")->at("input"), 1.5);
}

TEST_F(SettingsFile, FailedWriteChangesNeitherFileNorSnapshot) {
  SettingsState::Options options;
  bool fail = false;
  // The hook reads the flag by reference, so the launch can write normally and only the later
  // update fails.
  options.write.before_rename = [&](const fs::path&) { return !fail; };
  auto state = SettingsState::open(path_, options);
  ASSERT_TRUE(state);
  const auto before = read();
  fail = true;
  auto changed = (*state)->update([](JsonStore& s) -> std::expected<void, SettingsError> {
    set_play_feedback(s, false);
    return {};
  });
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().kind, SettingsErrorKind::io);
  EXPECT_EQ(read(), before);
  // The new value must not become visible before it is on disk; otherwise readers would act on a
  // setting that is lost at the next launch.
  EXPECT_TRUE((*state)->snapshot()->play_feedback);
}

// A launch writes only what it changed: a file with nothing to repair or migrate opens
// when nothing can be written (a full disk, a folder that cannot be written), and one
// that needs writing opens too, with its changes in memory and the write's sentence.
TEST_F(SettingsFile, OpenWritesOnlyWhatItChangedAndOpensWhenItCannotWrite) {
  SettingsState::Options failing;
  failing.write.before_rename = [](const fs::path&) { return false; };
  ASSERT_TRUE(SettingsState::open(path_));
  const auto current = read();
  // A write by rename puts a new file at the path even when its text is the same. Comparing inode
  // numbers reveals that, where comparing contents would not.
  auto inode = [&] {
    struct stat info {};
    return ::stat(path_.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  const auto before = inode();
  auto state = SettingsState::open(path_, failing);
  ASSERT_TRUE(state) << state.error().message;
  // Every write would fail here, so an empty result means that none was tried.
  EXPECT_EQ((*state)->unsaved(), std::nullopt);
  EXPECT_EQ(read(), current);
  EXPECT_EQ(inode(), before) << "the file was replaced";

  write(R"({"PlayFeedback": false, "VisionModel": "gpt-4o"})");  // an earlier version's
  state = SettingsState::open(path_, failing);
  ASSERT_TRUE(state) << state.error().message;
  ASSERT_TRUE((*state)->unsaved());
  EXPECT_TRUE((*state)->unsaved()->starts_with("Could not")) << *(*state)->unsaved();
  EXPECT_EQ((*state)->snapshot()->vision_model, "local/gemma-4-E2B-it");
  EXPECT_FALSE((*state)->snapshot()->play_feedback);
  // The repaired model exists only in memory; the file keeps its old text, ready to be migrated
  // again by a later launch.
  EXPECT_EQ(read(), R"({"PlayFeedback": false, "VisionModel": "gpt-4o"})");
}

// A damaged file on a disk without room: it cannot be copied aside, so it is not written
// over; the defaults are used, and the first change made once there is room copies it
// first.
TEST_F(SettingsFile, ADamagedFileWithoutRoomToKeepItIsNeverWrittenOver) {
  test_support::FullDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  const fs::path path = disk.path() / "settings.json";
  // The damaged file has to be written before the disk is filled, since afterwards there is no
  // room for it.
  std::ofstream(path, std::ios::binary) << "{ damaged";
  ASSERT_TRUE(disk.fill());
  auto state = SettingsState::open(path);
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ((*state)->unsaved(), "Could not preserve damaged settings: No space left on device");
  EXPECT_TRUE((*state)->snapshot()->play_feedback);
  // The same change is used twice, so the only difference between the refusal and the later
  // success is the free space.
  auto off = [](JsonStore& s) -> std::expected<void, SettingsError> {
    set_play_feedback(s, false);
    return {};
  };
  // The update first tries again to copy the damaged file aside and stops when that fails, before
  // anything is written over it.
  auto refused = (*state)->update(off);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Could not preserve damaged settings: No space left on device");
  EXPECT_EQ(test_support::read_file(path), "{ damaged");

  disk.make_room();
  ASSERT_TRUE((*state)->update(off));
  EXPECT_FALSE((*state)->snapshot()->play_feedback);
  std::vector<std::string> copies;
  for (const auto& e : fs::directory_iterator(disk.path()))
    if (e.path().filename().string().starts_with("settings.corrupt-")) copies.push_back(test_support::read_file(e));
  // Exactly one copy is expected, so the two failed attempts must not leave partial copies under
  // this name.
  EXPECT_EQ(copies, std::vector<std::string>{"{ damaged"});
  EXPECT_NE(test_support::read_file(path).find("\"PlayFeedback\": false"), std::string::npos);
}

TEST_F(SettingsFile, ReadersDoNotWaitForAChangeBeingFlushed) {
  // Two promises fix the order of the threads: one reports that the writer has reached the rename,
  // the other keeps it there until the reader has finished.
  std::promise<void> writing;
  std::promise<void> release;
  auto released = release.get_future().share();
  SettingsState::Options options;
  // Opening the state also writes the file and passes through the hook. The flag stays false until
  // then; otherwise the launch itself would block, and a second set_value on the promise would
  // throw.
  bool hold = false;
  options.write.before_rename = [&](const fs::path&) {
    if (hold) {
      writing.set_value();
      released.wait();
    }
    return true;
  };
  auto state = SettingsState::open(path_, options);
  ASSERT_TRUE(state);
  hold = true;
  auto writer = std::async(std::launch::async, [&] {
    return (*state)->update([](JsonStore& s) -> std::expected<void, SettingsError> {
      set_play_feedback(s, false);
      return {};
    });
  });
  // Without this wait the reader could run before the update starts, and the test would prove
  // nothing.
  writing.get_future().wait();
  // The change is on its way to disk: readers still get the old value, at once.
  auto reader = std::async(std::launch::async, [&] { return (*state)->snapshot()->play_feedback; });
  EXPECT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(reader.get());
  // The writer must be released before its result is fetched, or both sides would wait for ever.
  release.set_value();
  ASSERT_TRUE(writer.get());
  EXPECT_FALSE((*state)->snapshot()->play_feedback);
}

TEST_F(SettingsFile, AChangeThatThrowsMakesSettingsUnavailable) {
  auto state = SettingsState::open(path_);
  ASSERT_TRUE(state);
  // An exception differs from a returned error. After an error the state stays usable, as in the
  // full disk test, but after a throw the store may be half changed, so later reads report an
  // error too.
  auto thrown =
      (*state)->update([](JsonStore&) -> std::expected<void, SettingsError> { throw std::runtime_error("x"); });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().message, "Settings are unavailable.");
  EXPECT_EQ((*state)->snapshot().error().message, "Settings are unavailable.");
  EXPECT_EQ((*state)->needs_onboarding().error().message, "Settings are unavailable.");
}

TEST_F(SettingsFile, BreakPauseAndUpdateAlertKeepTheirOwnKeys) {
  auto state = SettingsState::open(path_);
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)->break_pause(), std::nullopt);
  ASSERT_TRUE((*state)->set_break_pause(1'700'000'000));
  EXPECT_EQ((*state)->break_pause(), 1'700'000'000);
  ASSERT_TRUE((*state)->set_break_pause(std::nullopt));
  // Clearing the pause removes its key and does not store null.
  EXPECT_EQ(read().find("BreakRemindersPausedUntil"), std::string::npos);
  EXPECT_EQ((*state)->update_alert(), std::nullopt);
  ASSERT_TRUE((*state)->record_update_alert(412, 1'700'000'123));
  EXPECT_EQ((*state)->update_alert(), (std::pair<std::int64_t, std::int64_t>{412, 1'700'000'123}));
}

TEST_F(SettingsFile, UnreadableFileIsAnErrorAndIsLeftAlone) {
  fs::create_directories(path_);  // a folder where the file should be
  auto state = SettingsState::open(path_);
  ASSERT_FALSE(state);
  // A path that exists but cannot be read as a file is not treated as damage: opening fails
  // outright, with no defaults and no copy set aside.
  EXPECT_EQ(state.error().kind, SettingsErrorKind::io);
  EXPECT_TRUE(preserved().empty());
}

}  // namespace
}  // namespace quorbit::core::settings
