// Opening a library, the catalogue, queries, cursors and facets, on real folders and
// the real SQLite catalogue.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <set>

#include "library/folders.h"
#include "library/library.h"
#include "library/tests/fixtures.h"

namespace quorbit::library {
namespace {

namespace fs = std::filesystem;
using testing::id_for;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// A text item created at second n of 2024-05-01.
Item text_item(int n, std::string text, std::vector<std::string> tags = {}) {
  Item item = testing::sample_item();
  item.id = id_for(n);
  item.revision_id = new_id();
  item.created_at = fmt::format("2024-05-01T{:02d}:{:02d}:{:02d}.000Z", n / 3600, n / 60 % 60, n % 60);
  item.updated_at = item.created_at;
  item.title = fmt::format("Item {}", n);
  item.tags.clear();
  for (auto& t : tags) item.tags.push_back(Tag{t, TagSource::manual, item.created_at, false});
  item.payload.value = TextPayload{std::move(text)};
  return item;
}

Library open_ok(const fs::path& path) {
  auto lib = Library::open(path);
  EXPECT_TRUE(lib) << (lib ? "" : lib.error().message);
  return std::move(*lib);
}

std::vector<std::string> ids_of(const Page& page) {
  std::vector<std::string> ids;
  for (const auto& s : page.items) ids.push_back(s.id);
  return ids;
}

std::vector<std::string> search(Library& lib, std::string text) {
  Query q;
  q.text = std::move(text);
  auto page = lib.query(q);
  EXPECT_TRUE(page) << (page ? "" : page.error().message);
  return page ? ids_of(*page) : std::vector<std::string>{};
}

TEST(Open, FreshLibraryHasSchemaManifestAndNoSecondRebuild) {
  TempDir dir;
  fs::path path = dir.path() / "new/lib";
  std::string library_id;
  {
    Library lib = open_ok(path);
    library_id = lib.manifest().library_id;
    EXPECT_TRUE(valid_id(library_id));
    auto& db = lib.catalog();
    auto version = db.prepare("PRAGMA user_version");
    ASSERT_TRUE(version->step());
    EXPECT_EQ(version->column_int(0), 6);
    std::set<std::string> names;
    auto stmt =
        db.prepare("SELECT name FROM sqlite_master WHERE type IN ('table','index') AND name NOT LIKE 'sqlite_%'");
    while (*stmt->step()) names.insert(stmt->column_text(0));
    for (const char* expected :
         {"index_state", "items", "items_recent", "items_captured", "items_kind_recent", "items_title", "items_source",
          "item_tags", "tags_lookup", "item_apps", "apps_lookup", "item_sources", "sources_lookup", "folders",
          "item_folders", "folder_items", "import_added", "item_search"}) {
      EXPECT_TRUE(names.contains(expected)) << expected;
    }
    auto state = db.prepare("SELECT value FROM index_state WHERE key='summary_version'");
    ASSERT_TRUE(*state->step());
    EXPECT_EQ(state->column_text(0), "2");
    for (const char* folder : {"metadata/items", "metadata/revisions", "objects", "staging", "cache"}) {
      EXPECT_TRUE(fs::is_directory(path / folder)) << folder;
    }
  }
  auto manifest = read_versioned<Manifest>(path / "library.json");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->library_id, library_id);
  EXPECT_FALSE(read_text(path / "library.json").ends_with("\n"));
  // An intact library opens without a rebuild: a planted row survives.
  {
    Library lib = open_ok(path);
    ASSERT_TRUE(lib.catalog().exec("INSERT INTO index_state(key,value) VALUES('probe','x')"));
  }
  Library lib = open_ok(path);
  auto probe = lib.catalog().prepare("SELECT COUNT(*) FROM index_state WHERE key='probe'");
  ASSERT_TRUE(*probe->step());
  EXPECT_EQ(probe->column_int(0), 1);
  EXPECT_FALSE(fs::exists(path / ".index-dirty"));
}

TEST(Open, NewerCatalogueIsRefusedUnchanged) {
  TempDir dir;
  { Library lib = open_ok(dir.path()); }
  {
    auto db = core::sqlite::Database::open(dir.path() / "catalog.sqlite");
    ASSERT_TRUE(db->exec("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE; PRAGMA user_version=7;"));
  }
  const std::string before = read_text(dir.path() / "catalog.sqlite");
  auto r = Library::open(dir.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "This library uses unsupported format version 7; no data was changed");
  EXPECT_EQ(read_text(dir.path() / "catalog.sqlite"), before);
}

TEST(Open, SecondOpenFailsInThisProcessAndAnother) {
  TempDir dir;
  std::optional<Library> first(open_ok(dir.path()));
  auto again = Library::open(dir.path());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::already_open);
  EXPECT_EQ(again.error().message, "This library is already open in another process");

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto r = Library::open(dir.path());
    ::_exit(!r && r.error().kind == ErrorKind::already_open ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  first.reset();
  EXPECT_TRUE(Library::open(dir.path()));
}

TEST(Open, ForeignFolderIsRefusedWithoutLeavingALock) {
  TempDir dir;
  write_text(dir.path() / ".hidden", "x");
  auto r = Library::open(dir.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "The directory is not an empty library and library.json is missing; refusing to overwrite it");
  EXPECT_FALSE(fs::exists(dir.path() / ".library.lock"));

  TempDir only_lock;
  write_text(only_lock.path() / ".library.lock", "");
  EXPECT_TRUE(Library::open(only_lock.path()));

  TempDir file;
  write_text(file.path() / "plain", "x");
  EXPECT_EQ(Library::open(file.path() / "plain").error().kind, ErrorKind::io);
}

TEST(Open, SymbolicLinksAndBadManifests) {
  TempDir dir;
  { Library lib = open_ok(dir.path()); }
  fs::remove(dir.path() / ".library.lock");
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / ".library.lock");
  EXPECT_EQ(Library::open(dir.path()).error().message,
            "Symbolic links are not allowed inside the library: " + (dir.path() / ".library.lock").string());
  fs::remove(dir.path() / ".library.lock");
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / "catalog.sqlite-wal");
  EXPECT_EQ(Library::open(dir.path()).error().message,
            "Symbolic links are not allowed inside the library: " + (dir.path() / "catalog.sqlite-wal").string());
  fs::remove(dir.path() / "catalog.sqlite-wal");

  std::string manifest = read_text(dir.path() / "library.json");
  write_text(dir.path() / "library.json", R"({"format_version":2})");
  EXPECT_EQ(Library::open(dir.path()).error().kind, ErrorKind::unsupported_version);
  write_text(dir.path() / "library.json",
             R"({"format_version":1,"library_id":"0F8FAD5B-D9CB-469F-A165-70867728950E","created_at":"x"})");
  EXPECT_EQ(Library::open(dir.path()).error().message, "IDs must be canonical lowercase UUIDs");
  write_text(dir.path() / "library.json", manifest);
  EXPECT_TRUE(Library::open(dir.path()));
}

