// The clipboard store on a real SQLite file in a temporary folder.
#include "clipboard/store/store.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include <fmt/format.h>

#include "clipboard/capture_policy/capture_policy.h"
#include "clipboard/classifier/classifier.h"
#include "clipboard/text/text.h"
#include "core/ids/ids.h"
#include "core/sqlite/sqlite.h"

namespace quorbit::clipboard {
namespace {

using core::sqlite::Database;
using ::testing::ElementsAre;

constexpr std::int64_t kStoreNow = 1'714'550'400'000;
constexpr std::int64_t kStoreDay = 86'400'000;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fs::temp_directory_path() / fmt::format("clipboard-store-{}", core::new_uuid()); }
  void TearDown() override { fs::remove_all(dir_); }

  Store open() {
    auto s = Store::open(dir_);
    EXPECT_TRUE(s) << (s ? "" : s.error().message);
    return std::move(*s);
  }

  static Entry text_entry(std::string payload, std::int64_t copied_at = kStoreNow) {
    Entry e;
    e.id = core::new_uuid();
    e.kind = classifier::kind_for_text(payload);
    e.facets = classifier::facets(payload);
    e.preview = classifier::preview_text(payload);
    e.byte_count = static_cast<std::int64_t>(payload.size());
    e.payload = std::move(payload);
    e.copied_at = copied_at;
    return e;
  }

  static Entry image_entry(std::size_t bytes, std::int64_t copied_at = kStoreNow) {
    Entry e;
    e.id = core::new_uuid();
    e.kind = Kind::image;
    e.preview = "Image";
    e.byte_count = static_cast<std::int64_t>(bytes);
    e.image_width = 4;
    e.image_height = 3;
    e.copied_at = copied_at;
    return e;
  }

  static void write(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Every file of the store's folder (database, WAL, pictures, thumbnails, set-aside copies).
  std::vector<fs::path> all_files() const {
    std::vector<fs::path> out;
    for (const auto& item : fs::recursive_directory_iterator(dir_))
      if (item.is_regular_file()) out.push_back(item.path());
    return out;
  }
  bool appears_anywhere(std::string_view needle) const {
    for (const auto& p : all_files())
      if (read(p).find(needle) != std::string::npos) return true;
    return false;
  }
  static std::vector<std::string> ids(const Store& s) {
    std::vector<std::string> out;
    for (const auto& e : s.entries()) out.push_back(e.id);
    return out;
  }

  fs::path dir_;
};

TEST_F(StoreTest, OpenCreatesTheFolderAndSchema) {
  Store s = open();
  EXPECT_TRUE(fs::is_directory(dir_ / "Images"));
  EXPECT_TRUE(fs::is_directory(dir_ / "Thumbnails"));
  EXPECT_TRUE(s.entries().empty());
  EXPECT_EQ(s.revision(), 0u);
  auto db = Database::open(dir_ / "history.sqlite3", Database::Mode::read_only);
  ASSERT_TRUE(db);
  auto st = db->prepare(
      "SELECT name FROM sqlite_schema WHERE type IN ('table', 'index') AND name NOT LIKE 'sqlite_%' ORDER BY name");
  std::vector<std::string> names;
  while (*st->step()) names.push_back(st->column_text(0));
  EXPECT_THAT(names, ElementsAre("entries", "entries_copied_at", "meta", "ostrand_imports", "thumbnail_unavailable"));
}

TEST_F(StoreTest, RowsReadLeniently) {
  {
    Store s = open();
    Entry e = text_entry("#ff0000");
    ASSERT_TRUE(s.save(e));
  }
  {
    auto db = Database::open(dir_ / "history.sqlite3");
    ASSERT_TRUE(db->exec("UPDATE entries SET kind = 'color', facets = 'color,bogus'"));
  }
  Store s = open();
  ASSERT_EQ(s.entries().size(), 1u);
  EXPECT_EQ(s.entries()[0].kind, Kind::text);
  EXPECT_EQ(s.entries()[0].facets, Facets{Facet::color});
}

TEST_F(StoreTest, AnUnreadableRowFailsTheOpenAndLeavesTheFile) {
  {
    Store s = open();
    ASSERT_TRUE(s.save(text_entry("x")));
  }
  {
    auto db = Database::open(dir_ / "history.sqlite3");
    ASSERT_TRUE(db->exec("UPDATE entries SET image_width = 5000000000"));
  }
  auto before = read(dir_ / "history.sqlite3");
  auto s = Store::open(dir_);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, StoreErrorKind::database);
  EXPECT_THAT(s.error().message, ::testing::StartsWith("clipboard history database: "));
  EXPECT_EQ(read(dir_ / "history.sqlite3"), before);
}

