// The import registry: its file, recording in batches, retention, undo, and the
// catalogue's import times (kept in step by a difference projection).
#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "core/time/time.h"
#include "library/library.h"
#include "library/tests/fixtures.h"

namespace quorbit::library {
namespace {

using namespace std::chrono_literals;
using testing::kNow;
using testing::read_text;
using testing::TempDir;
using testing::text_item;
using testing::write_text;

std::vector<std::string> fresh_ids(std::size_t n) {
  std::vector<std::string> ids(n);
  for (auto& id : ids) id = new_id();
  return ids;
}

Query by_import(std::string id) {
  Query q;
  q.import_id = std::move(id);
  return q;
}

Query recent_items() {
  Query q;
  q.collection = LibraryCollection::recent;
  return q;
}

std::string days_ago(int days) { return core::format_rfc3339(kNow - std::chrono::hours(24 * days)); }

class Imports : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }
  void reopen() {
    lib_.reset();
    auto opened = Library::open(dir_.path(), clock_);
    ASSERT_TRUE(opened) << opened.error().message;
    lib_.emplace(std::move(*opened));
  }
  Library& lib() { return *lib_; }
  fs::path registry_path() { return dir_.path() / "metadata/imports.json"; }

  // import_added as (item id, added at) rows in id order.
  std::vector<std::pair<std::string, std::string>> projection() {
    auto stmt = lib().catalog().prepare("SELECT item_id,added_at FROM import_added ORDER BY item_id");
    std::vector<std::pair<std::string, std::string>> rows;
    while (*stmt->step()) rows.emplace_back(stmt->column_text(0), stmt->column_text(1));
    return rows;
  }
  std::optional<std::string> stored_digest() { return *index::imports_digest(lib().catalog()); }
  // The file is exactly what the JSON writer makes of its content (batches are spliced
  // into the previous text rather than written afresh).
  void expect_written_whole(std::string_view step) {
    auto registry = imports::read_registry(lib().root());
    ASSERT_TRUE(registry) << step;
    EXPECT_EQ(read_text(registry_path()), core::json::to_pretty(to_json(*registry))) << step;
  }

  Item ingest(std::string words) {
    auto item = lib().ingest_dated(text_item(std::move(words)), std::nullopt,
                                   {"2019-01-01T08:00:00.000Z", "2019-01-01T08:00:00.000Z"});
    EXPECT_TRUE(item) << item.error().message;
    return *item;
  }

  TempDir dir_;
  core::ManualClock clock_{kNow};
  std::optional<Library> lib_;
};

TEST_F(Imports, BatchesMergeIntoOneImportInTheStoredLayout) {
  const std::string id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  const std::string a = "00000000-0000-4000-8000-00000000000a", b = "00000000-0000-4000-8000-00000000000b",
                    c = "00000000-0000-4000-8000-00000000000c";
  ASSERT_TRUE(lib().record_import(id, "  Screenshots\u3000", "2024-05-01T12:00:00+02:00", {a, b, a}));
  ASSERT_TRUE(lib().record_import(id, "Other name", "2024-04-01T00:00:00Z", {b, c}));
  EXPECT_EQ(read_text(registry_path()), fmt::format(R"({{
  "format_version": 1,
  "imports": [
    {{
      "id": "{}",
      "source": "Screenshots",
      "started_at": "2024-05-01T10:00:00.000Z",
      "item_ids": [
        "{}",
        "{}",
        "{}"
      ],
      "undone_at": null
    }}
  ]
}})",
                                                    id, a, b, c));
  auto registry = imports::read_registry(lib().root());
  ASSERT_TRUE(registry);
  EXPECT_EQ(read_text(registry_path()), core::json::to_pretty(to_json(*registry)));
  EXPECT_EQ(stored_digest(), digest(read_text(registry_path())));
  EXPECT_EQ(projection().size(), 3u);
}

TEST_F(Imports, WriterMatchesTheJsonWriter) {
  ImportRegistry registry;
  EXPECT_EQ(*imports::registry_text(registry), core::json::to_pretty(to_json(registry)));
  registry.imports.push_back({new_id(), "Fotos \"alt\" \\ café \x7f", "2024-05-01T10:00:00.000Z", {}, std::nullopt});
  registry.imports.push_back({new_id(), "x\ty\u0001", "2024-05-02T10:00:00.000Z", fresh_ids(2), "2024-05-03Z"});
  EXPECT_EQ(*imports::registry_text(registry), core::json::to_pretty(to_json(registry)));
  registry.imports[0].source = "\xff";
  EXPECT_EQ(imports::registry_text(registry).error().kind, ErrorKind::json);
}

