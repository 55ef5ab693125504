// The SQLite layer described in sqlite.h.
#include "core/sqlite/sqlite.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/files/files.h"
#include "core/files/io.h"

namespace quorbit::core::sqlite {
namespace {

// Reads the connection's most recent error, so it must run before any other call on that
// connection. Without a connection only the code is left to describe the failure.
DbError error_of(sqlite3* db, int code) {
  const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  int extended = db ? sqlite3_extended_errcode(db) : code;
  return {extended, fmt::format("SQLite error: {}", text ? text : sqlite3_errstr(code)),
          db ? sqlite3_system_errno(db) : 0};
}

}  // namespace

// The low byte of an extended code is its primary code: 267 (SQLITE_CORRUPT_VTAB) & 0xff = 11,
// SQLITE_CORRUPT.
bool DbError::is_corrupt() const {
  int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Masked in the same way: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff = 5, SQLITE_BUSY.
bool DbError::is_busy() const {
  int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool DbError::is_full() const {
  // A write that found no room may also come back as an I/O error, such as 778 with the low byte
  // 10; then only errno tells the reason.
  return (code & 0xff) == SQLITE_FULL || system_error == ENOSPC || system_error == EDQUOT;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test a self-move would finalize the statement and then keep the dangling pointer.
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// The binds return the statement so that calls chain, as in bind(1, x).run(). SQLite takes a
// binding only before the first step or after reset().
Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  sqlite3_bind_double(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go at
  // once. The length is passed, so no terminator is needed. A view whose data pointer is null
  // binds NULL.
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

Statement& Statement::bind_pointer(int index, const void* pointer, const char* type) {
  // The null destructor leaves ownership with the caller. The const_cast only satisfies the C
  // signature.
  sqlite3_bind_pointer(stmt_, index, const_cast<void*>(pointer), type, nullptr);
  return *this;
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error_of(db_, rc));
}

// Rows that do turn up are stepped over and discarded. The statement is not reset afterwards.
Result<void> Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
  }
}

void Statement::reset() {
  // The return value only repeats the error of the last step, which step() has already reported.
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bindings; clearing them makes a parameter that is not bound again NULL
  // instead of the previous round's value.
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }

std::int64_t Statement::column_int(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::column_text(int column) const {
  // The text is fetched before its length, since the fetch may convert the value and change its
  // size. Using the length keeps embedded NUL bytes.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::string Statement::column_blob(int column) const {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  // SQLite returns a null pointer for a zero-length blob as well as for NULL; both become an empty
  // string.
  return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  // The type is asked first, as it is no longer defined once a read has converted the value.
  if (is_null(column)) return std::nullopt;
  return column_text(column);
}

std::optional<std::int64_t> Statement::column_optional_int(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_int(column);
}

Result<Database> Database::open(const std::filesystem::path& path, Mode mode) {
  // NOMUTEX drops SQLite's own locking, which fits one owner per connection; NOFOLLOW refuses a
  // path that is a symbolic link.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  switch (mode) {
    case Mode::read_write_create:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    case Mode::read_write:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case Mode::read_only:
      flags |= SQLITE_OPEN_READONLY;
      break;
  }
  // A new database is the owner's alone from its first byte, and so are its write-ahead
  // log and shared-memory file, which SQLite creates with the database file's mode: the
  // file is made here, empty and 0600 (SQLite would make it 0644), and SQLite takes an
  // empty file as a new database.
  if (mode == Mode::read_write_create && !path.empty() && path != ":memory:") {
    // O_EXCL creates only a missing file. EEXIST is the normal case of an existing database, which
    // keeps its mode and contents.
    int fd =
        files::io::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, files::private_file_mode);
    if (fd >= 0)
      ::close(fd);
    else if (errno != EEXIST)
      return std::unexpected(DbError{
          SQLITE_CANTOPEN, fmt::format("SQLite error: unable to open database file: {}", std::strerror(errno))});
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle: it holds the error text, so it is read first,
    // and it must be closed all the same.
    DbError error = error_of(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(error);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return Database(db);
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database::~Database() { close(); }

void Database::close() {
  // Clearing the member first makes a second close() do nothing. close_v2 puts off the real close
  // until the remaining statements are finalized, so a Statement may outlive its Database.
  if (db_) sqlite3_close_v2(std::exchange(db_, nullptr));
}

Result<void> Database::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated string, which a string_view does not promise.
  std::string text(sql);
  char* message = nullptr;
  // Stops at the first failing statement; outside a transaction, those before it stay in effect.
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    DbError error{sqlite3_extended_errcode(db_),
                  fmt::format("SQLite error: {}", message ? message : sqlite3_errstr(rc)), sqlite3_system_errno(db_)};
    // SQLite allocated the message; it is freed after its text has been copied into the error.
    sqlite3_free(message);
    return std::unexpected(error);
  }
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Compiles only the first statement in the text; with no tail pointer given, whatever follows it
  // is ignored.
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return Statement(stmt, db_);
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

std::string library_version() { return sqlite3_libversion(); }

}  // namespace quorbit::core::sqlite
