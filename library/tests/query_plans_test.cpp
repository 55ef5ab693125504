// Queries and facets give exactly what the plain catalogue statements give: the same
// items in the same order, the same totals and the same sidebar counts, whichever way a
// search is taken (few or many full-text matches, walking an order's index or starting
// from a filter's items, counting through the trash), and the counts kept as items,
// tags, sources and folder memberships change stay those the rows give.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "library/catalog.h"
#include "library/folders.h"
#include "library/library.h"
#include "library/tests/fixtures.h"

namespace quorbit::library {
namespace {

namespace sql = core::sqlite;
using testing::id_for;
using testing::kNow;
using testing::TempDir;

constexpr int kItems = 1400;  // enough for more than a thousand matches of one word

Item item_for(int n) {
  Item item = testing::sample_item();
  item.id = id_for(n);
  item.revision_id = new_id();
  // Ten minutes apart, newest first: about the first thousand are from the last 7 days.
  item.created_at = core::format_rfc3339(kNow - std::chrono::minutes(10 * n) + std::chrono::milliseconds(n % 3));
  item.updated_at = item.created_at;
  item.context.captured_at = item.created_at;
  item.title = fmt::format("Item {}", n % 97);
  std::string text = fmt::format("w{} rare{}", n % 50, n);
  if (n % 11 != 0) text += " common";
  if (n % 5 == 0) text += " Café délivré";
  if (n % 13 == 0) text += " e-mail";
  if (n % 17 == 0) text += " Invoice for March";
  if (n % 19 == 0) text += n % 38 ? " привет" : " приветствие";
  item.tags.clear();
  if (n % 3 == 0) item.tags.push_back(Tag{fmt::format("T{}", n % 4), TagSource::manual, item.created_at, false});
  if (n % 7 == 0) item.tags.push_back(Tag{"Work", TagSource::manual, item.created_at, false});
  if (n % 9 == 0) {
    item.context.sources.clear();
  } else {
    item.context.sources[0].app = fmt::format("App{}", n % 5);
    item.context.sources[0].bundle_id =
        n % 2 ? std::optional<std::string>(fmt::format("org.app{}", n % 5)) : std::nullopt;
  }
  if (n % 10 == 0) {
    item.payload.value = ColorPayload{"#A1B2C3"};
    item.context.ocr_text = text;
  } else {
    item.payload.value = TextPayload{text};
  }
  if (n % 8 == 0) item.trashed_at = item.created_at;
  return item;
}

// The search as the plain statement runs it: every condition as written for the
// catalogue, the full-text match joined item by item, no limit.
struct Expected {
  std::vector<std::string> ids;
  std::uint64_t total = 0;
};

Expected plain_search(sql::Database& db, const Query& q, const std::string& match, std::int64_t trash,
                      std::int64_t recent_ms) {
  std::string where = " WHERE i.in_trash=?";
  std::vector<std::string> texts;
  if (q.folder_id) {
    where += " AND EXISTS(SELECT 1 FROM item_folders f WHERE f.item_id=i.id AND f.folder_id=?)";
    texts.push_back(*q.folder_id);
  }
  if (q.collection == LibraryCollection::inbox) {
    where += " AND NOT EXISTS(SELECT 1 FROM item_folders f WHERE f.item_id=i.id)";
  }
  const bool recent = q.collection == LibraryCollection::recent;
  if (recent) {
    where += " AND COALESCE(ia.added_at,i.created_at)>=?";
    texts.push_back(index::timestamp_ms(recent_ms));
  }
  if (q.kind) {
    where += " AND i.kind=?";
    texts.push_back(*q.kind);
  }
  if (q.app) {
    where += " AND EXISTS(SELECT 1 FROM item_apps a WHERE a.item_id=i.id AND a.app=?)";
    texts.push_back(*q.app);
  }
  for (const auto& tag : q.tags) {
    where += " AND EXISTS(SELECT 1 FROM item_tags t WHERE t.item_id=i.id AND t.tag=?)";
    texts.push_back(tag);
  }
  if (!match.empty()) {
    where += " AND i.rowid IN (SELECT rowid FROM item_search WHERE item_search MATCH ?)";
    texts.push_back(match);
  }
  std::string order = " ORDER BY i.created_at DESC,i.id DESC";
  if (recent) {
    order = " ORDER BY COALESCE(ia.added_at,i.created_at) DESC,i.id DESC";
  } else if (q.sort == LibrarySort::oldest) {
    order = " ORDER BY i.created_at ASC,i.id ASC";
  } else if (q.sort == LibrarySort::source) {
    order = " ORDER BY i.source_key ASC,i.created_at DESC,i.id ASC";
  } else if (q.sort == LibrarySort::title) {
    order = " ORDER BY i.title_key ASC,i.id ASC";
  }
  auto run = [&](const std::string& text, auto&& each) {
    auto stmt = db.prepare(text);
    EXPECT_TRUE(stmt) << (stmt ? "" : stmt.error().message);
    if (!stmt) return;
    stmt->bind(1, trash);
    for (std::size_t n = 0; n < texts.size(); ++n) stmt->bind(static_cast<int>(n) + 2, texts[n]);
    while (*stmt->step()) each(*stmt);
  };
  Expected out;
  const std::string from = " FROM items i LEFT JOIN import_added ia ON ia.item_id=i.id";
  run("SELECT i.id" + from + where + order, [&](sql::Statement& s) { out.ids.push_back(s.column_text(0)); });
  run("SELECT COUNT(*)" + from + where,
      [&](sql::Statement& s) { out.total = static_cast<std::uint64_t>(s.column_int(0)); });
  return out;
}

// Every page of the search (or the first few), following the cursors.
Expected paged_search(Library& lib, Query q, int pages = -1) {
  Expected out;
  for (int page_number = 0; page_number != pages; ++page_number) {
    auto page = lib.query(q);
    EXPECT_TRUE(page) << (page ? "" : page.error().message);
    if (!page) break;
    if (page_number == 0) out.total = page->total.value_or(~0ull);
    EXPECT_EQ(page->total.has_value(), page_number == 0);
    for (const auto& s : page->items) out.ids.push_back(s.id);
    if (!page->next_cursor) break;
    q.cursor = page->next_cursor;
  }
  return out;
}

class QueryPlans : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Library::open(dir_.path(), clock_);
    ASSERT_TRUE(opened) << opened.error().message;
    lib_.emplace(std::move(*opened));
    auto& db = lib_->catalog();
    FolderRegistry registry;
    for (int f = 0; f < 3; ++f) registry.folders.push_back({new_id(), fmt::format("Folder {}", f), std::nullopt});
    folder_ = registry.folders[1].id;
    ASSERT_TRUE(db.exec("BEGIN"));
    std::vector<std::pair<std::string, std::string>> imported;
    for (int n = 1; n <= kItems; ++n) {
      auto r = index::upsert(db, item_for(n));
      ASSERT_TRUE(r) << r.error().message;
      if (n % 4 != 0) registry.memberships[id_for(n)] = registry.folders[static_cast<std::size_t>(n % 4 - 1)].id;
      // Imported items: added a day ago (recent, whatever their age) or a month ago.
      if (n % 12 == 0) {
        imported.emplace_back(id_for(n), core::format_rfc3339(kNow - std::chrono::hours(n % 24 == 0 ? 24 : 720)));
      }
    }
    ASSERT_TRUE(folders::project(db, registry));
    ASSERT_TRUE(db.exec("COMMIT"));
    ASSERT_TRUE(index::project_imports(db, imported, "digest"));
  }