TEST(Open, SqliteVersionCheck) {
  EXPECT_EQ(check_sqlite_version(3051002, "3.51.2").error().message,
            "SQLite 3.51.2 is too old; require at least 3.51.3");
  EXPECT_TRUE(check_sqlite_version(3051003, "3.51.3"));
}

TEST(Open, DamagedCatalogueIsMovedAsideAndRebuilt) {
  TempDir dir;
  {
    Library lib = open_ok(dir.path());
    ASSERT_TRUE(lib.publish(text_item(1, "quarterly invoice")));
  }
  std::string junk(8192, '\0');
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 7919) % 251);
  fs::remove(dir.path() / "catalog.sqlite-shm");
  write_text(dir.path() / "catalog.sqlite", junk);
  write_text(dir.path() / "catalog.sqlite-wal", "wal");
  Library lib = open_ok(dir.path());
  std::vector<fs::path> quarantined;
  for (const auto& e : fs::directory_iterator(dir.path() / "staging")) quarantined.push_back(e.path());
  ASSERT_EQ(quarantined.size(), 1u);
  std::string name = quarantined[0].filename().string();
  EXPECT_TRUE(name.starts_with("corrupt-index-") && valid_id(name.substr(14))) << name;
  EXPECT_EQ(read_text(quarantined[0] / "catalog.sqlite"), junk);
  EXPECT_EQ(read_text(quarantined[0] / "catalog.sqlite-wal"), "wal");
  EXPECT_EQ(search(lib, "invoice"), std::vector<std::string>{id_for(1)});
}

TEST(Open, DirtyMarkerAndStaleStateRebuild) {
  TempDir dir;
  {
    Library lib = open_ok(dir.path());
    ASSERT_TRUE(lib.publish(text_item(1, "alpha")));
  }
  // A file written while the library was closed appears after a marked open.
  Item second = text_item(2, "beta");
  write_text(dir.path() / item_relative_path(second.id), to_pretty(second));
  write_text(dir.path() / ".index-dirty", "rebuild required\n");
  {
    Library lib = open_ok(dir.path());
    EXPECT_EQ(search(lib, "beta"), std::vector<std::string>{second.id});
    EXPECT_FALSE(fs::exists(dir.path() / ".index-dirty"));
    ASSERT_TRUE(lib.catalog().exec("UPDATE index_state SET value='02' WHERE key='summary_version'"));
  }
  Item third = text_item(3, "gamma");
  write_text(dir.path() / item_relative_path(third.id), to_pretty(third));
  Library lib = open_ok(dir.path());
  EXPECT_EQ(search(lib, "gamma"), std::vector<std::string>{third.id});
  EXPECT_TRUE(Library::mark_dirty(lib.root()));
  EXPECT_TRUE(lib.clear_dirty());
  EXPECT_TRUE(lib.clear_dirty());
}

