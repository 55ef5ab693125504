// Fault and crash sweeps over the clipboard history's write operations (sweep.h), and
// the damaged databases an outside hand can leave.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <fmt/format.h>

#include "clipboard/classifier/classifier.h"
#include "clipboard/store/store.h"
#include "core/sqlite/sqlite.h"
#include "tests/sweep/sweep.h"
#include "tests/sweep/tests/sweep_test.h"

namespace quorbit::testing {
namespace {

using namespace quorbit::clipboard;

// A fixed time in milliseconds, so the entries have the same ages relative to it in each run.
constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::string_view kPinned = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
constexpr std::string_view kPlain = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
constexpr std::string_view kClipPicture = "cccccccc-cccc-4ccc-8ccc-cccccccccccc";
constexpr std::string_view kSecret = "dddddddd-dddd-4ddd-8ddd-dddddddddddd";
constexpr std::string_view kFresh = "eeeeeeee-eeee-4eee-8eee-eeeeeeeeeeee";
// The secret's text: no other file content may ever hold these bytes once it expired.
constexpr std::string_view kSecretText = "hunter2-sweep-secret-7f3a9c";
// The eight bytes of the PNG signature and 600 of filler, 608 in all; there is no decodable
// picture behind them. The second picture differs in letter and length (708), so the two cannot be
// taken for the same content.
const std::string kPictureBytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(600, 'p');
const std::string kFreshPictureBytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(700, 'q');

Entry text_entry(std::string_view id, std::string payload, std::int64_t copied_at) {
  Entry e;
  e.id = std::string(id);
  e.kind = classifier::kind_for_text(payload);
  e.facets = classifier::facets(payload);
  e.preview = classifier::preview_text(payload);
  e.byte_count = static_cast<std::int64_t>(payload.size());
  // Moved last, because the lines above still read the payload.
  e.payload = std::move(payload);
  e.copied_at = copied_at;
  return e;
}

// The bytes serve only for the count: the payload stays unset and the size is a fixed 4 by 3. The
// picture itself is handed to record() separately.
Entry picture_entry(std::string_view id, const std::string& bytes, std::int64_t copied_at) {
  Entry e;
  e.id = std::string(id);
  e.kind = Kind::image;
  e.preview = "Image";
  e.byte_count = static_cast<std::int64_t>(bytes.size());
  e.image_width = 4;
  e.image_height = 3;
  e.copied_at = copied_at;
  return e;
}

fs::path history(const fs::path& folder) { return folder / "ClipboardHistory"; }

// A pinned text, a plain text, a picture with its thumbnail and a secret copied ten
// minutes ago (past the default five-minute lifetime).
void prepare_history(const fs::path& folder) {
  // Errors are thrown because prepare returns nothing. The store is closed when this function
  // ends, before the sweep copies the folder.
  auto store = Store::open(history(folder));
  if (!store) throw std::runtime_error(store.error().message);
  auto record = [&](Entry e, std::optional<Thumbnail> thumbnail, std::optional<std::string_view> png) {
    if (auto r = store->record(std::move(e), thumbnail, png); !r) throw std::runtime_error(r.error().message);
  };
  record(text_entry(kPinned, "pinned words", kNow - 4000), std::nullopt, std::nullopt);
  record(text_entry(kPlain, "plain words", kNow - 3000), std::nullopt, std::nullopt);
  record(picture_entry(kClipPicture, kPictureBytes, kNow - 2000), Thumbnail{kPictureBytes, "png"}, kPictureBytes);
  // 600'000 ms is ten minutes, twice the default lifetime, so the expiry operation finds a secret
  // that is due at kNow.
  Entry secret = text_entry(kSecret, std::string(kSecretText), kNow - 600'000);
  secret.secret = true;
  record(std::move(secret), std::nullopt, std::nullopt);
  // Pinning goes by id, so it has to follow the record of that entry.
  if (auto r = store->set_pinned(kPinned, true); !r) throw std::runtime_error(r.error().message);
}

Observation observe_history(const fs::path& folder, bool) {
  Observation seen;
  // The store is opened before anything is checked, so the checks below see the files as they are
  // after opening. The crashed flag is ignored: no leftovers are allowed even after a crash.
  auto store = Store::open(history(folder));
  if (!store) {
    seen.problems.push_back("the history does not open: " + store.error().message);
    return seen;
  }
  for (const Entry& e : store->entries()) {
    // Each line holds what is compared between runs, in the store's own order, so a changed order
    // counts as a changed state. The copy time is left out.
    seen.state += fmt::format("{} {} '{}' pinned={} secret={} thumbnail={}\n", e.id, static_cast<int>(e.kind),
                              e.payload.value_or(""), e.pinned, e.secret, e.thumbnail.value_or("-"));
    // The entry is in the database and the picture in a file of its own; an end between the two
    // steps could leave one without the other.
    if (e.kind == Kind::image && !fs::exists(store->image_path(e.id))) {
      seen.problems.push_back("a picture entry has no picture file: " + e.id);
    }
    if (auto thumbnail = store->thumbnail_path(e); thumbnail && !fs::exists(*thumbnail)) {
      seen.problems.push_back("an entry's thumbnail file is missing: " + e.id);
    }
  }
  for (const auto& name : temporary_files(history(folder))) {
    seen.problems.push_back("a temporary file is left after opening: " + name);
  }
  // A second, read-only connection, so the check itself changes nothing. A failed open is passed
  // on as the error of the statement, and one condition covers both.
  auto db = core::sqlite::Database::open(history(folder) / "history.sqlite3", core::sqlite::Database::Mode::read_only);
  auto integrity = db ? db->prepare("PRAGMA integrity_check") : std::unexpected(db.error());
  // A database in order gives a single row with "ok"; an error, a missing row or any other text
  // counts as a problem.
  if (!integrity || !integrity->step().value_or(false) || integrity->column_text(0) != "ok") {
    seen.problems.push_back("the database fails its integrity check");
  }
  // While the entry exists its bytes belong in the database, so the search is made only once it is
  // gone. It covers every regular file of the history, the database included.
  if (!store->get(kSecret)) {
    for (const auto& file : files_containing(history(folder), kSecretText)) {
      seen.problems.push_back("the expired secret's bytes survive in " + file);
    }
  }
  return seen;
}

// Wraps one store call as an Operation. body must return something that tests true on success and
// otherwise has error().message; it is copied into run, which the sweep calls many times.
template <class F>
Operation history_operation(std::string name, F body) {
  Operation op;
  op.name = std::move(name);
  op.prepare = prepare_history;
  op.run = [body](const fs::path& folder, Arm& arm) -> Answer {
    auto store = Store::open(history(folder));
    if (!store) return store.error().message;
    // Opening comes before start() and closing after done(), so neither is counted or given a
    // fault. A crash right after the operation ends the process with the store still open.
    arm.start();
    auto result = body(*store);
    arm.done();
    if (!result) return result.error().message;
    return std::nullopt;
  };
  op.observe = observe_history;
  return op;
}

std::vector<Operation> history_operations() {
  return {
      history_operation("clipboard record of a text",
                        [](Store& s) { return s.record(text_entry(kFresh, "fresh words", kNow), {}, {}); }),
      history_operation("clipboard record of a picture",
                        [](Store& s) {
                          return s.record(picture_entry(kFresh, kFreshPictureBytes, kNow),
                                          Thumbnail{kFreshPictureBytes, "png"}, kFreshPictureBytes);
                        }),
      history_operation("clipboard pin", [](Store& s) { return s.set_pinned(kPlain, true); }),
      history_operation("clipboard remove", [](Store& s) { return s.remove(kClipPicture); }),
      history_operation("clipboard clear", [](Store& s) { return s.clear(false); }),
      history_operation("clipboard secret expiry", [](Store& s) { return s.set_retention(Retention{}, kNow); }),
  };
}

class ClipboardSweep : public ::testing::TestWithParam<std::size_t> {};

// The list is built anew for each test and one operation picked by index; at() throws on an index
// past the end.
TEST_P(ClipboardSweep, EveryFailureAndCrashLeavesTheHistoryWhole) { expect_whole(history_operations().at(GetParam())); }

// The upper bound is the number of entries in history_operations(), now six; an operation added
// there is not run until this number grows.
INSTANTIATE_TEST_SUITE_P(Operations, ClipboardSweep, ::testing::Range<std::size_t>(0, 6));

// ---- a database damaged by an outside hand -------------------------------------------------

std::vector<fs::path> set_aside_copies(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("history.corrupt-")) out.push_back(entry.path());
  }
  return out;
}

TEST(ClipboardDamage, ADamagedDatabaseIsSetAsideAndTheHistoryOpens) {
  // The damage is a plain function pointer, so the lambdas in the table cannot capture anything.
  struct Case {
    const char* name;
    void (*damage)(const fs::path& database);
  };
  // The first case keeps only the first 4096 bytes. The second leaves those alone and zeroes the
  // next 4096, so the file still starts with SQLite's header. The third changes two bytes in that
  // header.
  const Case cases[] = {
      {"truncated", [](const fs::path& database) { fs::resize_file(database, 4096); }},
      {"a zeroed page", [](const fs::path& database) { write_bytes(database, 4096, std::string(4096, '\0')); }},
      {"a newer file format", [](const fs::path& database) { write_bytes(database, 18, std::string("\x03\x03", 2)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so the count of set-aside copies below starts from none.
    WorkFolder work;
    prepare_history(work.path());
    const fs::path database = history(work.path()) / "history.sqlite3";
    // prepare_history() has closed its store by now, so the damage is done to a file no connection
    // holds.
    c.damage(database);
    auto store = Store::open(history(work.path()));
    ASSERT_TRUE(store) << store.error().message;
    auto copies = set_aside_copies(history(work.path()));
    // Exactly one: none would mean the damaged file was not kept aside, two that it was set aside
    // twice.
    ASSERT_EQ(copies.size(), 1u);
    // No secret is carried over from the damaged copy, and none is left in any file once
    // the secret lifetime has passed (a copy SQLite cannot open is deleted then).
    EXPECT_EQ(store->get(kSecret), nullptr);
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The time given lies one second past the lifetime counted from now: with five minutes, now +
    // 301'000 ms. The real clock is used here, not kNow, so anything set aside during this test is
    // older than the lifetime.
    ASSERT_TRUE(store->set_retention(Retention{}, now + Retention{}.secret_lifetime_ms + 1000));
    EXPECT_TRUE(files_containing(history(work.path()), kSecretText).empty());
  }
}

}  // namespace
}  // namespace quorbit::testing
