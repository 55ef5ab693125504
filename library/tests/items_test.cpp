// Ingest, revisions, publishing under the dirty marker, stored edits, recordings and
// changes, on a real library folder.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "library/library.h"
#include "library/tests/fixtures.h"
#include "library/tests/library_fixture.h"
#include "library/tests/png_fixture.h"

namespace quorbit::library {
namespace {

namespace fs = std::filesystem;
using testing::make_png;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

constexpr std::string_view kConflict = "The item changed. Reload its latest information before editing";

// Titles here carry spaces that saving trims.
NewItem spaced_item(NewPayload payload, std::vector<std::string> tags = {}) {
  return testing::new_item(std::move(payload), "  Capture  ", std::move(tags));
}

std::string mp4_bytes(std::size_t extra = 100) {
  std::string bytes(
      "\0\0\0\x18"
      "ftypisom\0\0\0\0isommp41",
      24);
  bytes += std::string(extra, 'v');
  return bytes;
}

std::size_t count_files(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file();
  return n;
}

class Items : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Library::open(dir_.path() / "lib");
    ASSERT_TRUE(opened) << opened.error().message;
    lib_.emplace(std::move(*opened));
  }
  Library& lib() { return *lib_; }
  fs::path root() { return lib_->root(); }
  std::vector<std::string> search(std::string text) {
    Query q;
    q.text = std::move(text);
    auto page = lib().query(q);
    EXPECT_TRUE(page) << (page ? "" : page.error().message);
    std::vector<std::string> ids;
    if (page) {
      for (auto& s : page->items) ids.push_back(s.id);
    }
    return ids;
  }
  TempDir dir_;
  std::optional<Library> lib_;
};

TEST_F(Items, IngestPngWritesItemRevisionAndObject) {
  const std::string png = make_png(10, 10);
  NewItem fresh = spaced_item(NewImage{10, 10}, {"Work", "work", " Work "});
  auto item = lib().ingest(fresh, png);
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ(item->title, "Capture");
  ASSERT_EQ(item->tags.size(), 1u);
  EXPECT_EQ(item->tags[0], (Tag{"Work", TagSource::context, item->created_at, false}));
  const std::string hash = digest(png);
  EXPECT_EQ(read_text(root() / asset_relative_path(hash)), png);
  EXPECT_EQ(read_text(root() / item_relative_path(fresh.id)), to_pretty(*item));
  EXPECT_EQ(read_text(root() / revision_relative_path(fresh.id, item->revision_id)), to_pretty(*item));
  EXPECT_EQ(*lib().get(fresh.id), *item);
  EXPECT_EQ(*lib().asset_path(fresh.id), root() / asset_relative_path(hash));
  EXPECT_FALSE(fs::exists(root() / ".index-dirty"));

  NewItem again = fresh;
  again.title = "Other title";
  auto repeat = lib().ingest(again, png);
  ASSERT_TRUE(repeat);
  EXPECT_EQ(*repeat, *item);
  auto other = lib().ingest(fresh, make_png(10, 10, 1));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "This capture ID already belongs to different content");
  NewItem as_text = fresh;
  as_text.payload = NewText{"x"};
  EXPECT_EQ(lib().ingest(as_text, std::nullopt).error().message,
            "This capture ID already belongs to different content");
}

