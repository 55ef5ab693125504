// The activity log: one entry per voice, model or local request with its stages
// (details), outcome and timing, newest first and at most 80 after each begin, plus
// the session's token totals. It reaches the outside only through Storage (the bytes
// of activity.json), a Clock and a logger of one-line texts.
//
// activity.json (compact JSON, keys in this order; unknown keys are skipped, a key
// given twice makes the file unreadable):
//   "version"       1 (absent reads as 1; any other number: UnsupportedVersion)
//   "entries"       array, newest first:
//       "id"          UUID, lower-case 8-4-4-4-12
//       "kind"        "voice" | "ai" | "local" (also {"voice": null})
//       "title"       text
//       "status"      {"inFlight":{}} | {"success":{}} | {"failed":{"_0":text}} | {"cancelled":{}}
//                     (null values count as absent; the first of that order decides)
//       "startedAt"   seconds since 2001-01-01T00:00:00Z (Unix seconds − 978307200);
//                     null when not finite
//       "finishedAt"  same form; left out while unfinished
//       "details"     array of {"id", "label", "value"}
//       "turn"        u32; left out when none
//   "sessionUsage"  the SessionUsage form (session_usage.h)
// Any error makes the whole file unreadable; nothing of it is used.
//
// Not thread-safe: the owner (ActivityState) calls everything, the storage and the
// logger included, under one mutex.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/activity/session_usage.h"
#include "core/time/time.h"

namespace quorbit::core::activity {

enum class Kind { voice, ai, local };
[[nodiscard]] std::string_view wire_name(Kind kind);

struct Status {
  enum class Code { InFlight, Success, Failed, Cancelled };
  Code code = Code::InFlight;
  std::string message;  // Failed only
  friend bool operator==(const Status&, const Status&) = default;
};

// Seconds since 1970-01-01T00:00:00Z, fractions included.
using Timestamp = double;
inline constexpr double kAppleEpochOffset = 978307200.0;  // 2001-01-01 in Unix seconds

struct Detail {
  std::string id;  // random UUID
  std::string label;
  std::string value;
  static Detail make(std::string label, std::string value);
  friend bool operator==(const Detail&, const Detail&) = default;
};

struct Entry {
  std::string id;  // random UUID, the key of every later operation
  Kind kind = Kind::local;
  std::string title;
  Status status;
  Timestamp startedAt = 0;
  std::optional<Timestamp> finishedAt;
  std::vector<Detail> details;  // in the order added
  std::optional<std::uint32_t> turn;
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct SnapshotError {
  enum class Code { Malformed, UnsupportedVersion };
  Code code;
  std::string message;       // Malformed: the reader's message
  std::int64_t version = 0;  // UnsupportedVersion: the number found
  [[nodiscard]] std::string debug_text() const;
};

struct Snapshot {
  std::uint32_t version = 1;
  std::vector<Entry> entries;  // newest first
  SessionUsage sessionUsage;
  [[nodiscard]] std::string to_json() const;
  [[nodiscard]] static std::expected<Snapshot, SnapshotError> from_json(std::string_view bytes);
};

json::Result<void> decode(const json::Value& v, Kind& out);
json::Result<void> decode(const json::Value& v, Status& out);
json::Result<void> decode(const json::Value& v, Detail& out);
json::Result<void> decode(const json::Value& v, Entry& out);

class Storage {
 public:
  virtual ~Storage() = default;
  [[nodiscard]] virtual std::optional<std::string> load() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> save(std::string_view bytes) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> clear() = 0;
};

// What enable_persistence found.
struct Restore {
  enum class Code { Restored, Nothing, Unreadable };
  Code code = Code::Nothing;
  std::size_t entries = 0;             // Restored
  std::optional<SnapshotError> error;  // Unreadable
  // "Restored { entries: 12 }", "Nothing", "Unreadable(UnsupportedVersion(2))",
  // "Unreadable(Malformed(\"…\"))".
  [[nodiscard]] std::string debug_text() const;
};

inline constexpr std::size_t kMaxEntries = 80;

class ActivityLog {
 public:
  using Logger = std::function<void(const std::string&)>;

  explicit ActivityLog(Clock& clock) : clock_(clock) {}

  std::string begin(Kind kind, std::string title, std::optional<std::uint32_t> turn);
  void succeed(std::string_view id, std::optional<std::string> result = std::nullopt);
  void fail(std::string_view id, std::string message);
  void cancel(std::string_view id);
  void add_detail(std::string_view id, std::string label, std::string value);
  void record_usage(const std::string& model_id, const TokenUsage& usage);
  void record_free_turn();
  void clear();
  // Writes the log through the storage; a failure is logged and answered (its text).
  std::expected<void, std::string> save_now();
  Restore enable_persistence(std::unique_ptr<Storage> storage);
  void set_logger(Logger logger) { logger_ = std::move(logger); }

  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }
  [[nodiscard]] const SessionUsage& session_usage() const { return usage_; }

 private:
  Entry* find(std::string_view id);
  Timestamp now() const;
  void log(const std::string& line) const;

  Clock& clock_;
  std::vector<Entry> entries_;  // newest first
  SessionUsage usage_;
  std::unique_ptr<Storage> storage_;  // none until enable_persistence
  Logger logger_;                     // none until set_logger
};

}  // namespace quorbit::core::activity