TEST_F(Imports, RefusedRecordingsWriteNothing) {
  const std::string id = new_id();
  ASSERT_TRUE(lib().record_import(id, "Folder", "2024-05-01T08:00:00Z", fresh_ids(1)));
  const std::string before = read_text(registry_path());
  const std::string ids_sentence = "IDs must be canonical lowercase UUIDs";
  struct Case {
    std::string id, source, start;
    std::vector<std::string> items;
    std::string message;
  } cases[] = {
      {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", "Folder", "2024-05-01T08:00:00Z", {}, ids_sentence},
      {id, "Folder", "2024-05-01T08:00:00Z", {new_id(), "nope"}, ids_sentence},
      {id, " \n ", "2024-05-01T08:00:00Z", {}, "An import needs a short source name"},
      {id, std::string(101, 'x'), "2024-05-01T08:00:00Z", {}, "An import needs a short source name"},
      {id, "Bad\u0085name", "2024-05-01T08:00:00Z", {}, "An import needs a short source name"},
      {id, "Folder", "2024-05-01 08:00", {}, "Invalid import time"},
  };
  for (const auto& c : cases) {
    auto r = lib().record_import(c.id, c.source, c.start, c.items);
    ASSERT_FALSE(r) << c.source;
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_TRUE(lib().record_import(id, std::string(100, 'x'), "2024-05-01T08:00:00Z", {}));
  EXPECT_EQ(read_text(registry_path()), before);
}

TEST_F(Imports, SizeLimitLeavesFileAndMemoryUnchanged) {
  const std::string big = new_id();
  std::vector<std::string> ids(kMaxImportItems);
  for (std::size_t n = 0; n < ids.size(); ++n) ids[n] = fmt::format("00000000-0000-4000-8000-{:012x}", n);
  ASSERT_TRUE(lib().record_import(big, "Huge", "2024-05-01T08:00:00Z", ids));
  const std::string before = read_text(registry_path());
  const std::string extra = new_id();
  EXPECT_EQ(lib().record_import(big, "Huge", "2024-05-01T08:00:00Z", {ids[0], extra}).error().message,
            "This import is too large to record");
  EXPECT_EQ(read_text(registry_path()), before);
  // The next change starts from the file, not from the refused batch.
  ASSERT_TRUE(lib().record_import(new_id(), "Small", "2024-05-01T09:00:00Z", fresh_ids(1)));
  EXPECT_EQ(read_text(registry_path()).find(extra), std::string::npos);
  EXPECT_EQ(projection().size(), kMaxImportItems + 1);
}

TEST_F(Imports, RetentionKeepsTwentyAndNeverTheImportBeingRecorded) {
  struct Case {
    std::string name;
    std::string start;          // of the import recorded after 25 old ones
    std::size_t expected_rank;  // its place in the kept list
  } cases[] = {
      {"recent", days_ago(1), 19},
      {"older than every kept import", days_ago(400), 0},
  };
  for (const auto& c : cases) {
    ImportRegistry old;
    for (int n = 0; n < 25; ++n) old.imports.push_back({new_id(), "Old", days_ago(100 - n), fresh_ids(1), {}});
    ASSERT_TRUE(imports::publish_registry(lib().root(), old));
    const std::string id = new_id();
    auto r = lib().record_import(id, "New", c.start, fresh_ids(2));
    ASSERT_TRUE(r) << c.name << ": " << r.error().message;
    auto registry = imports::read_registry(lib().root());
    ASSERT_EQ(registry->imports.size(), 20u) << c.name;
    EXPECT_EQ(registry->imports[c.expected_rank].id, id) << c.name;
    // Apart from it, the newest of the old imports stay.
    EXPECT_EQ(registry->imports.back().id == id ? registry->imports[18].id : registry->imports.back().id,
              old.imports.back().id)
        << c.name;
    EXPECT_EQ(lib().undone_import_items()->size(), 0u);
    EXPECT_TRUE(lib().query(by_import(id))) << c.name;
  }
  // Twenty or fewer are all kept, however old.
  ImportRegistry few;
  for (int n = 0; n < 19; ++n) few.imports.push_back({new_id(), "Old", days_ago(300), {}, {}});
  ASSERT_TRUE(imports::publish_registry(lib().root(), few));
  ASSERT_TRUE(lib().record_import(new_id(), "New", days_ago(0), {}));
  EXPECT_EQ(imports::read_registry(lib().root())->imports.size(), 20u);
}

TEST_F(Imports, ReadingRefusesDamagedRegistries) {
  const std::string id = new_id();
  auto entry = [&](std::string_view extra, std::string_view start = "2024-05-01T08:00:00.000Z") {
    return fmt::format(R"({{"id":"{}","source":"s","started_at":"{}","item_ids":[]{}}})", id, start, extra);
  };
  struct Case {
    std::string text, message;
  } cases[] = {
      {R"({"format_version":2,"imports":[]})", "This library uses unsupported format version 2; no data was changed"},
      {fmt::format(R"({{"format_version":1,"imports":[{}]}})", entry(R"(,"extra":1)")),
       "Invalid library metadata: unknown field `extra`, expected one of `id`, `source`, `started_at`, `item_ids`, "
       "`undone_at`"},
      {fmt::format(R"({{"format_version":1,"imports":[{}]}})", entry(R"(,"source":"t")")),
       "Invalid library metadata: duplicate field `source`"},
      {R"({"format_version":1,"imports":[{"id":"x","source":"s","started_at":"t","item_ids":[]}]})",
       "IDs must be canonical lowercase UUIDs"},
      {fmt::format(R"({{"format_version":1,"imports":[{}]}})", entry("", "2024-05-01 08:00")),
       "The import history has an invalid time"},
  };
  for (const auto& c : cases) {
    write_text(registry_path(), c.text);
    auto read = imports::read_registry(lib().root());
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().message, c.message);
    EXPECT_EQ(lib().record_import(new_id(), "s", "2024-05-01T08:00:00Z", {}).error().message, c.message);
    EXPECT_EQ(read_text(registry_path()), c.text);
  }
  // undone_at may be left out.
  write_text(registry_path(), fmt::format(R"({{"format_version":1,"imports":[{}]}})", entry("")));
  EXPECT_TRUE(imports::read_registry(lib().root()));
}

TEST_F(Imports, WithoutRegistry) {
  EXPECT_FALSE(*lib().last_import());
  EXPECT_TRUE(lib().undone_import_items()->empty());
  EXPECT_EQ(lib().query(by_import(new_id())).error().message, "Library item was not found");
  ASSERT_TRUE(lib().catalog().exec("INSERT INTO import_added VALUES('x','2024-05-01T08:00:00.000Z')"));
  ASSERT_TRUE(lib().sync_imports(true));
  EXPECT_TRUE(projection().empty());
  EXPECT_EQ(stored_digest(), "");
  // Unforced with an equal fingerprint: nothing is done.
  ASSERT_TRUE(lib().catalog().exec("INSERT INTO import_added VALUES('x','2024-05-01T08:00:00.000Z')"));
  ASSERT_TRUE(lib().sync_imports(false));
  EXPECT_EQ(projection().size(), 1u);
}

TEST_F(Imports, ImportedItemsCountFromTheirImportTime) {
  Item old = ingest("from years ago");
  Item other = ingest("not imported");
  Item newer = ingest("imported earlier");
  ASSERT_TRUE(lib().record_import(new_id(), "Archive", days_ago(3), {newer.id}));
  const std::string id = new_id();
  ASSERT_TRUE(lib().record_import(id, "Archive", days_ago(1), {old.id}));

  auto recent = lib().query(recent_items());
  ASSERT_TRUE(recent) << recent.error().message;
  ASSERT_EQ(recent->items.size(), 2u);
  EXPECT_EQ(recent->items[0].id, old.id);
  EXPECT_EQ(recent->items[0].added_at, days_ago(1));
  EXPECT_EQ(recent->items[1].id, newer.id);
  auto imported = lib().query(by_import(id));
  ASSERT_TRUE(imported);
  ASSERT_EQ(imported->items.size(), 1u);
  EXPECT_EQ(imported->items[0].id, old.id);
  auto all = lib().query(Query{});
  auto other_row = std::find_if(all->items.begin(), all->items.end(), [&](auto& s) { return s.id == other.id; });
  EXPECT_EQ(other_row->added_at, other.created_at);
  EXPECT_EQ(lib().facets(false)->collections.recent, 2u);

  // Eight days later the import is no longer recent.
  clock_.advance(24h * 8);
  EXPECT_EQ(lib().query(recent_items())->items.size(), 0u);
}

TEST_F(Imports, DifferenceProjectionEqualsAFullOne) {
  // Imports recorded out of start order, ids shared between imports, an id listed by a
  // later import before an earlier one records it, and retention dropping imports.
  auto shared = fresh_ids(3);
  const std::string first = new_id(), second = new_id(), third = new_id();
  auto check = [&](std::string_view step) {
    auto incremental = projection();
    ASSERT_TRUE(lib().sync_imports(true));
    EXPECT_EQ(incremental, projection()) << step;
    EXPECT_EQ(stored_digest(), digest(read_text(registry_path()))) << step;
    expect_written_whole(step);
  };
  ASSERT_TRUE(lib().record_import(second, "B", days_ago(2), {shared[0], shared[1]}));
  check("second");
  ASSERT_TRUE(lib().record_import(first, "A", days_ago(5), {shared[1], shared[2]}));
  check("earlier import listing a later one's id");
  ASSERT_TRUE(lib().record_import(third, "C", days_ago(1), {shared[2]}));
  check("later import taking an id");
  ASSERT_TRUE(lib().record_import(first, "A", days_ago(5), {shared[0], new_id()}));
  check("earlier import adding an id a later one holds");
  for (int n = 0; n < 22; ++n) ASSERT_TRUE(lib().record_import(new_id(), "Old", days_ago(60 + n), {shared[n % 3]}));
  check("retention");
  ASSERT_TRUE(lib().record_import(third, "C", days_ago(1), {shared[1], new_id()}));
  check("batch of the newest import");
  ASSERT_TRUE(lib().undo_import(second));
  check("undo");
  ASSERT_TRUE(lib().record_import(third, "C", days_ago(1), fresh_ids(2)));
  check("batch after undo");
}

TEST_F(Imports, FileChangedBehindTheLibraryIsReadAfresh) {
  const std::string id = new_id();
  ASSERT_TRUE(lib().record_import(id, "Folder", days_ago(1), fresh_ids(2)));
  // Edited while open: the next change starts from the edited file.
  ImportRegistry edited = *imports::read_registry(lib().root());
  edited.imports[0].item_ids.pop_back();
  edited.imports[0].source = "Edited";
  ASSERT_TRUE(imports::publish_registry(lib().root(), edited));
  ASSERT_TRUE(lib().record_import(id, "Folder", days_ago(1), fresh_ids(1)));
  expect_written_whole("after an edit");
  ASSERT_TRUE(lib().record_import(id, "Folder", days_ago(1), {}));
  auto registry = imports::read_registry(lib().root());
  EXPECT_EQ(registry->imports[0].source, "Edited");
  EXPECT_EQ(registry->imports[0].item_ids.size(), 2u);
  EXPECT_EQ(projection().size(), 2u);

  // Edited while closed: opening re-projects because the fingerprints differ.
  lib_.reset();
  edited.imports[0].item_ids = fresh_ids(4);
  ASSERT_TRUE(imports::publish_registry(dir_.path(), edited));
  reopen();
  EXPECT_EQ(projection().size(), 4u);
  EXPECT_EQ(stored_digest(), digest(read_text(registry_path())));
  // A rebuild keeps the import times.
  ASSERT_TRUE(lib().rebuild());
  EXPECT_EQ(projection().size(), 4u);
}

TEST_F(Imports, LastImportAndUndo) {
  Item a = ingest("a"), b = ingest("b"), c = ingest("c"), d = ingest("d");
  const std::string older = new_id(), newer = new_id(), empty = new_id();
  ASSERT_TRUE(lib().record_import(older, "Older", days_ago(3), {a.id, b.id}));
  ASSERT_TRUE(lib().record_import(newer, "Newer", days_ago(2), {c.id}));
  ASSERT_TRUE(lib().record_import(empty, "Gone", days_ago(1), {new_id()}));
  // The newest lists no item the catalogue holds, so the one before it is offered.
  EXPECT_EQ(*lib().last_import(), (ImportRecord{newer, "Newer", days_ago(2), 1}));
  auto c_now = lib().get(c.id);
  ASSERT_TRUE(lib().set_trashed(c.id, c_now->revision_id, true));
  EXPECT_EQ(*lib().last_import(), (ImportRecord{older, "Older", days_ago(3), 2}));

  auto moved = lib().undo_import(older);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(*moved, 2u);
  EXPECT_TRUE(lib().get(a.id)->trashed_at.has_value());
  EXPECT_TRUE(lib().get(b.id)->trashed_at.has_value());
  // An undone import is never offered, even with live items again.
  auto a_now = lib().get(a.id);
  ASSERT_TRUE(lib().set_trashed(a.id, a_now->revision_id, false));
  EXPECT_FALSE(*lib().last_import());
  EXPECT_EQ(*lib().undone_import_items(), (std::set<std::string>{a.id, b.id}));

  // Undoing again moves what is live and stamps a new time.
  clock_.advance(1h);
  EXPECT_EQ(*lib().undo_import(older), 1u);
  EXPECT_EQ(imports::read_registry(lib().root())->imports[0].undone_at, now(clock_));
  EXPECT_EQ(*lib().undo_import(newer), 0u);
  EXPECT_TRUE(imports::read_registry(lib().root())->imports[1].undone_at);
  EXPECT_EQ(lib().undo_import(new_id()).error().message, "Library item was not found");
  EXPECT_EQ(lib().undo_import("nope").error().message, "IDs must be canonical lowercase UUIDs");

  // A later import that lists an undone item takes it back; listed the other way round
  // the undone import wins.
  ASSERT_TRUE(lib().record_import(new_id(), "Again", days_ago(0), {a.id, d.id}));
  ASSERT_TRUE(lib().record_import(new_id(), "Before", days_ago(4), {b.id, c.id}));
  EXPECT_EQ(*lib().undone_import_items(), (std::set<std::string>{b.id, c.id}));
}

}  // namespace
}  // namespace quorbit::library
