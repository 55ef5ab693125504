// Sensitive-data requests over a fixture of recognised screen lines.
#include <gtest/gtest.h>

#include "core/intent/sensitive.h"

namespace quorbit::core::intent {
namespace {

using S = SensitiveKind;
using geometry::Rect;

TEST(Sensitive, ParsesRequests) {
  struct Case {
    const char* text;
    std::optional<SensitiveIntent> expected;
  };
  const Case cases[] = {
      {"Hide my phone number and email", SensitiveIntent{{S::Email, S::Phone}, true}},
      {"Blur the pii", SensitiveIntent{{S::Email, S::Phone, S::Card, S::KeyOrToken, S::IpAddress, S::Name}, false}},
      {"obscure names", SensitiveIntent{{S::Name}, false}},
      {"Please hide all of the emails on the screen.", SensitiveIntent{{S::Email}, true}},
      {"Hide emails and the weather", std::nullopt},
      {"hide emails and all the phone numbers", std::nullopt},
      {"Hide ip addresses plus passwords", SensitiveIntent{{S::KeyOrToken, S::IpAddress}, true}},
      {"black  out the api keys [P1]", SensitiveIntent{{S::KeyOrToken}, true}},
      {"hide , and", std::nullopt},
      {"circle the emails", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SensitiveIntent::parse(c.text), c.expected) << c.text;
}

// Recognised lines as the image analysis gives them: 10 pixels per character, 20 high.
ScreenText line(std::string text, double y) {
  const double chars = static_cast<double>(text.size());
  return ScreenText{std::move(text), Rect::of(100, y, chars * 10, 20)};
}

TEST(Sensitive, CoversExactlyTheMatchingWords) {
  const std::vector<ScreenText> screen = {
      line("Contact: ana@example.com", 0),
      line("Phone: 555-123-4567 [confidence 87%]", 40),
      line("Order # 555-123-4567", 80),
      line("Card 4111 1111 1111 1111", 120),
      line("Card 4111 1111 1111 1112", 160),
      line("api_key = a1b2c3d4e5", 200),
      line("Name: Ana Lima", 240),
      line("Server 10.0.0.12 is up", 280),
      line("thequickbrownfoxjumpsoverthelazydog", 320),
  };
  const SensitiveIntent all{{S::Email, S::Phone, S::Card, S::KeyOrToken, S::IpAddress, S::Name}, true};
  const auto [covers, reply] = all.covers(screen, 2000, 1000);
  EXPECT_EQ(reply, "Hid 1 email, 1 phone number, 1 card number, 1 key or token, 1 IP address, and 1 name.");
  ASSERT_EQ(covers.size(), 6u);
  for (const auto& c : covers) {
    EXPECT_EQ(c.kind, annotation::AnnotationKind::redact);
    EXPECT_EQ(c.color, annotation::AnnotationColor::black);
  }
  // "ana@example.com" starts at character 9 of 24: the box begins 0.8 characters before it.
  EXPECT_NEAR(*covers[0].x, 100 + 10 * (9 - 0.8), 1e-9);
  EXPECT_NEAR(*covers[0].width, 10 * (15 + 1.6), 1e-9);
  EXPECT_EQ(*covers[0].y, 0);  // 2.4 above the line, clipped to the image
  // The phone number after "Phone:" only; the confidence note is not part of the line.
  EXPECT_NEAR(*covers[1].x, 100 + (360.0 / 19) * (7 - 0.8), 1e-9);  // 19 characters once the note is cut
  EXPECT_NEAR(*covers[1].y, 40 - 2.4, 1e-9);
  EXPECT_NEAR(*covers[1].height, 24.8, 1e-9);
  EXPECT_NEAR(*covers[2].y, 120 - 2.4, 1e-9);  // the valid card; the failing one is not covered
  EXPECT_NEAR(*covers[3].y, 200 - 2.4, 1e-9);
  EXPECT_NEAR(*covers[4].y, 240 - 2.4, 1e-9);  // the name after its label (sorted by line)
  EXPECT_NEAR(*covers[5].y, 280 - 2.4, 1e-9);
}

TEST(Sensitive, RepliesCountOnlyWhatWasCovered) {
  const SensitiveIntent phones{{S::Email, S::Phone}, false};
  const auto [none, nothing] = phones.covers({}, 100, 100);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(nothing, "I couldn't find any emails or phone numbers on the screenshot.");

  // Two phone numbers and one e-mail: kind order and singular nouns.
  const std::vector<ScreenText> screen = {line("a@b.io call +1 415 555 0100", 0), line("Tel: 212-555-0199", 30)};
  const auto [covers, reply] = SensitiveIntent{{S::Email, S::Phone}, true}.covers(screen, 1000, 1000);
  EXPECT_EQ(covers.size(), 3u);
  EXPECT_EQ(reply, "Hid 1 email and 2 phone numbers.");

  // A hit on a line lying outside the image is neither covered nor counted.
  const std::vector<ScreenText> outside = {ScreenText{"Tel: 212-555-0199", Rect::of(5000, 5000, 170, 20)}};
  const auto [off, off_reply] = SensitiveIntent{{S::Phone}, true}.covers(outside, 1000, 1000);
  EXPECT_TRUE(off.empty());
  EXPECT_EQ(off_reply, "I couldn't find any phone numbers on the screenshot.");

  // With only phones requested, a 16-digit card number is no phone.
  const auto [card, card_reply] =
      SensitiveIntent{{S::Phone}, true}.covers({line("4111 1111 1111 1111", 0)}, 1000, 1000);
  EXPECT_TRUE(card.empty());
  EXPECT_EQ(sensitive::joined({"a", "b", "c"}, "or"), "a, b, or c");
}

}  // namespace
}  // namespace quorbit::core::intent
