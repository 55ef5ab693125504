/*
 * Checks the SQLite layer against the real library, through the same open, prepare, bind, step and
 * exec calls the stores use. Tests of SQL behaviour work in a private ":memory:" database each,
 * while those on corruption and file modes need real files under /tmp and remove them at the end.
 * Results are mostly read back through one helper that returns a single value as text.
 */
#include "core/sqlite/sqlite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace quorbit::core::sqlite {
namespace {

// Gives the first column of the first row. Counts come back as text too, hence the comparisons
// with "1" or "0".
std::string scalar(Database& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt) << (stmt ? "" : stmt.error().message);
  auto row = stmt->step();
  EXPECT_TRUE(row && *row) << sql;
  return stmt->column_text(0);
}

// Makes versions comparable as numbers: "3.53.2" gives 3 * 1000000 + 53 * 1000 + 2 = 3053002.
// Compared as text, "3.9" would come after "3.10". Holds while minor and patch stay below 1000.
int version_number(const std::string& v) {
  int major = 0, minor = 0, patch = 0;
  std::sscanf(v.c_str(), "%d.%d.%d", &major, &minor, &patch);
  return major * 1000000 + minor * 1000 + patch;
}

TEST(Sqlite, PinnedBuildHasTheFeaturesTheStoresUse) {
  EXPECT_GE(version_number(library_version()), version_number("3.53.2"));
  auto db = Database::open(":memory:");
  ASSERT_TRUE(db);
  ASSERT_TRUE(
      db->exec("CREATE VIRTUAL TABLE t USING fts5(body, tokenize = 'unicode61 remove_diacritics 2');"
               "INSERT INTO t(body) VALUES ('Crème brûlée recipe'), ('nothing here');"));
  // The unaccented query finds the accented row because the tokenizer strips diacritics from both.
  EXPECT_EQ(scalar(*db, "SELECT body FROM t WHERE t MATCH 'creme brulee'"), "Crème brûlée recipe");
  ASSERT_TRUE(
      db->exec("CREATE VIRTUAL TABLE r USING rtree(id, x0, x1);"
               "INSERT INTO r VALUES (1, 0, 10);"));
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM r WHERE x0 <= 5 AND x1 >= 5"), "1");
  EXPECT_EQ(scalar(*db, "SELECT count(*) > 0 FROM dbstat"), "1");
  EXPECT_EQ(scalar(*db, "SELECT json_extract('{\"a\":[1,2]}', '$.a[1]')"), "2");
  ASSERT_TRUE(db->exec("CREATE VIRTUAL TABLE f4 USING fts4(body)"));
}

TEST(Sqlite, ValuesAreBoundNotSpliced) {
  auto db = Database::open(":memory:");
  ASSERT_TRUE(db->exec("CREATE TABLE items(id TEXT)"));
  auto insert = db->prepare("INSERT INTO items(id) VALUES (?1)");
  ASSERT_TRUE(insert);
  // Spliced into the SQL, this would end the literal and drop the table, and the SELECT below
  // would fail.
  const std::string hostile = "x'); DROP TABLE items; --";
  ASSERT_TRUE(insert->bind(1, hostile).run());
  EXPECT_EQ(scalar(*db, "SELECT id FROM items"), hostile);
}

TEST(Sqlite, TransactionRollsBackWhenTheBodyFails) {
  auto db = Database::open(":memory:");
  ASSERT_TRUE(db->exec("CREATE TABLE n(v INTEGER)"));
  auto failed = db->transaction([&]() -> Result<void> {
    if (auto r = db->exec("INSERT INTO n VALUES (1)"); !r) return r;
    // The insert has already succeeded here, so only the rollback can explain the count of 0.
    return std::unexpected(DbError{1, "stop"});
  });
  EXPECT_FALSE(failed);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM n"), "0");
}

TEST(Sqlite, RandomBytesAreReportedAsCorrupt) {
  char path[] = "/tmp/quorbit-db-XXXXXX";
  int fd = ::mkstemp(path);
  std::string junk(8192, '\x5a');
  ASSERT_EQ(::write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
  ::close(fd);
  auto db = Database::open(path);
  // Opening succeeds because SQLite does not read the header until the first query, which is where
  // the error appears.
  ASSERT_TRUE(db);
  auto r = db->exec("SELECT * FROM sqlite_master");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_corrupt()) << r.error().message;
  ::unlink(path);
}

TEST(Sqlite, ANewDatabaseAndItsLogFilesAreTheOwnersAlone) {
  char folder[] = "/tmp/quorbit-db-XXXXXX";
  ASSERT_TRUE(::mkdtemp(folder));
  const std::filesystem::path path = std::filesystem::path(folder) / "history.sqlite3";
  const mode_t before = ::umask(022);  // which leaves SQLite's own files 0644
  {
    auto db = Database::open(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES ('secret');"));
    // Checked while the connection is open, since closing the last one normally deletes the -wal
    // and -shm files.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      struct stat info {};
      auto file = path.string() + suffix;
      ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
      EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
    EXPECT_EQ(scalar(*db, "SELECT x FROM t"), "secret");
  }
  ::umask(before);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorbit::core::sqlite