  // Compares every search of the table (or only those of the texts named) with the plain
  // statements, every page of each or its first `pages`.
  void expect_same_results(const std::vector<std::string>& only = {}, int pages = -1) {
    struct Text {
      std::string text;
      std::string match;  // the full-text expression the plain statement uses
    };
    const std::vector<Text> texts = {
        {"", ""},
        {"common", R"("common"*)"},  // more than a thousand matches
        {"c", R"("c"*)"},
        {"co", R"("co"*)"},
        {"comm", R"("comm"*)"},
        {"cafe", R"("cafe"*)"},  // a few hundred matches
        {"DÉLIVRÉ", R"("DÉLIVRÉ"*)"},
        {"e-mail", R"("e-mail"*)"},  // a phrase of two tokens
        {"Invoice - March", R"("Invoice"* AND "March"*)"},
        {"#common w1", R"("common"* AND "w1"*)"},
        {"rare77", R"("rare77"*)"},      // rare77 and rare770…rare779
        {"rare1399", R"("rare1399"*)"},  // no longer word begins with it
        {"w4", R"("w4"*)"},              // a prefix the prefix index holds
        {"mail", R"("mail"*)"},
        {"délivr", R"("délivr"*)"},  // only a longer word begins with it
        {"привет", R"("привет"*)"},  // a word and a longer one, not Latin
        {"Приветствие", R"("Приветствие"*)"},
        {"zzz", R"("zzz"*)"},
    };
    std::vector<Query> filters(15);
    filters[1].in_trash = true;
    filters[2].tags = {"t1"};
    filters[3].app = "app2";
    filters[4].folder_id = folder_;
    filters[5].kind = "color";
    filters[6].collection = LibraryCollection::inbox;
    filters[7].collection = LibraryCollection::recent;
    filters[8].sort = LibrarySort::title;
    filters[9].sort = LibrarySort::source;
    filters[10].sort = LibrarySort::oldest;
    filters[11].tags = {"work"};
    filters[11].app = "org.app3";
    filters[12].collection = LibraryCollection::trash;
    filters[12].kind = "text";
    filters[13].kind = "text";  // most items: counted through the other types
    filters[14].collection = LibraryCollection::inbox;
    filters[14].kind = "text";
    const std::int64_t recent_ms = index::recent_since(clock_);
    for (const auto& text : texts) {
      if (!only.empty() && std::ranges::find(only, text.text) == only.end()) continue;
      for (std::size_t f = 0; f < filters.size(); ++f) {
        Query q = filters[f];
        q.text = text.text;
        q.limit = 200;
        std::int64_t trash = q.collection ? (*q.collection == LibraryCollection::trash ? 1 : 0) : (q.in_trash ? 1 : 0);
        Expected want = plain_search(lib_->catalog(), q, text.match, trash, recent_ms);
        if (pages > 0) want.ids.resize(std::min<std::size_t>(want.ids.size(), std::size_t(pages) * 200));
        Expected got = paged_search(*lib_, q, pages);
        EXPECT_EQ(got.total, want.total) << "text '" << text.text << "', filter " << f;
        EXPECT_EQ(got.ids, want.ids) << "text '" << text.text << "', filter " << f;
      }
    }
    expect_same_facets(false);
    expect_same_facets(true);
  }