TEST_F(Items, IngestRulesPerKind) {
  auto color = lib().ingest(spaced_item(NewColor{"#a1b2c3"}), std::nullopt);
  ASSERT_TRUE(color);
  EXPECT_EQ(std::get<ColorPayload>(color->payload.value).hex, "#A1B2C3");
  NewItem repeat = spaced_item(NewColor{"#A1B2C3"});
  repeat.id = color->id;
  EXPECT_TRUE(lib().ingest(repeat, std::nullopt));

  struct Case {
    NewPayload payload;
    std::optional<std::string> png;
    std::string expected;
  };
  const std::string png = make_png(4, 4);
  const std::vector<Case> cases{
      {NewText{""}, std::nullopt, "Text content must be nonempty, at most 16 MiB, and contain no image attachment"},
      {NewText{"x"}, png, "Text content must be nonempty, at most 16 MiB, and contain no image attachment"},
      {NewColor{"#abc"}, std::nullopt, "Color must use the sRGB #RRGGBB format"},
      {NewColor{"#aabbcc"}, png, "Color items do not have image attachments"},
      {NewImage{4, 4}, std::nullopt, "Image bytes are required"},
      {NewImage{4, 5}, png, "PNG dimensions do not match the capture"},
      {NewBookmark{"ftp://x", 4, 4}, png, "A valid HTTP or HTTPS page URL without embedded credentials is required"},
      {NewVideo{4, 4, 1}, std::nullopt, "A video poster is required"},
      {NewVideo{4, 4, 1}, png, "A video file is required"},
      {NewVideo{4, 4, 0}, png, "Invalid recording dimensions or duration"},
  };
  for (const auto& c : cases) {
    auto r = lib().ingest(spaced_item(c.payload), c.png);
    ASSERT_FALSE(r) << c.expected;
    EXPECT_EQ(r.error().message, c.expected);
  }
  EXPECT_TRUE(fs::exists(root() / asset_relative_path(digest(png))));  // the poster stays

  auto dated = lib().ingest_dated(spaced_item(NewText{"old"}, {"imported"}), std::nullopt,
                                  {"2024-05-01T10:00:00+02:00", "2024-04-01T00:00:00Z"});
  ASSERT_TRUE(dated) << dated.error().message;
  EXPECT_EQ(dated->created_at, "2024-05-01T08:00:00.000Z");
  EXPECT_EQ(dated->updated_at, "2024-05-01T08:00:00.000Z");
  EXPECT_EQ(dated->tags[0].source, TagSource::manual);
  EXPECT_EQ(lib().ingest_dated(spaced_item(NewText{"x"}), std::nullopt, {"yesterday", "today"}).error().message,
            "Imported dates must be RFC 3339 timestamps");
}

TEST_F(Items, FailedCatalogueCommitLeavesFilesAndMarker) {
  publish_commit_hook = [] { return false; };
  NewItem fresh = spaced_item(NewText{"recoverable words"});
  auto r = lib().ingest(fresh, std::nullopt);
  publish_commit_hook = nullptr;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::index_recovery);
  EXPECT_TRUE(r.error().message.starts_with("Changes were saved, but the search index needs recovery: "))
      << r.error().message;
  EXPECT_TRUE(fs::exists(root() / item_relative_path(fresh.id)));
  EXPECT_TRUE(fs::exists(root() / ".index-dirty"));
  EXPECT_EQ(search("recoverable"), std::vector<std::string>{fresh.id});
  EXPECT_FALSE(fs::exists(root() / ".index-dirty"));
}

TEST_F(Items, ImmutableRevisionsAndSizeLimit) {
  auto item = lib().ingest(spaced_item(NewText{"one"}), std::nullopt);
  ASSERT_TRUE(item);
  EXPECT_TRUE(lib().publish(*item));
  Item changed = *item;
  changed.title = "different";
  EXPECT_EQ(lib().publish(changed).error().message, "An immutable revision already exists with different metadata");

  // A context within every field limit can still be too large as a whole: it is trimmed.
  // (Quotes double in the written form; spaces keep the full-text indexing cheap.)
  NewItem big = spaced_item(NewText{"t"});
  big.note = std::string(14'000'000, '"');
  big.context.ocr_text = std::string(14'000'000, ' ');
  Source source;
  source.app = "App";
  source.elements.assign(1000, ContextElement{"AXStaticText", std::string(1000, ' '), Rect{}});
  big.context.sources = {source};
  auto stored = lib().ingest(big, std::nullopt);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_LE(to_pretty(*stored).size(), kMaxMetadataBytes);
  EXPECT_TRUE(stored->context.sources[0].elements.empty());
  EXPECT_LT(stored->context.ocr_text.size(), 14'000'000u);
  EXPECT_GT(stored->context.ocr_text.size(), 10'000'000u);
  EXPECT_TRUE(lib().get(big.id));
}

