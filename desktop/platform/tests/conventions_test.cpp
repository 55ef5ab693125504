// The platform conventions table: strict loading, the Linux entry, placeholders.
#include <gtest/gtest.h>

#include "desktop/platform/conventions.h"

namespace quorbit::platform::conventions {
namespace {

TEST(Conventions, TheBundledTableLoadsAndLinuxHasOurCapabilities) {
  // The values below are those of the Linux entry, so the test passes only where current() yields
  // that entry.
  const auto& linux_entry = current();
  EXPECT_EQ(linux_entry.device_name, "computer");
  EXPECT_EQ(linux_entry.reveal_in_file_manager, "Show in file manager");
  EXPECT_EQ(linux_entry.quit_app, "Quit Quorbit");
  EXPECT_EQ(linux_entry.trash.from_library, "from the library\u2019s Trash");
  EXPECT_TRUE(linux_entry.capabilities.window_capture);
  EXPECT_TRUE(linux_entry.capabilities.dictation_microphone);
  EXPECT_TRUE(linux_entry.capabilities.copy_files);
  EXPECT_FALSE(linux_entry.capabilities.apple_intelligence);
  EXPECT_FALSE(linux_entry.capabilities.share_items);
  EXPECT_TRUE(linux_entry.default_shortcuts.empty());
  EXPECT_FALSE(linux_entry.dialog_primary_first);

  // The keys are compared in the order the container yields them, which has to be alphabetical:
  // full screen, region, window.
  std::vector<std::string> keys;
  for (const auto& [key, binding] : all().windows.default_shortcuts) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"capture_full_screen_hot_key", "capture_region_hot_key",
                                            "capture_window_hot_key"}));
  EXPECT_EQ(all().windows.default_shortcuts.at("capture_window_hot_key").modifiers, 2048u);
  EXPECT_TRUE(all().macos.default_shortcuts.empty());
}

TEST(Conventions, AMissingOrExtraKeyIsRejected) {
  auto table = core::json::parse(bundled_text());
  ASSERT_TRUE(table);
  // Each case edits its own copy of the valid table, so the one change made is the only possible
  // reason for the refusal.
  auto missing = *table;
  missing["linux"].erase("dialogPrimaryFirst");
  auto r = parse(core::json::to_compact(missing));
  ASSERT_FALSE(r);
  // The message names the key as the JSON spells it, dialogPrimaryFirst, not as the struct member
  // does.
  EXPECT_EQ(r.error().message, "missing field `dialogPrimaryFirst`");

  auto extra = *table;
  // The extra key sits one level down, inside capabilities, which shows that the strictness covers
  // nested objects as well as the entries themselves.
  extra["macos"]["capabilities"]["teleport"] = true;
  r = parse(core::json::to_compact(extra));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("unknown field `teleport`"), std::string::npos);
}

TEST(Conventions, PlaceholdersWithoutAValueStayAsWritten) {
  EXPECT_EQ(fill("Move {count} items to Trash?", {{"count", "3"}}), "Move 3 items to Trash?");
  EXPECT_EQ(fill("Move {count} items to Trash?", {}), "Move {count} items to Trash?");
  // Adjacent placeholders give "12". Braces around text with spaces, and a brace that is never
  // closed, are copied through unchanged.
  EXPECT_EQ(fill("{a}{b} {not a word} {", {{"a", "1"}, {"b", "2"}}), "12 {not a word} {");
}

}  // namespace
}  // namespace quorbit::platform::conventions