  void expect_same_facets(bool trash) {
    auto& db = lib_->catalog();
    auto got = lib_->facets(trash);
    ASSERT_TRUE(got) << got.error().message;
    auto scalar = [&](std::string_view text, std::optional<std::string> param = std::nullopt) {
      auto stmt = db.prepare(text);
      EXPECT_TRUE(stmt);
      if (param) stmt->bind(1, *param);
      EXPECT_TRUE(*stmt->step());
      return static_cast<std::uint64_t>(stmt->column_int(0));
    };
    EXPECT_EQ(got->collections.all, scalar("SELECT COUNT(*) FROM items WHERE in_trash=0"));
    EXPECT_EQ(got->collections.trash, scalar("SELECT COUNT(*) FROM items WHERE in_trash=1"));
    EXPECT_EQ(got->collections.inbox,
              scalar("SELECT COUNT(*) FROM items i WHERE i.in_trash=0 AND NOT EXISTS(SELECT 1 FROM item_folders f "
                     "WHERE f.item_id=i.id)"));
    EXPECT_EQ(got->collections.recent,
              scalar("SELECT COUNT(*) FROM items i LEFT JOIN import_added ia ON ia.item_id=i.id WHERE i.in_trash=0 "
                     "AND COALESCE(ia.added_at,i.created_at)>=?",
                     index::timestamp_ms(index::recent_since(clock_))));
    const std::string flag = trash ? "1" : "0";
    std::vector<std::string> want_sources;
    auto sources = db.prepare(
        "SELECT MIN(s.name),MIN(s.bundle_id),COUNT(*) FROM item_sources s JOIN items i ON i.id=s.item_id WHERE "
        "i.in_trash=" +
        flag + " GROUP BY s.source_key ORDER BY COUNT(*) DESC,MIN(s.name) COLLATE NOCASE,s.source_key");
    while (*sources->step()) {
      want_sources.push_back(fmt::format("{}|{}|{}", sources->column_text(0),
                                         sources->column_optional_text(1).value_or("-"), sources->column_int(2)));
    }
    std::vector<std::string> got_sources;
    for (const auto& s : got->sources)
      got_sources.push_back(fmt::format("{}|{}|{}", s.name, s.bundle_id.value_or("-"), s.count));
    EXPECT_EQ(got_sources, want_sources);
    std::vector<std::string> want_tags;
    auto tags = db.prepare(
        "SELECT MIN(t.name),COUNT(*) FROM item_tags t JOIN items i ON i.id=t.item_id WHERE i.in_trash=" + flag +
        " GROUP BY t.tag ORDER BY COUNT(*) DESC,t.tag");
    while (*tags->step()) want_tags.push_back(fmt::format("{}|{}", tags->column_text(0), tags->column_int(1)));
    std::vector<std::string> got_tags;
    for (const auto& t : got->tags) got_tags.push_back(fmt::format("{}|{}", t.name, t.count));
    EXPECT_EQ(got_tags, want_tags);
    EXPECT_EQ(got->total, scalar("SELECT COUNT(*) FROM items WHERE in_trash=" + flag));
    EXPECT_EQ(got->types.text, scalar("SELECT COUNT(*) FROM items WHERE kind='text' AND in_trash=" + flag));
    EXPECT_EQ(got->types.color, scalar("SELECT COUNT(*) FROM items WHERE kind='color' AND in_trash=" + flag));
    // The live items of each folder, as the folder list shows them.
    auto listed = lib_->folders();
    ASSERT_TRUE(listed) << listed.error().message;
    for (const auto& folder : *listed) {
      EXPECT_EQ(folder.count, scalar("SELECT COUNT(*) FROM item_folders f JOIN items i ON i.id=f.item_id WHERE "
                                     "i.in_trash=0 AND f.folder_id=?",
                                     folder.id))
          << folder.name;
    }
  }