TEST(Open, InvalidItemFileIsSkippedAndReported) {
  TempDir dir;
  {
    Library lib = open_ok(dir.path());
    ASSERT_TRUE(lib.publish(text_item(1, "keep me")));
  }
  Item bad = text_item(2, "broken");
  bad.title = std::string(600, 'x');
  write_text(dir.path() / item_relative_path(bad.id), to_pretty(bad));
  Item elsewhere = text_item(3, "misplaced");
  write_text(dir.path() / item_relative_path(id_for(4)), to_pretty(elsewhere));
  write_text(dir.path() / ".index-dirty", "rebuild required\n");
  Library lib = open_ok(dir.path());
  ASSERT_EQ(lib.invalid_items().size(), 2u);
  EXPECT_EQ(lib.invalid_items()[0].error.message, "Title, context, or tag count exceeds the library limit");
  EXPECT_EQ(lib.invalid_items()[1].error.message,
            "Item is stored at an unexpected path: " + (dir.path() / item_relative_path(id_for(4))).string());
  EXPECT_EQ(search(lib, "keep"), std::vector<std::string>{id_for(1)});
  ASSERT_TRUE(lib.publish(text_item(5, "later")));
  EXPECT_EQ(search(lib, "later"), std::vector<std::string>{id_for(5)});
}

TEST(Open, JobMarkers) {
  TempDir dir;
  Library lib = open_ok(dir.path());
  EXPECT_FALSE(lib.has_finished("text-backfill-1"));
  ASSERT_TRUE(lib.mark_finished("text-backfill-1"));
  EXPECT_TRUE(lib.has_finished("text-backfill-1"));
  ASSERT_TRUE(lib.forget_finished("text-backfill-1"));
  EXPECT_FALSE(lib.has_finished("text-backfill-1"));
  EXPECT_TRUE(lib.forget_finished("text-backfill-1"));  // already gone
  for (std::string bad : {std::string("a/b"), std::string(), std::string(65, 'a')}) {
    EXPECT_FALSE(lib.has_finished(bad));
    EXPECT_EQ(lib.mark_finished(bad).error().message, "Invalid pass name");
  }
}

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override { lib_.emplace(open_ok(dir_.path())); }
  Library& lib() { return *lib_; }
  TempDir dir_;
  std::optional<Library> lib_;
};

TEST_F(Catalogue, PagesFollowCursorsNewestFirst) {
  for (int n = 1; n <= 120; ++n) ASSERT_TRUE(lib().publish(text_item(n, fmt::format("note number {}", n))));
  Query q;
  auto page = lib().query(q);
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ(page->items.size(), 50u);
  EXPECT_EQ(page->total, 120u);
  std::vector<std::string> seen = ids_of(*page);
  std::string first_cursor = *page->next_cursor;
  while (page->next_cursor) {
    q.cursor = page->next_cursor;
    page = lib().query(q);
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_FALSE(page->total.has_value());
    for (auto& id : ids_of(*page)) seen.push_back(id);
  }
  ASSERT_EQ(seen.size(), 120u);
  for (int n = 0; n < 120; ++n) EXPECT_EQ(seen[static_cast<std::size_t>(n)], id_for(120 - n));

  Query other;
  other.text = "note";
  other.cursor = first_cursor;
  EXPECT_EQ(lib().query(other).error().message, "This cursor belongs to a different search");
  Query sized;
  sized.limit = 50;
  sized.cursor = first_cursor;
  EXPECT_TRUE(lib().query(sized));  // limit 0 and 50 are the same search
  sized.limit = 40;
  EXPECT_EQ(lib().query(sized).error().message, "This cursor belongs to a different search");
  sized.cursor = "abc";
  EXPECT_EQ(lib().query(sized).error().message, "Invalid search cursor");
}

