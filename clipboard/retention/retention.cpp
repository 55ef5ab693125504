// Clipboard retention (see retention.h).
#include "clipboard/retention/retention.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace quorbit::clipboard {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kMiB = 1'048'576;

std::int64_t bytes_of(const Entry& e) { return std::max<std::int64_t>(e.byte_count, 0); }

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_add_overflow(a, b, &out)) return std::numeric_limits<std::int64_t>::max();
  return out;
}

}  // namespace

std::int64_t age_ms(std::int64_t now_ms, std::int64_t then_ms) {
  std::int64_t out;
  if (__builtin_sub_overflow(now_ms, then_ms, &out))
    return then_ms < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

Retention Retention::from_settings(std::int64_t retention_days, bool keep_forever, std::int64_t max_entries,
                                   std::int64_t max_storage_mb, std::int64_t secret_lifetime_minutes) {
  Retention r;
  r.max_age_ms = std::clamp<std::int64_t>(retention_days, 1, 365) * kDayMs;
  r.secret_lifetime_ms = std::clamp<std::int64_t>(secret_lifetime_minutes, 1, 1440) * 60'000;
  r.max_entries = std::clamp<std::int64_t>(max_entries, 0, 1'000'000);
  r.max_bytes = std::clamp<std::int64_t>(max_storage_mb, 0, 1'048'576) * kMiB;
  r.keep_forever = keep_forever;
  return r;
}

std::unordered_set<std::string> Retention::dropped(std::span<const Entry> entries, std::int64_t now_ms) const {
  std::unordered_set<std::string> out;
  std::vector<const Entry*> candidates;
  candidates.reserve(entries.size());
  for (const Entry& e : entries) {
    std::optional<std::int64_t> limit;
    if (e.secret)
      limit = secret_lifetime_ms;
    else if (!e.pinned && !keep_forever)
      limit = max_age_ms;
    if (limit && age_ms(now_ms, e.copied_at) >= *limit) {
      out.insert(e.id);
      continue;
    }
    if (!e.pinned) candidates.push_back(&e);
  }
  if (max_entries <= 0 && max_bytes <= 0) return out;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Entry* a, const Entry* b) { return a->copied_at < b->copied_at; });
  std::int64_t count = static_cast<std::int64_t>(candidates.size());
  std::int64_t total = 0;
  for (const Entry* e : candidates) total = saturating_add(total, bytes_of(*e));
  auto over = [&] { return (max_entries > 0 && count > max_entries) || (max_bytes > 0 && total > max_bytes); };
  for (const Entry* e : candidates) {
    if (!over()) break;
    out.insert(e->id);
    --count;
    total -= bytes_of(*e);
  }
  return out;
}

Room Retention::room_for(std::span<const Entry> stored, std::span<const Entry> incoming, std::int64_t now_ms) const {
  Room room;
  std::optional<std::int64_t> oldest;
  for (const Entry& e : incoming)
    if (!e.pinned && !e.secret) oldest = oldest ? std::min(*oldest, e.copied_at) : e.copied_at;
  if (oldest && !keep_forever) {
    std::int64_t age = age_ms(now_ms, *oldest);
    if (age >= max_age_ms) {
      std::int64_t days = age / kDayMs + max_age_ms / kDayMs + 1;
      if (days < 366)
        room.retention_days = days;
      else
        room.keep_forever = true;
    }
  }
  std::int64_t n = 0;
  std::int64_t total = 0;
  for (auto list : {stored, incoming}) {
    for (const Entry& e : list) {
      if (e.pinned) continue;
      ++n;
      total = saturating_add(total, bytes_of(e));
    }
  }
  if (max_entries > 0 && n > max_entries) {
    std::int64_t wanted = n + max_entries;
    room.max_entries = wanted <= 1'000'000 ? wanted : 0;
  }
  if (max_bytes > 0 && total > max_bytes) {
    std::int64_t needed = saturating_add(total, max_bytes);
    std::int64_t mb = needed / kMiB + (needed % kMiB != 0 ? 1 : 0);
    room.max_storage_mb = mb <= 1'000'000 ? mb : 0;
  }
  return room;
}

}  // namespace quorbit::clipboard
