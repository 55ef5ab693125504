// The library's safe file layer against a real temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "library/files.h"
#include "library/tests/fixtures.h"

namespace quorbit::library {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

constexpr std::string_view kUnsafe = "Archive contains an unsafe relative path";

TEST(Files, AtomicBytesReplacesWholeWithOwnerOnlyPermissions) {
  TempDir dir;
  fs::path target = dir.path() / "a.json";
  write_text(target, "old contents that are longer");
  ASSERT_TRUE(atomic_bytes(target, "new"));
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST(Files, AtomicBytesRefusesSymbolicLinkTarget) {
  TempDir dir;
  write_text(dir.path() / "real", "keep");
  fs::create_symlink(dir.path() / "real", dir.path() / "link");
  auto r = atomic_bytes(dir.path() / "link", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Symbolic links are not allowed inside the library: " + (dir.path() / "link").string());
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link"));
  EXPECT_EQ(read_text(dir.path() / "real"), "keep");
}

TEST(Files, AtomicBytesInterruptedLeavesOldFile) {
  TempDir dir;
  fs::path target = dir.path() / "a.json";
  write_text(target, "old");
  atomic_write_hook = [](const fs::path&) { return false; };
  auto r = atomic_bytes(target, "new");
  atomic_write_hook = nullptr;
  EXPECT_FALSE(r);
  EXPECT_EQ(read_text(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST(Files, CheckedPathJoinsAndRefuses) {
  TempDir dir;
  EXPECT_EQ(*checked_path(dir.path(), ""), dir.path());
  EXPECT_EQ(*checked_path(dir.path(), "a/./b"), dir.path() / "a" / "b");
  EXPECT_EQ(*checked_path(dir.path(), "a//b"), dir.path() / "a" / "b");
  for (std::string_view bad : {"./a", "/a", "a/../b", "a\\b", "..", "a/.."}) {
    auto r = checked_path(dir.path(), bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, kUnsafe) << bad;
  }
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "x");
  auto r = checked_path(dir.path(), "x/y/z.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Symbolic links are not allowed inside the library: " + (dir.path() / "x").string());
}

TEST(Files, CreateSafeDirAndArchiveParent) {
  TempDir dir;
  auto made = create_archive_parent(dir.path(), "metadata/items/ab/x.json");
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, dir.path() / "metadata/items/ab");
  EXPECT_TRUE(fs::is_directory(*made));
  EXPECT_EQ(create_archive_parent(dir.path(), "library.json").error().message, "Archive file has no parent directory");

  write_text(dir.path() / "a/file", "x");
  auto r = create_safe_dir(dir.path(), "a/file/c");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Expected an archive directory");
  EXPECT_TRUE(fs::is_directory(dir.path() / "a"));
}

TEST(Files, ReadVersionedBoundary) {
  TempDir dir;
  fs::path path = dir.path() / "big.json";
  // {"format_version":1,"id":"…"} padded with white space to exactly 40 MiB.
  std::string body = R"({"format_version":1,"library_id":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
                     R"("created_at":"2024-05-01T08:00:00.000Z"})";
  std::string text = body + std::string(kMaxMetadataBytes - body.size(), ' ');
  write_text(path, text);
  auto ok = read_versioned<Manifest>(path);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->library_id, "0f8fad5b-d9cb-469f-a165-70867728950e");
  write_text(path, text + " ");
  auto r = read_versioned<Manifest>(path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Metadata is too large: " + path.string());
}

TEST(Files, ReadVersionedChecksVersionBeforeShape) {
  TempDir dir;
  fs::path path = dir.path() / "m.json";
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string missing = "Metadata format version is missing: " + path.string();
  const std::vector<Case> cases{
      {R"({"format_version":"1"})", missing},
      {R"({"format_version":1.5})", missing},
      {R"({"format_version":-1})", missing},
      {R"([1])", missing},
      {R"({"format_version":0})", "This library uses unsupported format version 0; no data was changed"},
      {R"({"format_version":2,"anything":true})",
       "This library uses unsupported format version 2; no data was changed"},
      {R"({"format_version":1,"library_id":"x","created_at":"y","extra":1})",
       "Invalid library metadata: unknown field `extra`, expected one of `format_version`, `library_id`, "
       "`created_at`"},
      {R"({"format_version":1} x)", "Invalid library metadata: trailing characters at line 1 column 22"},
  };
  for (const auto& c : cases) {
    write_text(path, c.text);
    auto r = read_versioned<Manifest>(path);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.expected) << c.text;
  }
  EXPECT_EQ(read_versioned<Manifest>(dir.path()).error().message, "Expected an ordinary metadata file");
  EXPECT_EQ(read_versioned<Manifest>(dir.path() / "none.json").error().kind, ErrorKind::io);
  fs::create_symlink(path, dir.path() / "link.json");
  EXPECT_EQ(read_versioned<Manifest>(dir.path() / "link.json").error().message,
            "Symbolic links are not allowed inside the library: " + (dir.path() / "link.json").string());
}

TEST(Files, DigestsAndVerification) {
  TempDir dir;
  fs::path empty = dir.path() / "empty";
  write_text(empty, "");
  const std::string nothing = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_TRUE(verify_asset_file(empty, nothing, 0));
  EXPECT_EQ(digest(""), nothing);
  fs::path data = dir.path() / "data";
  std::string bytes(300'000, 'q');
  write_text(data, bytes);
  auto d = file_digest(data);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->hash, digest(bytes));
  EXPECT_EQ(d->length, 300'000u);
  std::string upper = d->hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(verify_asset_file(data, upper, 300'000).error().message,
            "File checksum or length mismatch: " + data.string());
  EXPECT_FALSE(verify_asset_file(data, d->hash, 299'999));
  EXPECT_EQ(file_digest(dir.path()).error().message, "Expected an ordinary archive file");
}

TEST(Files, IdentifiersAndTimes) {
  EXPECT_TRUE(valid_id("00000000-0000-0000-0000-000000000000"));
  EXPECT_TRUE(valid_id(new_id()));
  for (std::string_view bad : {"0F8FAD5B-D9CB-469F-A165-70867728950E", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                               "0f8fad5bd9cb469fa16570867728950e", "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"}) {
    ASSERT_FALSE(valid_id(bad)) << bad;
    EXPECT_EQ(valid_id(bad).error().message, "IDs must be canonical lowercase UUIDs");
  }
  core::ManualClock clock(core::SystemTime{std::chrono::seconds(1714550400)});
  EXPECT_EQ(now(clock), "2024-05-01T08:00:00.000Z");
  EXPECT_EQ(item_relative_path("0f8fad5b-d9cb-469f-a165-70867728950e"),
            "metadata/items/0f/0f8fad5b-d9cb-469f-a165-70867728950e.json");
  EXPECT_EQ(revision_relative_path("0f8fad5b-x", "r"), "metadata/revisions/0f/8f/0f8fad5b-x/r.json");
  EXPECT_EQ(thumbnail_relative_path("abcd", "thumbnails-v3", "jpg"), "cache/thumbnails-v3/ab/abcd.jpg");
  EXPECT_EQ(video::relative_path(std::string(64, 'a')), "objects/aa/aa/" + std::string(64, 'a') + ".mp4");
}

TEST(Files, MetadataWalk) {
  TempDir dir;
  EXPECT_TRUE(archive::item_paths(dir.path())->empty());
  write_text(dir.path() / "metadata/items/bb/b.json", "{}");
  write_text(dir.path() / "metadata/items/aa/a.json", "{}");
  write_text(dir.path() / "metadata/items/aa/notes.txt", "");
  write_text(dir.path() / "metadata/items/aa/a.JSON", "");
  auto paths = archive::item_paths(dir.path());
  ASSERT_TRUE(paths);
  EXPECT_EQ(*paths,
            (std::vector<fs::path>{dir.path() / "metadata/items/aa/a.json", dir.path() / "metadata/items/bb/b.json"}));
  fs::create_symlink(dir.path() / "metadata/items/aa/a.json", dir.path() / "metadata/items/bb/l.txt");
  auto r = archive::item_paths(dir.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Symbolic link in archive: " + (dir.path() / "metadata/items/bb/l.txt").string());

  fs::create_directories(dir.path() / "deep/1/2/3/4/5/6");
  std::vector<fs::path> out;
  EXPECT_EQ(archive::collect_json_paths(dir.path() / "deep", 0, out).error().message,
            "Unexpected metadata directory depth");
}

}  // namespace
}  // namespace quorbit::library