TEST_F(Items, DamagedObjectIsReplacedByMatchingBytes) {
  const std::string png = make_png(6, 6);
  const fs::path object = root() / asset_relative_path(digest(png));
  write_text(object, "damaged");
  auto item = lib().ingest(spaced_item(NewImage{6, 6}), png);
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ(read_text(object), png);
}

TEST_F(Items, UpdateTagsAndConflicts) {
  auto item = lib().ingest(spaced_item(NewText{"x"}, {"A", "B"}), std::nullopt);
  ASSERT_TRUE(item);
  auto updated = lib().update(item->id, item->revision_id, "Title", "note", {"B", "C"});
  ASSERT_TRUE(updated) << updated.error().message;
  ASSERT_EQ(updated->tags.size(), 3u);
  EXPECT_EQ(updated->tags[0].name, "A");
  EXPECT_TRUE(updated->tags[0].suppressed);
  EXPECT_EQ(updated->tags[1].name, "B");
  EXPECT_FALSE(updated->tags[1].suppressed);
  EXPECT_EQ(updated->tags[2].name, "C");
  EXPECT_EQ(updated->tags[2].source, TagSource::manual);
  EXPECT_EQ(updated->parent_revision_id, item->revision_id);

  // Another writer changes the title; an edit from the older revision is refused.
  auto other = lib().update(item->id, updated->revision_id, "Other", "note", {"B", "C"});
  ASSERT_TRUE(other);
  auto stale = lib().update(item->id, updated->revision_id, "Mine", "", {});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message, kConflict);

  // An enrichment in between is tolerated and its label kept.
  CaptureContext next = other->context;
  next.ocr_text = "seen text";
  auto enriched = lib().enrich(item->id, other->context, next, {"dog"});
  ASSERT_TRUE(enriched) << enriched.error().message;
  auto kept = lib().update(item->id, other->revision_id, "Other", "note", {"B", "C"});
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_FALSE(kept->tags.back().suppressed);
  EXPECT_EQ(kept->tags.back().name, "dog");
  EXPECT_EQ(kept->context.ocr_text, "seen text");
  auto later = lib().update(item->id, kept->revision_id, "Other", "note", {"B", "C"});
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->tags.back().suppressed);

  CaptureContext moved = later->context;
  moved.captured_at = "2025-01-01T00:00:00Z";
  EXPECT_EQ(lib().enrich(item->id, later->context, moved, {}).error().message,
            "Enrichment cannot change capture identity");
}

TEST_F(Items, TrashStateAndText) {
  auto item = lib().ingest(spaced_item(NewImage{5, 5}), make_png(5, 5));
  ASSERT_TRUE(item);
  EXPECT_EQ(*lib().images_without_text(), std::vector<std::string>{item->id});
  auto trashed = lib().set_trashed(item->id, item->revision_id, true);
  ASSERT_TRUE(trashed);
  EXPECT_TRUE(trashed->trashed_at);
  auto again = lib().set_trashed(item->id, trashed->revision_id, true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->revision_id, trashed->revision_id);
  EXPECT_EQ(lib().set_trashed(item->id, item->revision_id, true).error().message, kConflict);
  EXPECT_EQ(lib().replace_image(item->id, "", make_png(5, 5, 2), 5, 5).error().message,
            "Restore this item from Trash before saving changes");
  EXPECT_TRUE(lib().images_without_text()->empty());
  auto restored = lib().set_trashed(item->id, trashed->revision_id, false);
  ASSERT_TRUE(restored);
  auto filled = lib().fill_missing_text(item->id, "found words", {});
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->context.ocr_text, "found words");
  auto unchanged = lib().fill_missing_text(item->id, "other", {});
  EXPECT_EQ(unchanged->revision_id, filled->revision_id);
  EXPECT_EQ(search("found"), std::vector<std::string>{item->id});
}