  // A common word alone, taken a page of one at a time: counted from the index's terms
  // and paged by walking each order's index, its first pages are what the plain
  // statements give.
  void expect_same_pages_of_a_common_word() {
    for (const char* text : {"common", "#COMMON"}) {
      for (auto sort : {LibrarySort::newest, LibrarySort::oldest, LibrarySort::title, LibrarySort::source}) {
        Query q;
        q.text = text;
        q.sort = sort;
        q.limit = 1;
        Expected want = plain_search(lib_->catalog(), q, R"("common"*)", 0, 0);
        Expected got = paged_search(*lib_, q, 30);
        EXPECT_EQ(got.total, want.total) << text << ", sort " << static_cast<int>(sort);
        want.ids.resize(std::min<std::size_t>(want.ids.size(), 30));
        EXPECT_EQ(got.ids, want.ids) << text << ", sort " << static_cast<int>(sort);
      }
    }
  }

  TempDir dir_;
  core::ManualClock clock_{kNow};
  std::optional<Library> lib_;
  std::string folder_;
};

TEST_F(QueryPlans, SameResultsAsThePlainStatements) {
  ASSERT_FALSE(HasFailure());
  expect_same_results();
}

TEST_F(QueryPlans, StayTheSameAfterItemsChangeOrLeave) {
  auto& db = lib_->catalog();
  ASSERT_TRUE(db.exec("BEGIN"));
  for (int n = 1; n <= kItems; n += 3) {
    Item item = item_for(n);
    // Trashed items come back, live ones go to the trash, texts change.
    item.trashed_at = n % 8 == 0 ? std::nullopt : std::optional<std::string>(item.created_at);
    if (auto* text = std::get_if<TextPayload>(&item.payload.value)) text->text = fmt::format("changed w{}", n % 50);
    ASSERT_TRUE(index::upsert(db, item));
  }
  // Items move between folders, leave them and join them; one folder goes.
  FolderRegistry registry;
  for (int f = 0; f < 3; ++f) registry.folders.push_back({f == 1 ? folder_ : new_id(), fmt::format("F{}", f), {}});
  for (int n = 1; n <= kItems; n += 2) registry.memberships[id_for(n)] = registry.folders[std::size_t(n % 3)].id;
  ASSERT_TRUE(folders::project(db, registry));
  ASSERT_TRUE(db.exec("COMMIT"));
  // Item rows deleted by hand take their full-text, tag, source and folder rows along.
  auto gone = db.prepare("DELETE FROM items WHERE id=?1 OR id=?2");
  gone->bind(1, id_for(2)).bind(2, id_for(3));
  ASSERT_TRUE(gone->run());
  auto rows = db.prepare("SELECT COUNT(*) FROM item_search WHERE rowid NOT IN (SELECT rowid FROM items)");
  ASSERT_TRUE(*rows->step());
  EXPECT_EQ(rows->column_int(0), 0);
  expect_same_results();
  expect_same_pages_of_a_common_word();
}