TEST_F(StoreTest, OrphanedFilesAreRemovedAtOpen) {
  Entry kept = text_entry("/tmp/a.png");
  kept.kind = Kind::file;
  kept.thumbnail = kept.id + ".jpg";
  {
    Store s = open();
    ASSERT_TRUE(s.save(kept));
  }
  write(dir_ / "Thumbnails" / (kept.id + ".jpg"), "thumb");
  write(dir_ / "Images" / (kept.id + ".png"), "picture of a file entry");  // expected by name
  write(dir_ / "Images" / "stray.png", "x");
  write(dir_ / "Images" / (core::new_uuid() + ".png"), "x");
  write(dir_ / "Thumbnails" / (core::new_uuid() + ".partial"), "x");
  Store s = open();
  std::vector<std::string> left;
  for (const auto& p : all_files())
    if (p.parent_path().filename() != dir_.filename()) left.push_back(p.filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_THAT(left, ElementsAre(kept.id + ".jpg", kept.id + ".png"));
}

TEST_F(StoreTest, RecordingMergesOnlyIdenticalContent) {
  Store s = open();
  Entry first = text_entry("hello", kStoreNow - 10);
  auto r1 = s.record(first, Thumbnail{"t1", "jpg"}, std::nullopt);
  ASSERT_TRUE(r1);
  ASSERT_TRUE(s.set_pinned(first.id, true));
  ASSERT_TRUE(s.record(text_entry("other", kStoreNow - 5), std::nullopt, std::nullopt));
  Entry again = text_entry("hello", kStoreNow);
  again.source_bundle_id = "org.gnome.gedit";
  auto r2 = s.record(again, Thumbnail{"t2", "png"}, std::nullopt);
  ASSERT_TRUE(r2);
  EXPECT_TRUE(r2->merged);
  EXPECT_EQ(r2->id, first.id);
  ASSERT_EQ(s.entries().size(), 2u);
  const Entry& top = s.entries()[0];
  EXPECT_EQ(top.id, first.id);
  EXPECT_TRUE(top.pinned);
  EXPECT_EQ(top.copied_at, kStoreNow);
  EXPECT_EQ(top.thumbnail, first.id + ".jpg");
  EXPECT_EQ(read(dir_ / "Thumbnails" / (first.id + ".jpg")), "t1");

  // Two pictures of the same size in bytes and pixels but different content stay apart.
  Entry red = image_entry(8, kStoreNow + 1);
  ASSERT_TRUE(s.record(red, Thumbnail{"r", "jpg"}, std::string_view("REDREDRE")));
  Entry blue = image_entry(8, kStoreNow + 2);
  auto b = s.record(blue, Thumbnail{"b", "jpg"}, std::string_view("BLUEBLUE"));
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->merged);
  EXPECT_EQ(read(s.image_path(red.id)), "REDREDRE");
  EXPECT_EQ(read(s.image_path(blue.id)), "BLUEBLUE");
  // The same picture again is merged and keeps the first file and thumbnail.
  auto again_red = s.record(image_entry(8, kStoreNow + 3), Thumbnail{"r2", "png"}, std::string_view("REDREDRE"));
  ASSERT_TRUE(again_red);
  EXPECT_TRUE(again_red->merged);
  EXPECT_EQ(again_red->id, red.id);
  EXPECT_EQ(s.entries()[0].thumbnail, red.id + ".jpg");
  EXPECT_EQ(s.entries().size(), 4u);
  EXPECT_EQ(s.revision(), 7u);  // six records and one pin

  // What is recorded survives a reopen, newest first.
  auto listed = ids(s);
  EXPECT_EQ(ids(open()), listed);
}

TEST_F(StoreTest, PinningRules) {
  Store s = open();
  Entry plain = text_entry("plain");
  Entry secret = text_entry("secret");
  secret.secret = true;
  ASSERT_TRUE(s.record(plain, std::nullopt, std::nullopt));
  ASSERT_TRUE(s.record(secret, std::nullopt, std::nullopt));
  auto rev = s.revision();
  EXPECT_EQ(s.set_pinned("nope", true), false);
  EXPECT_EQ(s.set_pinned(secret.id, true), false);
  EXPECT_EQ(s.set_pinned(secret.id, false), true);
  EXPECT_EQ(s.revision(), rev);
  EXPECT_EQ(s.set_pinned(plain.id, true), true);
  EXPECT_EQ(s.revision(), rev + 1);
  EXPECT_EQ(s.set_pinned(plain.id, true), true);
  EXPECT_EQ(s.revision(), rev + 1);
}