TEST_F(Items, StoredEditsFollowThePicture) {
  const std::string first = make_png(8, 8);
  auto item = lib().ingest(spaced_item(NewImage{8, 8}), first);
  ASSERT_TRUE(item);
  EXPECT_FALSE(*lib().image_edits(item->id));
  EXPECT_TRUE(lib().set_image_edits(item->id, first, std::nullopt));  // nothing to remove
  const core::json::Value document = core::json::Value::parse(R"({"annotations":[{"kind":"arrow"}]})");
  const std::string base = make_png(8, 8, 3);
  ASSERT_TRUE(lib().set_image_edits(item->id, base, document));
  auto edits = lib().image_edits(item->id);
  ASSERT_TRUE(edits && *edits);
  EXPECT_EQ((*edits)->document, document);
  EXPECT_EQ((*edits)->base.hash, digest(base));
  EXPECT_EQ(read_text((*edits)->base_path), base);
  auto listed = edits::stored_edits(root());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_TRUE((*listed)[0].edits);
  EXPECT_EQ((*listed)[0].relative_path, edits_relative_path(item->id));

  auto replaced = lib().replace_image(item->id, first, make_png(8, 8, 4), 8, 8);
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_FALSE(*lib().image_edits(item->id));
  EXPECT_TRUE(fs::exists(root() / edits_relative_path(item->id)));
  EXPECT_EQ(**lib().original_image_path(item->id), root() / asset_relative_path(digest(first)));
  EXPECT_EQ(lib().replace_image(item->id, first, make_png(8, 8, 5), 8, 8).error().message, kConflict);

  auto text = lib().ingest(spaced_item(NewText{"t"}), std::nullopt);
  EXPECT_EQ(lib().set_image_edits(text->id, base, document).error().message, "This item does not contain an image");
  EXPECT_FALSE(*lib().image_edits(text->id));
}

// Whether any file of the catalogue (the database, its log) holds the text, in any case.
bool catalogue_holds(const fs::path& root, std::string text) {
  auto lower = [](std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const char* name : {"catalog.sqlite", "catalog.sqlite-wal"})
    if (fs::exists(root / name) && lower(read_text(root / name)).find(lower(text)) != std::string::npos) return true;
  return false;
}

TEST_F(Items, ANewPictureDropsWhatWasReadFromTheOldOne) {
  const std::string first = make_png(8, 8);
  auto item = lib().ingest(spaced_item(NewImage{8, 8}, {"Work"}), first);
  ASSERT_TRUE(item);
  CaptureContext read = item->context;
  read.ocr_text = "Account password: Tangerine-Walrus-77";
  Source browser;
  browser.app = "Firefox";
  browser.window_title = "Sign in";
  browser.elements = {ContextElement{"AXTextField", "Tangerine-Walrus-77 (typed)", {}}};
  read.sources = {browser};
  auto enriched = lib().enrich(item->id, item->context, read, {"Keyboard", "Laptop"});
  ASSERT_TRUE(enriched);
  // The user removed one label: it stays remembered as removed.
  auto edited = lib().update(item->id, enriched->revision_id, "Login", "", {"Work", "Keyboard"});
  ASSERT_TRUE(edited) << edited.error().message;
  ASSERT_EQ(search("Tangerine"), std::vector<std::string>{item->id});
  ASSERT_TRUE(catalogue_holds(root(), "Tangerine-Walrus"));

  auto replaced = lib().replace_image(item->id, first, make_png(8, 8, 4), 8, 8);
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_EQ(replaced->context.ocr_text, "");
  ASSERT_EQ(replaced->context.sources.size(), 1u);
  EXPECT_TRUE(replaced->context.sources[0].elements.empty());
  std::vector<std::string> tags;
  for (const auto& t : replaced->tags) tags.push_back(t.name + (t.suppressed ? " (removed)" : ""));
  EXPECT_EQ(tags, (std::vector<std::string>{"Work", "Laptop (removed)"}));
  // Found by its title and tags alone; the old text is gone from the catalogue's files.
  EXPECT_TRUE(search("Tangerine").empty());
  EXPECT_TRUE(search("Keyboard").empty());
  EXPECT_EQ(search("Login"), std::vector<std::string>{item->id});
  EXPECT_EQ(search("Work"), std::vector<std::string>{item->id});
  EXPECT_EQ(search("Firefox"), std::vector<std::string>{item->id});
  EXPECT_FALSE(catalogue_holds(root(), "Tangerine"));
  // The older revisions the store keeps still hold it, and are never searched.
  EXPECT_NE(read_text(root() / revision_relative_path(item->id, enriched->revision_id)).find("Tangerine"),
            std::string::npos);

  // Enrichment of the new picture reads its own text and labels.
  CaptureContext again = replaced->context;
  again.ocr_text = "Account password:";
  auto reread = lib().enrich(item->id, replaced->context, again, {"Keyboard", "Screen"});
  ASSERT_TRUE(reread) << reread.error().message;
  EXPECT_EQ(search("Account"), std::vector<std::string>{item->id});
  EXPECT_EQ(search("Screen"), std::vector<std::string>{item->id});
  EXPECT_TRUE(search("Tangerine").empty());
}