TEST_F(QueryPlans, TheTrashedItemsTextIsIndexedOnItsOwnInAnEarlierCatalogueToo) {
  expect_same_pages_of_a_common_word();
  // A catalogue written before the trashed items' text was indexed on its own gets that
  // index when it is opened.
  auto& db = lib_->catalog();
  ASSERT_TRUE(
      db.exec("DROP TABLE item_search_trash; DROP TRIGGER items_search_cleanup; CREATE TRIGGER "
              "items_search_cleanup AFTER DELETE ON items BEGIN DELETE FROM item_search WHERE rowid=old.rowid; END;"));
  ASSERT_TRUE(index::initialize(db));
  auto copied = db.prepare("SELECT COUNT(*) FROM item_search_trash");
  ASSERT_TRUE(*copied->step());
  EXPECT_EQ(copied->column_int(0), kItems / 8);
  copied = sql::Statement();
  expect_same_pages_of_a_common_word();
  // Items leaving the catalogue take their trashed text along.
  ASSERT_TRUE(db.exec("DELETE FROM items WHERE in_trash=1 AND rowid%2=0"));
  auto left = db.prepare("SELECT COUNT(*) FROM item_search_trash WHERE rowid NOT IN (SELECT rowid FROM items)");
  ASSERT_TRUE(*left->step());
  EXPECT_EQ(left->column_int(0), 0);
  left = sql::Statement();
  expect_same_pages_of_a_common_word();
}

TEST_F(QueryPlans, FolderMembershipsLearnTheirItemsTimeWhoeverWritesThem) {
  auto& db = lib_->catalog();
  // The same version written before folder memberships carried their item's time.
  for (const char* drop : {"DROP TRIGGER folders_created_at", "DROP TRIGGER items_folders_created_at",
                           "DROP INDEX folder_order", "ALTER TABLE item_folders DROP COLUMN created_at"}) {
    ASSERT_TRUE(db.exec(drop)) << drop;
  }
  ASSERT_TRUE(index::initialize(db));
  // Memberships written as a build that does not know the time writes them, and an item
  // of the folder whose time changes.
  auto older = db.prepare(
      "INSERT INTO item_folders(item_id,folder_id,item_rowid) SELECT id,?1,rowid FROM items WHERE id NOT IN "
      "(SELECT item_id FROM item_folders) ORDER BY rowid LIMIT 40");
  older->bind(1, folder_);
  ASSERT_TRUE(older->run());
  older = sql::Statement();
  Item moved = item_for(2);
  moved.created_at = core::format_rfc3339(kNow + std::chrono::minutes(1));
  ASSERT_TRUE(index::upsert(db, moved));
  auto missing = db.prepare(
      "SELECT COUNT(*) FROM item_folders f JOIN items i ON i.id=f.item_id WHERE f.created_at IS NOT i.created_at");
  ASSERT_TRUE(*missing->step());
  EXPECT_EQ(missing->column_int(0), 0);
  missing = sql::Statement();
  expect_same_results();
}

// A word or a prefix that many items hold is kept with its items once searched; the
// items' writes keep it current, and any other write drops it. Searches give the plain
// statements' answers all along.
class KeptWords : public QueryPlans {
 protected:
  static constexpr int kMore = 5000;  // "common" in more than 4,096 items, before and after changes

  void SetUp() override {
    QueryPlans::SetUp();
    auto& db = lib_->catalog();
    ASSERT_TRUE(db.exec("BEGIN"));
    for (int n = kItems + 1; n <= kMore; ++n) ASSERT_TRUE(index::upsert(db, item_for(n)));
    ASSERT_TRUE(db.exec("COMMIT"));
  }

  std::int64_t scalar(std::string_view text) {
    auto stmt = lib_->catalog().prepare(text);
    EXPECT_TRUE(stmt && *stmt->step());
    return stmt->column_int(0);
  }
  // The word and the prefix searched ("comm" is searched as a prefix: "common" begins with it).
  std::int64_t kept() { return scalar("SELECT COUNT(*) FROM search_terms WHERE term IN ('common','comm*')"); }
};

