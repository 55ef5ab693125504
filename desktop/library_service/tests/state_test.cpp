// The location file, opening the active library, the slot frame and its breakage, the
// updater's readiness and the import lease.
#include <gtest/gtest.h>

#include <thread>

#include "core/activity/lease.h"
#include "desktop/library_service/tests/fixture.h"
#include "library/catalog.h"
#include "library/tests/fixtures.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::library_service {
namespace {

using testing::ServiceTest;

TEST_F(ServiceTest, LocationFileCases) {
  auto library = data / "External";
  write(library / "library.json", "{}");
  auto location = data / "active-library.json";
  struct Case {
    std::string content;
    std::string answer;  // empty: the folder
  };
  std::string folder = library.string();
  // Damaged means that the text does not have the expected form: cut off, a key missing or added,
  // a version given as text, or anything but white space after the object. Unsupported means well
  // formed, but with version 2 or a relative path. Unavailable means that all of this is right and
  // the folder does not exist.
  const Case cases[] = {
      {R"({"format_version":1,"path":")" + folder + R"("})", ""},
      {R"({"format_version":1,"path":")" + folder + "\"}\n \t", ""},
      {"{", std::string(kLocationDamaged)},
      {R"({"format_version":1})", std::string(kLocationDamaged)},
      {R"({"format_version":1,"path":")" + folder + R"(","x":1})", std::string(kLocationDamaged)},
      {R"({"format_version":"1","path":")" + folder + R"("})", std::string(kLocationDamaged)},
      {R"({"format_version":1,"path":")" + folder + R"("} x)", std::string(kLocationDamaged)},
      {R"({"format_version":2,"path":")" + folder + R"("})", std::string(kLocationUnsupported)},
      {R"({"format_version":1,"path":"relative/lib"})", std::string(kLocationUnsupported)},
      {R"({"format_version":1,"path":")" + (data / "Gone").string() + R"("})", std::string(kFolderUnavailable)},
  };
  for (const auto& c : cases) {
    write(location, c.content);
    auto read = read_location(location);
    if (c.answer.empty()) {
      // The outer test is for an error, the inner one for a location being present; only then may
      // the path be read through `**read`.
      ASSERT_TRUE(read && *read) << c.content;
      EXPECT_EQ(**read, library);
    } else {
      ASSERT_FALSE(read) << c.content;
      EXPECT_EQ(read.error(), c.answer) << c.content;
    }
  }
  fs::remove(location);
  // A file that does not exist is no error: the result is an empty optional, which keeps "never
  // chosen" apart from "damaged".
  auto none = read_location(location);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(ServiceTest, WrittenLocationIsCompactAndReadsBack) {
  auto library = data / "Restored";
  write(library / "library.json", "{}");
  // The folder "nested" does not exist yet, so write_location has to create it.
  auto location = data / "nested" / "active-library.json";
  ASSERT_TRUE(write_location(location, library));
  std::ifstream in(location);
  std::string text(std::istreambuf_iterator<char>(in), {});
  // The whole text is compared, so key order, spacing and a trailing newline all count.
  EXPECT_EQ(text, R"({"format_version":1,"path":")" + library.string() + R"("})");
  EXPECT_EQ(read_location(location).value(), library);
}

TEST_F(ServiceTest, FirstUseCreatesTheDefaultLibraryAndKeepsItOpen) {
  EXPECT_FALSE(fs::exists(data / "Library"));
  prepare(app);
  EXPECT_TRUE(fs::is_regular_file(data / "Library" / "library.json"));
  auto active = active_library(app);
  ASSERT_TRUE(active);
  // The stored path is the canonical one, which can differ from `data` when the temporary folder
  // is reached through a symbolic link.
  EXPECT_EQ(active->path, fs::canonical(data / "Library").string());
  EXPECT_FALSE(active->test);
  // The callback does not call store, so a true answer means that an earlier call left the library
  // open in the slot.
  auto again =
      with_slot(app, [](LibrarySlot& slot) -> std::expected<bool, std::string> { return slot.library.has_value(); });
  EXPECT_EQ(again, true);
}

TEST_F(ServiceTest, MissingFolderAtLaunchStaysUnavailableUntilTheNextLaunch) {
  auto drive = data / "Drive" / "Library";
  auto opened = library::Library::open(drive);
  ASSERT_TRUE(opened);
  opened = std::unexpected(library::not_found());  // closed again
  write(data / "active-library.json", R"({"format_version":1,"path":")" + drive.string() + R"("})");
  fs::rename(data / "Drive", data / "Unplugged");
  // A new state stands for a launch and is made after the folder has gone, so the folder is
  // missing from its start. It is not passed to `app`, which is why this test uses lock_slot and
  // store directly and not with_slot.
  state = std::make_shared<LibraryState>(data);
  // Gives the path or the error as one text. The lock ends with each call, so none is held while
  // the folders are moved.
  auto open = [&]() -> std::string {
    auto slot = state->lock_slot();
    auto library = store(*slot);
    return library ? "open at " + slot->path.string() : library.error();
  };
  EXPECT_EQ(open(), kFolderUnavailable);
  fs::rename(data / "Unplugged", data / "Drive");
  EXPECT_EQ(open(), kFolderUnavailable);         // back, but not under this run
  EXPECT_FALSE(fs::exists(data / "Library"));    // and no fallback
  state = std::make_shared<LibraryState>(data);  // the next launch
  EXPECT_EQ(open(), "open at " + fs::canonical(drive).string());
}

TEST_F(ServiceTest, DamagedLocationIsAnsweredEveryTimeWithoutFallingBack) {
  write(data / "active-library.json", "not json");
  state = std::make_shared<LibraryState>(data);
  // The second round shows that the first failure is not taken as a reason to go on with the
  // default library.
  for (int i = 0; i < 2; ++i) {
    auto slot = state->lock_slot();
    auto opened = store(*slot);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), kLocationDamaged);
  }
  EXPECT_FALSE(fs::exists(data / "Library"));
}