TEST_F(Items, RecordingsAreCopiedAndChecked) {
  const fs::path source = dir_.path() / "take.mp4";
  write_text(source, mp4_bytes());
  NewItem fresh = spaced_item(NewVideo{640, 480, 3.5});
  auto item = lib().ingest_video(fresh, source, make_png(64, 48));
  ASSERT_TRUE(item) << item.error().message;
  const auto& video = std::get<VideoPayload>(item->payload.value);
  EXPECT_EQ(read_text(root() / video.asset.relative_path), mp4_bytes());
  EXPECT_EQ(video.poster.width, 64u);
  EXPECT_EQ(*lib().poster_path(fresh.id), root() / video.poster.relative_path);
  EXPECT_EQ(*lib().asset_path(fresh.id), root() / video.asset.relative_path);
  EXPECT_TRUE(fs::exists(source));

  struct Case {
    std::string bytes;
    std::string expected;
  };
  const std::vector<Case> cases{
      {std::string(15, 'x'), "Recording must be an MP4 file between 16 bytes and 128 GiB"},
      {std::string("\0\0\0\x18moovisom\0\0\0\0isom", 20), "Recording is not an MP4 container"},
      {std::string("\0\0\0\x08"
                   "ftypisom\0\0\0\0isom",
                   20),
       "Recording is not an MP4 container"},
  };
  for (const auto& c : cases) {
    write_text(source, c.bytes);
    EXPECT_EQ(lib().ingest_video_asset(source, 1, 1).error().message, c.expected);
  }
  fs::create_symlink(dir_.path() / "take.mp4", dir_.path() / "link.mp4");
  EXPECT_EQ(lib().ingest_video_asset(dir_.path() / "link.mp4", 1, 1).error().message,
            "Symbolic links are not allowed inside the library: " + (dir_.path() / "link.mp4").string());

  // A source that grows while it is copied.
  write_text(source, mp4_bytes(400'000));
  const std::size_t objects_before = count_files(root() / "objects");
  static bool grew;
  grew = false;
  video_copy_hook = [](const fs::path& path) {
    if (!grew) std::ofstream(path, std::ios::app) << "more";
    grew = true;
    return true;
  };
  auto grown = lib().ingest_video_asset(source, 1, 1);
  video_copy_hook = nullptr;
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error().message, "Recording changed while saving");
  EXPECT_EQ(count_files(root() / "staging"), 0u);
  EXPECT_EQ(count_files(root() / "objects"), objects_before);

  EXPECT_EQ(lib().poster_path(lib().ingest(spaced_item(NewText{"t"}), std::nullopt)->id).error().message,
            "This item is not a recording");
}

}  // namespace
}  // namespace quorbit::library