TEST_F(StoreTest, ClearingAndQuerying) {
  Store s = open();
  EXPECT_EQ(s.clear(true), 0u);
  EXPECT_EQ(s.clear(false), 0u);
  EXPECT_EQ(s.revision(), 0u);
  Entry pinned = text_entry("keep me", kStoreNow - kStoreDay);
  ASSERT_TRUE(s.record(pinned, std::nullopt, std::nullopt));
  ASSERT_TRUE(s.set_pinned(pinned.id, true));
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(s.record(text_entry(fmt::format("item {}", i), kStoreNow + i), std::nullopt, std::nullopt));

  auto page = s.query("item", search::Filter::all, 0);
  EXPECT_TRUE(page.entries.empty());
  EXPECT_EQ(page.total, 3u);
  page = s.query("", search::Filter::all, 2);
  ASSERT_EQ(page.entries.size(), 2u);
  EXPECT_EQ(page.entries[0]->id, pinned.id);
  EXPECT_EQ(page.total, 4u);

  EXPECT_EQ(s.clear(false), 3u);
  EXPECT_THAT(ids(s), ElementsAre(pinned.id));
  EXPECT_EQ(s.clear(true), 1u);
  EXPECT_TRUE(s.entries().empty());
  EXPECT_TRUE(open().entries().empty());
}

TEST_F(StoreTest, RetentionRemovesExactlyWhatTheLimitsSelect) {
  Store s = open();
  // Oldest first: two entries past 30 days (one pinned), a secret past 5 minutes, four
  // recent ones of which the limits of 2 entries / 100 bytes keep only the newest.
  Entry old_plain = text_entry("old plain", kStoreNow - 31 * kStoreDay);
  Entry old_pinned = text_entry("old pinned", kStoreNow - 31 * kStoreDay);
  Entry stale_secret = text_entry("stale secret", kStoreNow - 301'000);
  stale_secret.secret = true;
  Entry fresh_secret = text_entry("fresh secret", kStoreNow - 1000);
  fresh_secret.secret = true;
  Entry a = text_entry("a", kStoreNow - 4000);
  a.byte_count = 60;
  Entry b = text_entry("b", kStoreNow - 3000);
  b.byte_count = 30;
  Entry c = text_entry("c", kStoreNow - 2000);
  c.byte_count = 60;
  Entry d = text_entry("d", kStoreNow - 500);
  d.byte_count = 30;
  for (const Entry* e : {&old_plain, &old_pinned, &stale_secret, &fresh_secret, &a, &b, &c, &d})
    ASSERT_TRUE(s.record(*e, std::nullopt, std::nullopt));
  ASSERT_TRUE(s.set_pinned(old_pinned.id, true));

  EXPECT_EQ(s.reap(kStoreNow + 365 * kStoreDay), 0u);  // inert until the settings are applied
  Retention r;
  r.max_entries = 3;
  r.max_bytes = 100;
  // Age drops old_plain and stale_secret; then candidates fresh_secret(12 bytes), a, b, c, d
  // (5 entries, 192 bytes) lose a, b and c until 2 entries / 42 bytes remain.
  auto removed = s.set_retention(r, kStoreNow);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 5u);
  EXPECT_THAT(ids(s), ElementsAre(d.id, fresh_secret.id, old_pinned.id));
  EXPECT_EQ(ids(open()), ids(s));
}

TEST_F(StoreTest, PrivacyOperations) {
  Store s = open();
  Entry from_vault = text_entry("vault text");
  from_vault.source_bundle_id = "org.KeePassXC.KeePassXC";
  Entry from_editor = text_entry("editor text");
  from_editor.source_bundle_id = "org.gnome.gedit";
  ASSERT_TRUE(s.record(from_vault, std::nullopt, std::nullopt));
  ASSERT_TRUE(s.record(from_editor, std::nullopt, std::nullopt));
  ASSERT_TRUE(s.set_pinned(from_vault.id, true));
  EXPECT_EQ(s.mark_secret_from({}), 0u);
  EXPECT_EQ(s.mark_secret_from({"org.keepassxc.keepassxc"}), 1u);
  EXPECT_TRUE(s.get(from_vault.id)->secret);
  EXPECT_FALSE(s.get(from_vault.id)->pinned);
  EXPECT_EQ(s.purge_excluded({}), 0u);
  EXPECT_EQ(s.purge_excluded({"org.gnome.gedit"}), 1u);
  EXPECT_EQ(s.purge_secrets(), 1u);
  EXPECT_TRUE(s.entries().empty());
}