TEST_F(Catalogue, OtherOrdersPageWithoutRepeats) {
  for (int n = 1; n <= 7; ++n) {
    Item item = text_item(n, "x");
    item.title = fmt::format("t{}", n % 3);
    item.context.sources[0].app = n % 2 ? "Beta" : "alpha";
    item.context.sources[0].bundle_id.reset();
    ASSERT_TRUE(lib().publish(item));
  }
  for (auto sort : {LibrarySort::oldest, LibrarySort::title, LibrarySort::source}) {
    Query q;
    q.sort = sort;
    q.limit = 2;
    std::vector<std::string> all;
    for (;;) {
      auto page = lib().query(q);
      ASSERT_TRUE(page) << page.error().message;
      for (auto& id : ids_of(*page)) all.push_back(id);
      if (!page->next_cursor) break;
      q.cursor = page->next_cursor;
    }
    EXPECT_EQ(all.size(), 7u);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 7u);
    if (sort == LibrarySort::oldest) {
      EXPECT_EQ(all.front(), id_for(1));
    }
    if (sort == LibrarySort::source) {
      EXPECT_EQ(all.front(), id_for(6));  // "alpha", newest first
    }
  }
}

TEST_F(Catalogue, SearchTermsAndHostileText) {
  ASSERT_TRUE(lib().publish(text_item(1, "Invoice for March, café délivré")));
  ASSERT_TRUE(lib().publish(text_item(2, "invoice for april")));
  EXPECT_EQ(search(lib(), "Invoice - March"), std::vector<std::string>{id_for(1)});
  EXPECT_EQ(search(lib(), "inv mar"), std::vector<std::string>{id_for(1)});
  EXPECT_EQ(search(lib(), "cafe DELIVRE"), std::vector<std::string>{id_for(1)});
  EXPECT_EQ(search(lib(), "#invoice — &").size(), 2u);
  EXPECT_EQ(search(lib(), " ## # ").size(), 2u);
  EXPECT_TRUE(search(lib(), R"(x"); DROP TABLE items; --)").empty());
  EXPECT_EQ(search(lib(), "april").size(), 1u);
  Query q;
  for (int n = 0; n < 33; ++n) q.text += "a ";
  EXPECT_EQ(lib().query(q).error().message, "Search supports up to 32 terms");
  q.text.resize(64);
  EXPECT_TRUE(lib().query(q));
}

TEST_F(Catalogue, FiltersAndLimits) {
  Item tagged = text_item(1, "one", {"Receipt", "receipt", "Work"});
  tagged.context.sources.insert(tagged.context.sources.begin(), Source{"Dock", std::nullopt, "", {}, {}, {}, {}});
  ASSERT_TRUE(lib().publish(tagged));
  Item color = text_item(2, "two");
  color.payload.value = ColorPayload{"#A1B2C3"};
  color.context.sources.clear();
  ASSERT_TRUE(lib().publish(color));
  Item trashed = text_item(3, "three", {"work"});
  trashed.trashed_at = "2024-05-02T00:00:00.000Z";
  ASSERT_TRUE(lib().publish(trashed));

  auto run = [&](Query q) {
    auto page = lib().query(q);
    EXPECT_TRUE(page) << (page ? "" : page.error().message);
    return page ? ids_of(*page) : std::vector<std::string>{};
  };
  Query q;
  q.tags = {"RECEIPT ", "work"};
  EXPECT_EQ(run(q), std::vector<std::string>{id_for(1)});
  q = {};
  q.app = "org.mozilla.firefox";
  EXPECT_EQ(run(q), std::vector<std::string>{id_for(1)});
  q.app = " firefox ";
  EXPECT_EQ(run(q), std::vector<std::string>{id_for(1)});
  q = {};
  q.kind = "color";
  EXPECT_EQ(run(q), std::vector<std::string>{id_for(2)});
  q.kind = "audio";
  EXPECT_EQ(lib().query(q).error().message, "Unknown library item type");
  q = {};
  q.collection = LibraryCollection::trash;
  EXPECT_EQ(run(q), std::vector<std::string>{id_for(3)});
  q = {};
  q.in_trash = true;
  q.collection = LibraryCollection::inbox;
  EXPECT_EQ(run(q).size(), 2u);
  q = {};
  q.ids = std::vector<std::string>(600, id_for(2));
  EXPECT_EQ(run(q), std::vector<std::string>{id_for(2)});
  q.ids = std::vector<std::string>{};
  auto empty = lib().query(q);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->items.empty());
  EXPECT_EQ(empty->total, 0u);
  q = {};
  q.limit = 201;
  EXPECT_EQ(lib().query(q).error().message, "Search exceeds its supported limits");
  q.limit = 200;
  EXPECT_TRUE(lib().query(q));
  q = {};
  q.folder_id = new_id();
  EXPECT_EQ(lib().query(q).error().message, "Folder was not found");
  q.folder_id = "nope";
  EXPECT_EQ(lib().query(q).error().message, "IDs must be canonical lowercase UUIDs");
  q = {};
  q.import_id = new_id();
  EXPECT_EQ(lib().query(q).error().message, "Library item was not found");

  // Summaries as stored and as returned.
  auto page = lib().query(Query{});
  ASSERT_TRUE(page);
  const ItemSummary& first = page->items[0];  // the colour, newest live item
  EXPECT_EQ(first.color, "#A1B2C3");
  std::string stored = to_compact(first);
  EXPECT_EQ(stored.find("\"width\""), std::string::npos);
  EXPECT_NE(stored.find("\"added_at\":\"" + color.created_at + "\""), std::string::npos);
  EXPECT_EQ(page->items[1].source_app, "Firefox");
  EXPECT_EQ(page->items[1].tags, (std::vector<std::string>{"Receipt", "receipt", "Work"}));

  auto facets = lib().facets(false);
  ASSERT_TRUE(facets) << facets.error().message;
  EXPECT_EQ(facets->total, 2u);
  EXPECT_EQ(facets->collections.all, 2u);
  EXPECT_EQ(facets->collections.trash, 1u);
  EXPECT_EQ(facets->collections.inbox, 2u);
  EXPECT_EQ(facets->types.text, 1u);
  EXPECT_EQ(facets->types.color, 1u);
  ASSERT_EQ(facets->tags.size(), 2u);
  EXPECT_EQ(facets->tags[0].name, "Receipt");
  ASSERT_EQ(facets->sources.size(), 1u);
  EXPECT_EQ(facets->sources[0].bundle_id, "org.mozilla.firefox");
  auto trash = lib().facets(true);
  ASSERT_TRUE(trash);
  EXPECT_EQ(trash->total, 1u);
  EXPECT_EQ(trash->tags.size(), 1u);
}

