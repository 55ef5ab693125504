// A thin RAII layer over the SQLite C API for the library catalogue and the
// clipboard-history store. Values reach SQLite only as bound parameters; SQL text is
// always a constant of ours. Not thread-safe: one connection belongs to one owner.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace quorbit::core::sqlite {

// How long a statement waits for another connection's write before it fails as busy.
inline constexpr int kBusyTimeoutMs = 5000;

struct DbError {
  int code = 0;             // the SQLite result code (extended)
  std::string message;      // "SQLite error: …" with SQLite's own text
  int system_error = 0;     // errno of the system call that failed, when SQLite kept one
  bool is_corrupt() const;  // SQLITE_CORRUPT or SQLITE_NOTADB
  bool is_busy() const;
  bool is_full() const;  // SQLITE_FULL, or a write that found no room (ENOSPC, EDQUOT)
};

template <class T>
using Result = std::expected<T, DbError>;

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_) {}
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  // Parameters are numbered from 1, as in SQLite.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind_blob(int index, std::string_view bytes);
  Statement& bind_null(int index);
  // Hands a pointer to an application-defined SQL function (sqlite3_bind_pointer): SQL
  // sees NULL, a function reads it back with sqlite3_value_pointer and the same type.
  // The pointee must outlive the statement's use; `type` must be a static string.
  Statement& bind_pointer(int index, const void* pointer, const char* type);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }

  // true while a row is available, false when done.
  Result<bool> step();
  // Steps to the end, for statements that return no rows.
  Result<void> run();
  void reset();

  bool is_null(int column) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL: for readers that
  // refuse a value of the wrong type instead of converting it.
  int column_type(int column) const;
  std::int64_t column_int(int column) const;
  double column_double(int column) const;
  std::string column_text(int column) const;
  std::string column_blob(int column) const;
  std::optional<std::string> column_optional_text(int column) const;
  std::optional<std::int64_t> column_optional_int(int column) const;

 private:
  friend class Database;
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
};

class Database {
 public:
  enum class Mode { read_write_create, read_write, read_only };

  static Result<Database> open(const std::filesystem::path& path, Mode mode = Mode::read_write_create);
  Database() = default;
  Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Database& operator=(Database&& other) noexcept;
  ~Database();

  Result<void> exec(std::string_view sql);  // one or more statements, no parameters
  Result<Statement> prepare(std::string_view sql);
  std::int64_t last_insert_rowid() const;
  int changes() const;
  sqlite3* handle() const { return db_; }
  void close();

  // Runs body inside BEGIN IMMEDIATE … COMMIT; rolls back when body fails.
  template <class F>
  auto transaction(F&& body) -> decltype(body()) {
    if (auto r = exec("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    auto result = body();
    if (!result) {
      (void)exec("ROLLBACK");
      return result;
    }
    if (auto r = exec("COMMIT"); !r) {
      (void)exec("ROLLBACK");
      return std::unexpected(r.error());
    }
    return result;
  }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// The library in use ("3.53.2").
std::string library_version();

}  // namespace quorbit::core::sqlite