TEST_F(StoreTest, FacetsAndThumbnails) {
  Store s = open();
  Entry e = text_entry("#00ff00");
  e.facets.clear();
  ASSERT_TRUE(s.record(e, std::nullopt, std::nullopt));
  EXPECT_EQ(s.recompute_facets(), 1u);
  EXPECT_EQ(s.get(e.id)->color, "#00FF00");
  EXPECT_EQ(s.recompute_facets(), 0u);

  Entry file = text_entry("/home/me/shot.png");
  file.kind = Kind::file;
  Entry other = text_entry("/home/me/notes.txt");
  other.kind = Kind::file;
  ASSERT_TRUE(s.record(file, std::nullopt, std::nullopt));
  ASSERT_TRUE(s.record(other, std::nullopt, std::nullopt));
  auto missing = s.files_missing_thumbnails();
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].first, file.id);
  ASSERT_TRUE(s.mark_thumbnail_unavailable(file.id));
  EXPECT_TRUE(s.files_missing_thumbnails().empty());
  ASSERT_TRUE(s.set_thumbnail(other.id, "jpeg bytes", "jpg"));
  EXPECT_EQ(s.get(other.id)->thumbnail, other.id + ".jpg");
  EXPECT_EQ(read(*s.thumbnail_path(*s.get(other.id))), "jpeg bytes");
}

TEST_F(StoreTest, ImportBookkeeping) {
  Store s = open();
  Entry stored = text_entry("already here", kStoreNow - 1000);
  ASSERT_TRUE(s.record(stored, std::nullopt, std::nullopt));
  auto upper = [](const Entry& e) { return text::ascii_upper(e.id); };

  Entry fresh = text_entry("imported text", kStoreNow - 500);
  EXPECT_EQ(s.import_status(upper(fresh), fresh, s.oldest_unpinned()), ImportStatus::fresh);
  Entry same_text = text_entry("already here", kStoreNow - 500);
  EXPECT_EQ(s.import_status(upper(same_text), same_text, s.oldest_unpinned()), ImportStatus::duplicate);

  ASSERT_EQ(s.insert_imported(upper(fresh), fresh), true);
  EXPECT_EQ(s.import_status(upper(fresh), fresh, s.oldest_unpinned()), ImportStatus::already_imported);

  // Deleted by the user after the import: not offered again while it is newer than the oldest kept entry.
  ASSERT_EQ(s.remove(fresh.id), true);
  EXPECT_EQ(s.import_status(upper(fresh), fresh, s.oldest_unpinned()), ImportStatus::already_imported);
  EXPECT_EQ(s.import_status(upper(fresh), fresh, kStoreNow), ImportStatus::fresh);
  EXPECT_EQ(s.import_status(upper(fresh), fresh, std::nullopt), ImportStatus::already_imported);

  // A duplicate is not inserted and its copied files go; the marker stays.
  Entry dup = text_entry("already here", kStoreNow - 100);
  dup.thumbnail = dup.id + ".jpg";
  write(s.thumbnail_file(*dup.thumbnail), "copied thumb");
  EXPECT_EQ(s.insert_imported(upper(dup), dup), false);
  EXPECT_FALSE(fs::exists(s.thumbnail_file(*dup.thumbnail)));
  EXPECT_EQ(s.import_status(upper(dup), dup, std::nullopt), ImportStatus::already_imported);

  // An id that is already stored is refused without touching the list or the stored files.
  Entry picture = image_entry(5, kStoreNow - 50);
  ASSERT_TRUE(s.record(picture, std::nullopt, std::string_view("PIXEL")));
  Entry clash = text_entry("different content", kStoreNow - 10);
  clash.id = picture.id;
  auto before = ids(s);
  EXPECT_EQ(s.insert_imported("CLASH", clash), false);
  EXPECT_EQ(ids(s), before);
  EXPECT_EQ(read(s.image_path(picture.id)), "PIXEL");

  // Pictures: equal sizes with other bytes are new; equal bytes are duplicates.
  Entry other_picture = image_entry(5, kStoreNow - 40);
  fs::path source = dir_ / "source.png";
  write(source, "OTHER");
  EXPECT_EQ(s.import_status(upper(other_picture), other_picture, std::nullopt, source), ImportStatus::fresh);
  EXPECT_EQ(s.import_status(upper(other_picture), other_picture, std::nullopt), ImportStatus::fresh);
  write(source, "PIXEL");
  EXPECT_EQ(s.import_status(upper(other_picture), other_picture, std::nullopt, source), ImportStatus::duplicate);
  write(s.image_path(other_picture.id), "OTHER");
  EXPECT_EQ(s.insert_imported(upper(other_picture), other_picture), true);
  Entry same_picture = image_entry(5, kStoreNow - 30);
  write(s.image_path(same_picture.id), "PIXEL");
  EXPECT_EQ(s.insert_imported("P2", same_picture), false);
  EXPECT_FALSE(fs::exists(s.image_path(same_picture.id)));

  // Retention that drops an imported entry forgets its marker.
  Retention r;
  r.max_age_ms = 1;
  ASSERT_TRUE(s.set_retention(r, kStoreNow + 10));
  EXPECT_EQ(s.import_status(upper(other_picture), other_picture, std::nullopt), ImportStatus::fresh);
}