TEST_F(KeptWords, AreKeptCurrentByTheItemsWritesAndDroppedByAnyOtherWrite) {
  expect_same_results({"common", "comm"}, 2);
  ASSERT_EQ(kept(), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM search_terms WHERE term='type text'"), 1);
  // Texts change, items come and go to the trash, a new item holds the word.
  auto& db = lib_->catalog();
  ASSERT_TRUE(db.exec("BEGIN"));
  for (int n = 1; n <= kMore; n += 7) {
    Item item = item_for(n);
    item.trashed_at = n % 8 == 0 ? std::nullopt : std::optional<std::string>(item.created_at);
    if (auto* text = std::get_if<TextPayload>(&item.payload.value))
      text->text = n % 2 ? fmt::format("changed w{}", n % 50) : fmt::format("common again w{}", n % 50);
    if (n % 10 == 0) item.context.ocr_text = "not the word";
    if (n % 5 == 1) item.payload.value = ColorPayload{"#000000"};  // a note becomes a colour
    ASSERT_TRUE(index::upsert(db, item));
  }
  ASSERT_TRUE(index::upsert(db, item_for(kMore + 1)));
  ASSERT_TRUE(db.exec("COMMIT"));
  EXPECT_EQ(kept(), 2);
  expect_same_results({"common", "comm"}, 2);
  expect_same_pages_of_a_common_word();
  // An item written without keeping the words (as a build that does not know them writes
  // it), then an item deleted by hand: the words go, and are read again.
  for (const char* write :
       {"UPDATE items SET revision_id='elsewhere' WHERE rowid=5; UPDATE item_search SET body='other' WHERE rowid=5",
        "DELETE FROM items WHERE rowid=9"}) {
    ASSERT_TRUE(db.exec(write));
    EXPECT_EQ(kept(), 0) << write;
    expect_same_results({"common", "comm"}, 2);
    EXPECT_EQ(kept(), 2) << write;
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM search_term_rows WHERE term NOT IN (SELECT term FROM search_terms)"), 0);
}

TEST_F(KeptWords, CommonWordsAndBeginningsAreKeptBeforeTheirFirstSearch) {
  // Never looked for in this catalogue: due now. "comm" begins with more than three
  // characters and is no word of the index: it is kept once searched, not before.
  ASSERT_TRUE(index::keep_common_words(lib_->catalog()));
  EXPECT_EQ(kept(), 1);
  for (const char* key : {"common", "c*", "co*", "com*", "w*", "rar*"})
    EXPECT_EQ(scalar(fmt::format("SELECT COUNT(*) FROM search_terms WHERE term='{}'", key)), 1) << key;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM search_terms WHERE term GLOB 'rare[0-9]*' OR term GLOB 'w[0-9]*'"), 0);
  EXPECT_EQ(scalar("SELECT items FROM search_term_scan"), kMore);
  ASSERT_TRUE(
      lib_->catalog().exec("DELETE FROM search_term_rows WHERE term='c*'; DELETE FROM search_terms WHERE "
                           "term='c*'"));
  ASSERT_TRUE(index::keep_common_words(lib_->catalog()));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM search_terms WHERE term='c*'"), 0);
  // Nor again before the library grows by an eighth; a rebuild looks again whatever the
  // growth.
  ASSERT_TRUE(index::keep_common_words(lib_->catalog(), true));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM search_terms WHERE term='c*'"), 1);
  // The kept rows give the plain statements' answers, alone and with other words, also
  // after the items' texts and types change.
  expect_same_results({"common", "c", "co", "comm", "#common w1", "Invoice - March", "e-mail"}, 2);
  auto& db = lib_->catalog();
  ASSERT_TRUE(db.exec("BEGIN"));
  for (int n = 3; n <= kMore; n += 5) {
    Item item = item_for(n);
    if (auto* text = std::get_if<TextPayload>(&item.payload.value))
      text->text = n % 2 ? fmt::format("changed w{}", n % 50) : fmt::format("cold again w{}", n % 50);
    if (n % 4 == 1) item.payload.value = ColorPayload{"#000000"};
    ASSERT_TRUE(index::upsert(db, item));
  }
  ASSERT_TRUE(db.exec("COMMIT"));
  expect_same_results({"common", "c", "co", "w1"}, 2);
}

TEST_F(KeptWords, ALookTakenInStepsBetweenWritesKeepsTheSameWordsCurrent) {
  // The library has never looked in this catalogue: a look is due, and it is taken in
  // steps (the terms listed a page at a time), with items rewritten between the steps.
  ASSERT_TRUE(lib_->common_words_due());
  auto& db = lib_->catalog();
  int steps = 0;
  for (int n = 2; !lib_->keep_common_words_step(); n += 3) {
    ++steps;
    ASSERT_TRUE(db.exec("BEGIN"));
    for (int k = n; k <= kMore; k += 97) {
      Item item = item_for(k);
      if (auto* text = std::get_if<TextPayload>(&item.payload.value))
        text->text = k % 2 ? fmt::format("cold w{}", k % 50) : fmt::format("common again w{}", k % 50);
      ASSERT_TRUE(index::upsert(db, item));
    }
    ASSERT_TRUE(db.exec("COMMIT"));
  }
  EXPECT_GE(steps, 3);
  EXPECT_FALSE(lib_->common_words_due());
  for (const char* key : {"common", "c*", "co*", "com*", "w*", "rar*"})
    EXPECT_EQ(scalar(fmt::format("SELECT COUNT(*) FROM search_terms WHERE term='{}'", key)), 1) << key;
  EXPECT_EQ(scalar("SELECT items FROM search_term_scan"), kMore);
  expect_same_results({"common", "c", "co", "w1", "rare"}, 2);
  // Inside a transaction of the caller's no look starts, even a forced one.
  ASSERT_TRUE(db.exec("BEGIN"));
  auto look = index::CommonWords::start(db, true);
  ASSERT_TRUE(look);
  EXPECT_FALSE(*look);
  ASSERT_TRUE(db.exec("COMMIT"));
}

TEST_F(QueryPlans, CountsOfAnEarlierCatalogueStartFromItsRows) {
  auto& db = lib_->catalog();
  // A catalogue of the same version written before the counts were kept: no count
  // tables and no triggers.
  std::vector<std::string> drops;
  auto kept = db.prepare(
      "SELECT type,name FROM sqlite_master WHERE (type='table' AND name LIKE '%counts') OR (type='trigger' AND name "
      "LIKE '%count%') OR (type='trigger' AND name LIKE 'items_facets%')");
  while (*kept->step()) drops.push_back(fmt::format("DROP {} {};", kept->column_text(0), kept->column_text(1)));
  kept = sql::Statement();
  ASSERT_GE(drops.size(), 5u);
  for (const auto& drop : drops) ASSERT_TRUE(db.exec(drop)) << drop;
  ASSERT_TRUE(index::initialize(db));
  expect_same_facets(false);
  expect_same_facets(true);
  auto page = lib_->query(Query{});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 1225u);  // 1400 items, every eighth in the trash
  expect_same_results();
}

TEST_F(QueryPlans, MembershipsOfAnEarlierCatalogueLearnTheirItemsRowids) {
  auto& db = lib_->catalog();
  // The same version written before membership rows carried their item's rowid.
  for (const char* drop :
       {"DROP INDEX tags_lookup", "DROP INDEX apps_lookup", "DROP INDEX folder_items",
        "ALTER TABLE item_tags DROP COLUMN item_rowid", "ALTER TABLE item_apps DROP COLUMN item_rowid",
        "ALTER TABLE item_folders DROP COLUMN item_rowid",
        "CREATE INDEX tags_lookup ON item_tags(tag, created_at DESC, item_id DESC)",
        "CREATE INDEX apps_lookup ON item_apps(app, created_at DESC, item_id DESC)",
        "CREATE INDEX folder_items ON item_folders(folder_id, item_id)"}) {
    ASSERT_TRUE(db.exec(drop)) << drop;
  }
  ASSERT_TRUE(index::initialize(db));
  auto missing = db.prepare(
      "SELECT (SELECT COUNT(*) FROM item_tags WHERE item_rowid IS NULL)+(SELECT COUNT(*) FROM item_apps WHERE "
      "item_rowid IS NULL)+(SELECT COUNT(*) FROM item_folders WHERE item_rowid IS NULL)");
  ASSERT_TRUE(*missing->step());
  EXPECT_EQ(missing->column_int(0), 0);
  missing = sql::Statement();
  expect_same_results();
}

}  // namespace
}  // namespace quorbit::library