TEST_F(ServiceTest, LibraryHeldByAnotherOpenerOpensOnALaterCall) {
  auto other = library::Library::open(data / "Library");
  ASSERT_TRUE(other);
  auto first = with_slot(app, [](LibrarySlot& slot) -> std::expected<void, std::string> {
    if (auto l = store(slot); !l) return std::unexpected(l.error());
    return {};
  });
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "This library is already open in another process");
  // Closes the other opener. Unlike a folder missing at launch, a library in use is not remembered
  // as unavailable, so the next store tries again and succeeds.
  other = std::unexpected(library::not_found());
  EXPECT_TRUE(with_slot(app, [](LibrarySlot& slot) -> std::expected<void, std::string> {
    if (auto l = store(slot); !l) return std::unexpected(l.error());
    return {};
  }));
}

TEST_F(ServiceTest, ALibraryOpenedWithManyItemsHasItsCommonWordsKeptInTheBackground) {
  {
    auto opened = library::Library::open(data / "Library");
    ASSERT_TRUE(opened);
    auto& db = opened->catalog();
    // One transaction covers all 4200 items; otherwise SQLite would commit each statement on its
    // own, which is far slower.
    ASSERT_TRUE(db.exec("BEGIN"));
    for (int n = 1; n <= 4200; ++n) {
      auto item = library::testing::sample_item();
      item.id = library::testing::id_for(n);
      // Each item contains "common", while the second word takes 40 values and so lands in 4200 /
      // 40 = 105 items each.
      item.payload.value = library::TextPayload{fmt::format("common w{}", n % 40)};
      ASSERT_TRUE(library::index::upsert(db, item));
    }
    ASSERT_TRUE(db.exec("COMMIT"));
  }
  // Opening it starts the look; commands are answered between its steps, and once it
  // has ended the word is kept.
  prepare(app);
  auto kept = [&] {
    return with_slot(app, [](LibrarySlot& slot) -> std::expected<bool, std::string> {
      // The sum reaches 2 with one row in `search_term_scan` and one kept row for "common"; either
      // of them alone gives 1, and the wait goes on.
      auto stmt = slot.library->catalog().prepare(
          "SELECT (SELECT COUNT(*) FROM search_term_scan) + (SELECT COUNT(*) FROM search_terms WHERE term='common')");
      return stmt && *stmt->step() && stmt->column_int(0) == 2;
    });
  };
  // A failed with_slot does not equal true either, so an error only prolongs the wait until the 30
  // seconds are over.
  EXPECT_TRUE(test_support::wait_until([&] { return kept() == true; }, std::chrono::seconds(30)));
  // The background work is ended before the leases are counted, so one that it still holds cannot
  // upset the count.
  state->stop_background();
  EXPECT_EQ(core::activity::installation_gate().open_leases(), 0u);
}

