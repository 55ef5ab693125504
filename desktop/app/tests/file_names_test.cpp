// Default file names: cleaning, trimming, reserved names and the local date.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/time/time.h"
#include "desktop/app/file_names.h"

namespace quorbit::desktop::file_names {
namespace {

// Feeds titles to dated() and compares whole file names, built from the cleaned title or the
// fallback, then the local time, then the extension. The time is the creation time if it can be
// parsed, otherwise the fixed now.
TEST(DatedFileNames, CleanTheTitleAndAddTheLocalTime) {
  // Local time is part of the names, so the zone is pinned; otherwise the expected hours would
  // depend on the machine.
  setenv("TZ", "UTC", 1);
  tzset();
  auto now = *core::parse_rfc3339("2025-03-07T09:05:01.000Z");
  const std::string when = " 2025-03-07 at 09.05.01";
  struct Case {
    std::string title;
    std::string fallback;
    std::optional<std::string> created;
    std::string extension;
    std::string name;
  };
  // 90 bytes in all. The limit of 80 falls inside the 27th character, so the name keeps 26 whole
  // ones, 78 bytes.
  std::string three_byte;  // 30 × "€"
  for (int i = 0; i < 30; ++i) three_byte += "\xE2\x82\xAC";
  // "con.notes" gets an underscore because "con" stands alone before the first dot; "COM1" needs
  // none, as the date follows it directly. 09:05:01+02:00 becomes 07.05.01 in UTC.
  const std::vector<Case> cases = {
      {"  My: shot?.png ", "Screenshot", {}, "png", "My_ shot_" + when + ".png"},
      {"...", "Screenshot", {}, "png", "Screenshot" + when + ".png"},
      {"Report.PNG", "Screenshot", {}, "png", "Report.PNG" + when + ".png"},
      {"photo.png.png", "Screenshot", {}, "png", "photo.png" + when + ".png"},
      {"con.notes", "Screenshot", {}, "png", "_con.notes" + when + ".png"},
      {"COM1", "Screenshot", {}, "png", "COM1" + when + ".png"},
      {"a\tb", "Screenshot", {}, "png", "ab" + when + ".png"},
      {std::string(100, 'x'), "Screenshot", {}, "png", std::string(80, 'x') + when + ".png"},
      {three_byte, "Screenshot", {}, "png", three_byte.substr(0, 78) + when + ".png"},
      {"Holiday", "Screenshot", "2025-03-07T09:05:01+02:00", "png", "Holiday 2025-03-07 at 07.05.01.png"},
      {"Holiday", "Screenshot", "yesterday", "png", "Holiday" + when + ".png"},
      {"", "Recording", {}, "mp4", "Recording" + when + ".mp4"},
      {"\xC2\x85 . x . \xC2\xA0", "Screenshot", {}, "png", "x" + when + ".png"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> created;
    if (c.created) created = *c.created;
    EXPECT_EQ(records::file_names::dated(c.title, c.fallback, created, c.extension, now), c.name) << c.title;
  }
}

}  // namespace
}  // namespace quorbit::desktop::file_names