TEST(QueryRecord, Reading) {
  Query q;
  ASSERT_TRUE(core::json::read("{}", q));
  EXPECT_EQ(q, Query{});
  EXPECT_FALSE(core::json::read(R"({"limit":-1})", q));
  EXPECT_EQ(core::json::read(R"({"sort":"Newest"})", q).error().message,
            "unknown variant `Newest`, expected one of `newest`, `oldest`, `source`, `title`");
  EXPECT_EQ(core::json::read(R"({"page":1})", q).error().message,
            "unknown field `page`, expected one of `text`, `kind`, `app`, `tags`, `in_trash`, `collection`, "
            "`folder_id`, `ids`, `import_id`, `sort`, `limit`, `cursor`");
  EXPECT_FALSE(core::json::read(R"({"text":null})", q));
  ASSERT_TRUE(core::json::read(R"(["cats",null,null,[],false,{"trash":null}])", q));
  EXPECT_EQ(q.collection, LibraryCollection::trash);
  ASSERT_TRUE(core::json::read(R"({"ids":["a"],"sort":"title"})", q));
  EXPECT_EQ(q.ids, std::vector<std::string>{"a"});

  ItemSummary s;
  EXPECT_TRUE(core::json::read(
      R"({"id":"a","revision_id":"b","title":"","kind":"text","created_at":"t","tags":[],"excerpt":"","new":1})", s));
  EXPECT_EQ(core::json::read(R"({"id":"a","revision_id":"b","title":"","kind":"text","created_at":"t","tags":[]})", s)
                .error()
                .message,
            "missing field `excerpt`");
  Page page;
  EXPECT_EQ(core::json::to_compact(to_json(page)), R"({"items":[],"next_cursor":null})");
}

TEST(Projection, SummaryAndSearchText) {
  Item item = testing::sample_item();
  item.note = "   ";
  item.context.ocr_text = "recognised";
  item.payload.value = BookmarkPayload{"https://example.com/", testing::png_asset(std::string(64, 'a'), 30, 20)};
  ItemSummary s = index::summary(item);
  EXPECT_EQ(s.excerpt, "https://example.com/");
  EXPECT_EQ(s.width, 30u);
  item.note = std::string(300, 'n');
  EXPECT_EQ(index::summary(item).excerpt, std::string(240, 'n'));
  item.tags.push_back(Tag{"hidden", TagSource::manual, "t", true});
  std::string body = index::search_text(item);
  EXPECT_EQ(body.find("hidden"), std::string::npos);
  EXPECT_NE(body.find("Receipt"), std::string::npos);
  EXPECT_EQ(index::timestamp_ms(86'400'001), "1970-01-02T00:00:00.001Z");
  EXPECT_EQ(index::timestamp_ms(-1), "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace quorbit::library
