// The capture policy: excluded applications, concealed marks and secret-looking text.
#include "clipboard/capture_policy/capture_policy.h"

#include <gtest/gtest.h>

namespace quorbit::clipboard::capture_policy {
namespace {

TEST(CapturePolicy, ExcludedApplications) {
  AppSet apps{"org.keepassxc.keepassxc"};
  EXPECT_FALSE(is_excluded(std::optional<std::string>{}, apps));
  EXPECT_FALSE(is_excluded(std::optional<std::string>{""}, apps));
  EXPECT_TRUE(is_excluded(std::optional<std::string>{"org.KeePassXC.KeePassXC"}, apps));
  EXPECT_FALSE(is_excluded(std::optional<std::string>{"org.gnome.gedit"}, apps));
}

TEST(CapturePolicy, ConcealedMarks) {
  EXPECT_TRUE(marks_concealed("x-kde-passwordManagerHint", "secret"));
  EXPECT_FALSE(marks_concealed("x-kde-passwordManagerHint", "other"));
  EXPECT_TRUE(marks_concealed("org.nspasteboard.ConcealedType", ""));
  EXPECT_FALSE(marks_concealed("text/plain", "secret"));
}

TEST(CapturePolicy, GeneratedPasswords) {
  EXPECT_TRUE(looks_like_a_generated_password("abcd-efGh-ijkl-mnop"));
  EXPECT_FALSE(looks_like_a_generated_password("abcd-efgh-ijkl-mnop"));
  EXPECT_FALSE(looks_like_a_generated_password("123e4567-e89b-12d3-a456-426614174000"));
  EXPECT_FALSE(looks_like_a_generated_password("Abc-def-ghi"));                   // 11 characters
  EXPECT_TRUE(looks_like_a_generated_password(" Abc-def-ghij "));                 // 12 once trimmed
  EXPECT_TRUE(looks_like_a_generated_password("Abc-" + std::string(60, 'b')));    // 64
  EXPECT_FALSE(looks_like_a_generated_password("Abcd-" + std::string(60, 'b')));  // 65
}

TEST(CapturePolicy, Secrets) {
  struct Case {
    std::string text;
    bool secret;
  };
  for (const auto& c : std::vector<Case>{
           {"password: hunter2x", true},
           {"password: ab", false},
           {"API_KEY=abcdef", true},
           {"-----BEGIN OPENSSH PRIVATE KEY-----\nabc", true},
           {"Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123", true},
           {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV", true},
           {"sk-proj-abcdefghijklmnop1234", true},
           {"AKIAABCDEFGHIJKLMNOP", true},
           {"token ghp_abcdefghijklmnopqrstuvwxyz0123456789", true},
           {"xoxb-1234567890-abcdefgh", true},
           {"Recovery codes: ABCD-EFGH-1234", true},
           {"ghs-abcdef123456-xyz9-lkjh", true},  // hyphenated token with a long mixed tail
           {"the-quick-brown-foxes-jumped", false},
           {"4111111111111111", true},
           {"4111 1111 1111 1111", true},
           {"4111-1111-1111", true},
           {"2024-05-01", false},
           {"1234 5678", false},
           {"card number: 4111 1111 1111", true},
           {"invoice: INV2024000123", true},
           {"invoice #: INV2024000123", false},  // the reference must follow the separator
           {"SSN: 078-05-1120", true},
           {"tax id: 12-3456789", true},
           {"hello world", false},
       }) {
    EXPECT_EQ(looks_like_a_secret(c.text), c.secret) << c.text;
  }
  // Only the first 4096 characters are examined.
  std::string late = std::string(5000, 'x') + " password: hunter22";
  EXPECT_FALSE(looks_like_a_secret(late));
  EXPECT_TRUE(looks_like_a_secret("password: hunter22 " + std::string(5000, 'x')));
}

}  // namespace
}  // namespace quorbit::clipboard::capture_policy