TEST_F(ServiceTest, AThrowingOperationBreaksTheSlotForLaterWork) {
  auto thrown =
      with_slot(app, [](LibrarySlot&) -> std::expected<int, std::string> { throw std::runtime_error("disk on fire"); });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "The library operation stopped: disk on fire");
  // This callback would return 1, so the error shows that it was not run.
  auto later = with_slot(app, [](LibrarySlot&) -> std::expected<int, std::string> { return 1; });
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), kWorkerUnavailable);
  EXPECT_EQ(active_library(app).error(), kLibraryUnavailable);
  EXPECT_FALSE(state->ready_for_update());
  // The lease is given back even when the operation throws.
  EXPECT_EQ(core::activity::installation_gate().open_leases(), 0u);
}

TEST_F(ServiceTest, RefusedLeaseRunsNothing) {
  auto& gate = core::activity::installation_gate();
  // The gate is shared by the whole process. Once a relaunch is approved it refuses new leases
  // until it is withdrawn.
  ASSERT_TRUE(gate.approve_relaunch([] { return std::nullopt; }));
  bool ran = false;
  auto refused = with_slot(app, [&](LibrarySlot&) -> std::expected<void, std::string> {
    ran = true;
    return {};
  });
  // Withdrawn before the assertions, because a failing ASSERT leaves the test at once and the gate
  // would stay closed for the tests after it.
  gate.withdraw();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), core::activity::kRestartingSentence);
  EXPECT_FALSE(ran);
}

TEST_F(ServiceTest, ReadyForUpdateOnlyWhenNothingIsBusyHeldOrPending) {
  EXPECT_TRUE(state->ready_for_update());
  {
    auto busy = state->count_busy();
    EXPECT_FALSE(state->ready_for_update());
  }
  EXPECT_TRUE(state->ready_for_update());
  {
    auto slot = state->lock_slot();
    bool ready = true;
    // This thread keeps the slot locked during the join, so a call that waited for the lock would
    // never return. `ready` starts as true, so the false has to come from the call.
    std::thread([&] { ready = state->ready_for_update(); }).join();  // never waits for the slot
    EXPECT_FALSE(ready);
    slot->held["a"] = PendingCapture{};
  }
  EXPECT_TRUE(state->ready_for_update());  // held captures alone do not count
  // The lock is a temporary that ends with this statement. Were it still held, the next answer
  // would be false because of the lock and not because of the pending capture.
  state->lock_slot()->pending["b"] = PendingCapture{};
  EXPECT_FALSE(state->ready_for_update());
}

TEST_F(ServiceTest, TestLibraryIsTheFolderBesideTheLocationFile) {
  auto location = data / "active-library.json";
  EXPECT_FALSE(is_test(location, data / "Test Library"));  // does not exist
  fs::create_directories(data / "Test Library");
  // The folder has to exist and is given here in its canonical form.
  EXPECT_TRUE(is_test(location, fs::canonical(data / "Test Library")));
  EXPECT_FALSE(is_test(location, data / "Library"));
}

TEST_F(ServiceTest, ImportStopsOnceAnotherLibraryIsActive) {
  // The lease counts as busy work for as long as it lives, so an import also keeps an update from
  // starting between its steps.
  auto lease = begin_import(app);
  ASSERT_TRUE(lease);
  EXPECT_EQ(state->busy(), 1u);
  auto count = [](library::Library& l) -> std::expected<std::size_t, std::string> {
    auto folders = l.folders();
    if (!folders) return std::unexpected(folders.error().message);
    return folders->size();
  };
  // A new library has no folders, so the count is 0; the library is still the one the lease began
  // with.
  EXPECT_EQ(with_import_library(app, *lease, count), 0u);
  // Changing the path is enough to make another library the active one. Each step compares it with
  // the lease, so an import cannot go on into a library it was not started for.
  state->lock_slot()->path = data / "Other";
  auto stopped = with_import_library(app, *lease, count);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kImportLibraryChanged);
  // Overwriting the lease with an error destroys it, and the busy count falls back to 0.
  lease = std::unexpected(std::string("done"));
  EXPECT_EQ(state->busy(), 0u);
}

}  // namespace
}  // namespace quorbit::desktop::library_service
