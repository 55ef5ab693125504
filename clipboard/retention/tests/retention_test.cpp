// Retention: which entries the limits remove, and how far an import needs them raised.
#include "clipboard/retention/retention.h"

#include <gtest/gtest.h>

#include <limits>

#include <fmt/format.h>

namespace quorbit::clipboard {
namespace {

// Passed in as the current time in milliseconds, so the expected results don't depend on when the
// tests run.
constexpr std::int64_t kNow = 1'714'550'400'000;
// 24 * 60 * 60 * 1000 milliseconds. The 64-bit type matters: 400 * kDay is 34,560,000,000, too
// large for 32 bits.
constexpr std::int64_t kDay = 86'400'000;

Entry entry(std::string id, std::int64_t copied_at, std::int64_t bytes = 1, bool pinned = false, bool secret = false) {
  Entry e;
  e.id = std::move(id);
  e.copied_at = copied_at;
  e.byte_count = bytes;
  e.pinned = pinned;
  e.secret = secret;
  return e;
}

using Ids = std::unordered_set<std::string>;

// The default age limit is inclusive: an entry exactly 30 days old goes, one a millisecond younger
// stays. Secrets follow their own limit of 300,000 ms (5 minutes) in the same way. A time in the
// future gives a negative age and is kept, and for the smallest 64-bit time a plain now -
// copied_at would overflow, yet the entry must still count as old.
TEST(Retention, AgeLimits) {
  Retention r;
  std::vector<Entry> list{
      entry("at-limit", kNow - 30 * kDay),
      entry("inside", kNow - 30 * kDay + 1),
      entry("pinned-old", kNow - 400 * kDay, 1, true),
      entry("secret-expired", kNow - 300'000, 1, false, true),
      entry("secret-fresh", kNow - 299'999, 1, false, true),
      entry("future", kNow + kDay),
      entry("ancient", std::numeric_limits<std::int64_t>::min()),
  };
  EXPECT_EQ(r.dropped(list, kNow), (Ids{"at-limit", "secret-expired", "ancient"}));

  // With keep_forever set and both other limits at 0, which means no limit, secrets still expire.
  r.keep_forever = true;
  r.max_entries = 0;
  r.max_bytes = 0;
  EXPECT_EQ(r.dropped(list, kNow), (Ids{"secret-expired"}));
}

TEST(Retention, CountAndSizeApplyToUnpinnedEntriesOnly) {
  Retention r;
  r.max_entries = 2;
  std::vector<Entry> list{entry("d", kNow - 1), entry("c", kNow - 2), entry("b", kNow - 3), entry("a", kNow - 4)};
  // Ten pinned entries older than the rest: if they counted towards the limit of 2, more than "a"
  // and "b" would have to go.
  for (int i = 0; i < 10; ++i) list.push_back(entry(fmt::format("p{}", i), kNow - 100 - i, 1, true));
  EXPECT_EQ(r.dropped(list, kNow), (Ids{"a", "b"}));

  Retention bytes;
  bytes.max_entries = 0;
  bytes.max_bytes = 100;
  // The unpinned weights add up to 10 + 50 + 60 + 0 = 120, over the limit of 100. Dropping
  // "negative" frees nothing, dropping "old" leaves 60, and "big-pinned" is outside the sum.
  std::vector<Entry> sized{entry("new", kNow - 1, 10), entry("mid", kNow - 2, 50), entry("old", kNow - 3, 60),
                           entry("negative", kNow - 4, -500), entry("big-pinned", kNow - 5, 1000, true)};
  EXPECT_EQ(bytes.dropped(sized, kNow), (Ids{"negative", "old"}));  // the negative one is visited first but weighs 0

  // Equal times: the entry earlier in the list goes first.
  Retention one;
  one.max_entries = 1;
  EXPECT_EQ(one.dropped(std::vector<Entry>{entry("first", kNow), entry("second", kNow)}, kNow), (Ids{"first"}));

  // An entry dropped by age is not counted again.
  Retention both;
  both.max_entries = 1;
  EXPECT_EQ(both.dropped(std::vector<Entry>{entry("new", kNow), entry("old", kNow - 31 * kDay)}, kNow), (Ids{"old"}));
}

// The arguments are days, keep forever, entries, megabytes and minutes. Too small values rise to 1
// day and 1 minute, while negative counts and sizes become 0.
TEST(Retention, FromSettingsClamps) {
  auto low = Retention::from_settings(0, false, -5, -1, 0);
  EXPECT_EQ(low.max_age_ms, kDay);
  EXPECT_EQ(low.max_entries, 0);
  EXPECT_EQ(low.max_bytes, 0);
  EXPECT_EQ(low.secret_lifetime_ms, 60'000);
  auto high = Retention::from_settings(1000, true, 5'000'000, 2'000'000, 5000);
  EXPECT_EQ(high.max_age_ms, 365 * kDay);
  EXPECT_EQ(high.max_entries, 1'000'000);
  // The ll suffix makes the product 64-bit; 2^40 doesn't fit in an int.
  EXPECT_EQ(high.max_bytes, 1'048'576ll * 1'048'576);
  EXPECT_EQ(high.secret_lifetime_ms, 1440 * 60'000);
  EXPECT_TRUE(high.keep_forever);
  // Ties the defaults of Retention to the settings 30 days, 1000 entries, 512 MB and 5 minutes.
  EXPECT_EQ(Retention::from_settings(30, false, 1000, 512, 5), Retention{});
}

TEST(Retention, RoomForAnImport) {
  Retention r;
  EXPECT_EQ(r.room_for({}, std::vector<Entry>{entry("x", kNow - 40 * kDay)}, kNow).retention_days, 71);
  // 400 days is beyond the 365 that from_settings accepts, so the answer is to keep forever, with
  // no number of days.
  Room forever = r.room_for({}, std::vector<Entry>{entry("x", kNow - 400 * kDay)}, kNow);
  EXPECT_TRUE(forever.keep_forever);
  EXPECT_FALSE(forever.retention_days);
  // Pinned and secret incoming entries do not ask for a longer retention.
  EXPECT_FALSE(r.room_for({}, std::vector<Entry>{entry("p", kNow - 40 * kDay, 1, true)}, kNow).is_needed());

  std::vector<Entry> stored, incoming;
  for (int i = 0; i < 1000; ++i) stored.push_back(entry(fmt::format("s{}", i), kNow));
  for (int i = 0; i < 500; ++i) incoming.push_back(entry(fmt::format("i{}", i), kNow));
  // 1500 one-byte entries exceed the default count of 1000 but come nowhere near 512 MB, so just
  // the count has to rise.
  Room count = r.room_for(stored, incoming, kNow);
  EXPECT_EQ(count.max_entries, 2500);
  EXPECT_FALSE(count.max_storage_mb);

  Retention small;
  small.max_bytes = 1'048'576;
  Room size = small.room_for({}, std::vector<Entry>{entry("big", kNow, 3 * 1'048'576 + 1)}, kNow);
  EXPECT_EQ(size.max_storage_mb, 5);  // 4 MiB + 1 byte needed, rounded up

  Retention unlimited;
  // No count limit means nothing to raise, even for the same 1500 entries.
  unlimited.max_entries = 0;
  EXPECT_FALSE(unlimited.room_for(stored, incoming, kNow).is_needed());
}

}  // namespace
}  // namespace quorbit::clipboard
