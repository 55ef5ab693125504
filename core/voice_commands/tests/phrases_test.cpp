// The generated phrase tables: their sizes, per-action counts, order and sample rows.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/voice_commands/phrases.h"
#include "core/voice_commands/targets.h"

namespace vc = quorbit::core::voice_commands;

namespace {

// emplace keeps the first row when a phrase occurs twice, so a duplicate would go unnoticed here;
// the uniqueness check in SortedLongestFirstAndUniqueWithinByteLimits is what catches one.
std::map<std::string, std::string> by_phrase() {
  std::map<std::string, std::string> m;
  for (const auto& row : vc::builtin_phrases()) m.emplace(row.phrase, std::string(row.action));
  return m;
}

TEST(BuiltinPhrases, CountsPerActionAndInTotal) {
  // The generated count is 466 higher than the number of rows in the table, so the two figures are
  // pinned separately and one can change without the other.
  EXPECT_EQ(vc::generated_phrase_count(), 19343u);
  const auto& rows = vc::builtin_phrases();
  EXPECT_EQ(rows.size(), 18877u);
  std::map<std::string_view, int> counts;
  for (const auto& row : rows) ++counts[row.action];
  // These fourteen counts add up to the 18877 rows above. Comparing whole maps also fails when a
  // row carries an action that is not listed, which a lookup per action would miss.
  const std::map<std::string_view, int> expected = {
      {"region", 1280},    {"screen", 4045},     {"window", 378},     {"record_screen", 53}, {"record_window", 24},
      {"record_area", 96}, {"copy_image", 4584}, {"copy_text", 2484}, {"color", 2062},       {"copy_color", 3748},
      {"bookmark", 104},   {"open_library", 7},  {"open_editor", 6},  {"open_settings", 6}};
  EXPECT_EQ(counts, expected);
}

TEST(BuiltinPhrases, SortedLongestFirstAndUniqueWithinByteLimits) {
  const auto& rows = vc::builtin_phrases();
  std::set<std::string> seen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& p = rows[i].phrase;
    EXPECT_TRUE(seen.insert(p).second) << p;
    // Both limits are reached: "save it" has 7 bytes and the first row has 64.
    EXPECT_GE(p.size(), 7u);
    EXPECT_LE(p.size(), 64u);
    if (i > 0) {
      const auto& prev = rows[i - 1].phrase;
      // Comparing neighbours is enough, because the order is transitive: more bytes first, and
      // plain byte order between phrases of equal length.
      EXPECT_TRUE(prev.size() > p.size() || (prev.size() == p.size() && prev < p)) << prev << " / " << p;
    }
  }
  // The first two rows have equal length and differ only in "into" and "onto", so they show the
  // tie rule: "i" sorts before "o".
  EXPECT_EQ(rows[0].phrase, "place the highlighted eyedropper colour value into the clipboard");
  EXPECT_EQ(rows[1].phrase, "place the highlighted eyedropper colour value onto the clipboard");
  EXPECT_EQ(rows[0].action, "copy_color");
  auto n = rows.size();
  EXPECT_EQ(rows[n - 3].phrase, "save it");
  EXPECT_EQ(rows[n - 2].phrase, "snap it");
  EXPECT_EQ(rows[n - 1].phrase, "snip it");
  EXPECT_EQ(rows[n - 1].action, "region");
}

TEST(BuiltinPhrases, SampleRows) {
  auto table = by_phrase();
  // "copy this" is a prefix of "copy this caller" but has another action. With the longest rows
  // first, a scan in table order meets the longer wording before the shorter one.
  const std::vector<std::pair<std::string, std::string>> present = {{"copy this caller", "copy_color"},
                                                                    {"copy this", "copy_image"},
                                                                    {"screenshot", "region"},
                                                                    {"take a screenshot", "region"},
                                                                    {"full screen", "screen"},
                                                                    {"fullscreen", "screen"},
                                                                    {"take me a full screenshot", "screen"},
                                                                    {"an full screenshot", "screen"},
                                                                    {"capture the full screen", "screen"},
                                                                    {"copy the full screen", "copy_image"},
                                                                    {"record the full screen", "record_screen"},
                                                                    {"grab the scholar", "color"},
                                                                    {"what is the hex code", "color"},
                                                                    {"show a library", "open_library"},
                                                                    {"copy the words I circled", "copy_text"}};
  for (const auto& [phrase, action] : present) {
    // This must be a fatal assertion: operator[] on the next line would insert an empty action for
    // a missing phrase and report a misleading mismatch.
    ASSERT_TRUE(table.contains(phrase)) << phrase;
    EXPECT_EQ(table[phrase], action) << phrase;
  }
  // Fragments of present phrases must not become commands by themselves. "copy" would also fall
  // below the 7-byte minimum.
  for (std::string absent : {"copy caller", "copy", "the full screen"}) EXPECT_FALSE(table.contains(absent)) << absent;
}

TEST(LibraryWords, CountOrderAndFlags) {
  const auto& rows = vc::library_words();
  EXPECT_EQ(rows.size(), 11417u);
  EXPECT_EQ(rows.front().lead_in, "all of my screen shots that mentions");
  EXPECT_EQ(rows[rows.size() - 2].lead_in, "for");
  EXPECT_FALSE(rows[rows.size() - 2].stands_alone);
  EXPECT_EQ(rows.back().lead_in, "one");
  EXPECT_TRUE(rows.back().stands_alone);
  int alone = 0;
  std::set<std::string> leads;
  for (const auto& r : rows) {
    // The flag adds 0 or 1, so the sum is the number of lead-ins that stand alone.
    alone += r.stands_alone;
    // Uniqueness is by wording alone, so the same lead-in cannot appear twice with different
    // flags.
    EXPECT_TRUE(leads.insert(r.lead_in).second) << r.lead_in;
  }
  EXPECT_EQ(alone, 40);
  for (std::string p : {"quorbit for", "in quorbit for", "through quorbit for", "my captures for"})
    EXPECT_TRUE(leads.contains(p)) << p;
}

TEST(FullScreenTargets, HasTheListedPhrases) {
  const auto& t = vc::full_screen_targets();
  EXPECT_EQ(t.size(), 113u);
  // This list is not sorted by length as the phrase table is: "screen" comes before the longer
  // "the current screen". The checks pin its ends and its second entry.
  EXPECT_EQ(t.front(), "screen");
  EXPECT_EQ(t[1], "the current screen");
  EXPECT_EQ(t.back(), "fullscreen");
}

}  // namespace