// Copies of each kind the policy protects: afterwards their bytes are nowhere on disk,
// except a marked secret while its short lifetime lasts.
TEST_F(StoreTest, SecretsLeaveNoTraceOnDisk) {
  struct Copy {
    std::string label;
    std::string text;
    std::optional<std::string> source;
    bool concealed;  // the X11 password-manager hint
  };
  std::vector<Copy> copies{
      {"hinted", "correct horse battery staple", std::nullopt, true},
      {"api key", "OPENAI=sk-proj-Zx81Qq02Lm55Ab77Cd99", std::nullopt, false},
      {"card", "4929 1234 5678 9012", std::nullopt, false},
      {"excluded", "excluded application text 8841", "com.example.vault", false},
  };
  capture_policy::AppSet excluded{"com.example.vault"};
  Store s = open();
  Retention r;  // 5-minute secret lifetime
  ASSERT_TRUE(s.set_retention(r, kStoreNow));
  for (const auto& c : copies) {
    if (capture_policy::is_excluded(c.source, excluded)) continue;
    Entry e = text_entry(c.text, kStoreNow);
    e.source_bundle_id = c.source;
    e.secret = (c.concealed && capture_policy::marks_concealed("x-kde-passwordManagerHint", "secret")) ||
               capture_policy::looks_like_a_secret(c.text);
    ASSERT_TRUE(e.secret) << c.label;
    ASSERT_TRUE(s.record(e, Thumbnail{"thumb:" + c.text, "png"}, std::nullopt));
  }
  // A concealed picture too.
  Entry picture = image_entry(20, kStoreNow);
  picture.secret = true;
  ASSERT_TRUE(s.record(picture, Thumbnail{"thumb:SECRET-PICTURE", "jpg"}, std::string_view("SECRET-PICTURE-BYTES")));
  EXPECT_EQ(s.entries().size(), 4u);
  EXPECT_FALSE(appears_anywhere(copies[3].text));

  EXPECT_EQ(s.reap(kStoreNow + 299'999), 0u);  // still within the lifetime
  EXPECT_EQ(s.reap(kStoreNow + 300'000), 4u);
  for (const auto& c : copies) EXPECT_FALSE(appears_anywhere(c.text)) << c.label;
  EXPECT_FALSE(appears_anywhere("SECRET-PICTURE"));
  EXPECT_EQ(fs::file_size(dir_ / "history.sqlite3-wal"), 0u);
}

// Overwrites the first page of the copied_at index, so every read ordered by time fails.
void damage_index(const fs::path& db_file) {
  int root = 0;
  {
    auto db = Database::open(db_file, Database::Mode::read_only);
    auto st = db->prepare("SELECT rootpage FROM sqlite_schema WHERE name = 'entries_copied_at'");
    ASSERT_TRUE(*st->step());
    root = static_cast<int>(st->column_int(0));
  }
  std::fstream f(db_file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(root - 1) * 4096);
  std::string junk(4096, '\xA5');
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

std::vector<fs::path> set_aside_copies(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& item : fs::directory_iterator(dir))
    if (item.path().filename().string().starts_with("history.corrupt-")) out.push_back(item.path());
  return out;
}

TEST_F(StoreTest, RandomBytesAreSetAsideAndPicturesKept) {
  Entry picture = image_entry(3);
  {
    Store s = open();
    ASSERT_TRUE(s.record(picture, Thumbnail{"t", "jpg"}, std::string_view("PNG")));
  }
  std::mt19937 rng(7);
  std::string noise(16384, '\0');
  for (char& ch : noise) ch = static_cast<char>(rng());
  write(dir_ / "history.sqlite3", noise);
  write(dir_ / "history.sqlite3-wal", "old wal");
  write(dir_ / "history.sqlite3-shm", "old shm");
  write(dir_ / "Images" / "stray.tmp", "x");

  std::vector<fs::path> copies;
  {
    Store s = open();
    EXPECT_TRUE(s.entries().empty());
    copies = set_aside_copies(dir_);
    ASSERT_EQ(copies.size(), 1u);
    std::string suffix = copies[0].filename().string().substr(std::string("history.corrupt-").size());
    EXPECT_TRUE(core::is_canonical_uuid(suffix)) << suffix;
    EXPECT_EQ(read(copies[0]), noise);
    EXPECT_NE(read(dir_ / "history.sqlite3-wal"), "old wal");
    EXPECT_TRUE(fs::exists(s.image_path(picture.id)));
    EXPECT_TRUE(fs::exists(s.thumbnail_file(picture.id + ".jpg")));
    EXPECT_FALSE(fs::exists(dir_ / "Images" / "stray.tmp"));
    // The copy cannot be cleaned of secrets, so it goes once the secret lifetime has
    // passed since it was written; the pictures it held then go at the next open.
    EXPECT_THAT(s.set_aside_copies_pending_deletion(), ElementsAre(copies[0]));
  }
  struct timespec times[2] = {{0, UTIME_OMIT}, {(kStoreNow - 1000) / 1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, copies[0].c_str(), times, 0), 0);
  {
    Store again = open();  // reads the new time
    ASSERT_TRUE(again.set_retention(Retention{}, kStoreNow + 298'000));
    EXPECT_TRUE(fs::exists(copies[0]));
    ASSERT_TRUE(again.reap(kStoreNow + 299'000));
    EXPECT_FALSE(fs::exists(copies[0]));
  }
  {
    Store last = open();
    EXPECT_FALSE(fs::exists(last.image_path(picture.id)));
  }
  // A second damaged file set aside later never replaces the first copy's name.
  write(dir_ / "history.sqlite3", noise);
  write(copies[0], "first");
  (void)open();
  EXPECT_EQ(set_aside_copies(dir_).size(), 2u);
  EXPECT_EQ(read(copies[0]), "first");
}

TEST_F(StoreTest, ReadableRowsOfADamagedDatabaseAreCarriedOver) {
  Entry note = text_entry("a note worth keeping", kStoreNow - 2000);
  Entry picture = image_entry(3, kStoreNow - 1000);
  Entry secret = text_entry("password: tr0ub4dor&3", kStoreNow - 500);
  secret.secret = true;
  Entry imported = text_entry("imported", kStoreNow - 3000);
  {
    Store s = open();
    ASSERT_TRUE(s.record(note, std::nullopt, std::nullopt));
    ASSERT_TRUE(s.record(picture, Thumbnail{"t", "jpg"}, std::string_view("PNG")));
    ASSERT_TRUE(s.record(secret, Thumbnail{"secret thumb", "png"}, std::nullopt));
    ASSERT_TRUE(s.insert_imported("MARKER", imported));
  }
  damage_index(dir_ / "history.sqlite3");

  Store s = open();
  EXPECT_THAT(ids(s), ElementsAre(picture.id, note.id, imported.id));
  EXPECT_TRUE(fs::exists(s.image_path(picture.id)));
  EXPECT_EQ(s.import_status("MARKER", text_entry("x"), std::nullopt), ImportStatus::already_imported);
  // The copy set aside keeps its readable rows but no longer the secret or its files.
  auto copies = set_aside_copies(dir_);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read(copies[0]).find("tr0ub4dor"), std::string::npos);
  EXPECT_FALSE(fs::exists(s.thumbnail_file(secret.id + ".png")));
  EXPECT_TRUE(s.set_aside_copies_pending_deletion().empty());
}

}  // namespace
}  // namespace quorbit::clipboard
