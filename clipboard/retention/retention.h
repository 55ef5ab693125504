// The limits that bound the clipboard history and which entries they remove. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

#include "clipboard/entry/entry.h"

namespace quorbit::clipboard {

// How far the limits would have to be raised so that an import is not thrown away at once.
struct Room {
  std::optional<std::int64_t> retention_days;  // new retention in days
  std::optional<std::int64_t> max_entries;     // new entry limit; 0 = no limit
  std::optional<std::int64_t> max_storage_mb;  // new storage limit in MiB; 0 = no limit
  bool keep_forever = false;                   // ordinary entries would never expire by age

  bool is_needed() const { return retention_days || max_entries || max_storage_mb || keep_forever; }
  friend bool operator==(const Room&, const Room&) = default;
};

struct Retention {
  std::int64_t max_age_ms = 2'592'000'000;    // ordinary entries older than this go (30 days)
  std::int64_t secret_lifetime_ms = 300'000;  // secrets older than this go (5 minutes)
  std::int64_t max_entries = 1000;            // most unpinned entries kept; 0 = no limit
  std::int64_t max_bytes = 536'870'912;       // most bytes of unpinned entries kept; 0 = no limit
  bool keep_forever = false;                  // ordinary entries never expire by age

  // Clamps each setting to its accepted range and converts it to milliseconds or bytes.
  static Retention from_settings(std::int64_t retention_days, bool keep_forever, std::int64_t max_entries,
                                 std::int64_t max_storage_mb, std::int64_t secret_lifetime_minutes);

  // The ids of the entries that must be removed now: expired by age (pinned ordinary
  // entries never), then the oldest unpinned ones while the count or size is over.
  // Among equal copy times the entry earlier in `entries` goes first.
  std::unordered_set<std::string> dropped(std::span<const Entry> entries, std::int64_t now_ms) const;

  Room room_for(std::span<const Entry> stored, std::span<const Entry> incoming, std::int64_t now_ms) const;

  friend bool operator==(const Retention&, const Retention&) = default;
};

// now − then, saturating at the limits of a signed 64-bit integer.
std::int64_t age_ms(std::int64_t now_ms, std::int64_t then_ms);

}  // namespace quorbit::clipboard
