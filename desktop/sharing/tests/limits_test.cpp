// Refusal wording: retry guidance, Retry-After reading, number formats and limit bodies.
#include "desktop/sharing/limits.h"

#include <gtest/gtest.h>

namespace quorbit::desktop::sharing {
namespace {

// From 60 seconds up, the wait is rounded up to whole minutes and then split into hours and
// minutes, so the user is not told to come back too early.
TEST(ShareLimits, RetryGuidance) {
  EXPECT_EQ(retry_guidance(std::nullopt), "Please try again later.");
  struct Case {
    std::uint64_t seconds;
    std::string text;
  };
  // 61 s rounds up to 2 minutes. 3601 s becomes 61 minutes, worded as 1 hour and 1 minute. 172800
  // s stays at 48 hours because there is no unit for days.
  for (const auto& c : std::vector<Case>{{1, "1 second"},
                                         {59, "59 seconds"},
                                         {60, "1 minute"},
                                         {61, "2 minutes"},
                                         {3600, "1 hour"},
                                         {3601, "1 hour and 1 minute"},
                                         {7260, "2 hours and 1 minute"},
                                         {172800, "48 hours"}})
    EXPECT_EQ(retry_guidance(c.seconds), "Try again in about " + c.text + ".") << c.seconds;
}

// The accepted values are whole seconds from 1 to 172800, which is two days.
TEST(ShareLimits, RetryAfterValues) {
  EXPECT_EQ(retry_seconds("+30"), 30u);
  EXPECT_EQ(retry_seconds("90"), 90u);
  EXPECT_EQ(retry_seconds("172800"), 172800u);
  // The HTTP date form, spaces, fractions and a number too big for 64 bits all give no value, just
  // as a zero or a negative one does.
  for (std::string_view bad :
       {"0", "-5", "172801", "Wed, 21 Oct 2015 07:28:00 GMT", "+", "", " 5", "1.5", "99999999999999999999999"})
    EXPECT_EQ(retry_seconds(bad), std::nullopt) << bad;
  EXPECT_EQ(retry_seconds(std::nullopt), std::nullopt);
}

TEST(ShareLimits, NumberWording) {
  EXPECT_EQ(readable_bytes(0), "0 bytes");
  EXPECT_EQ(readable_bytes(1), "1 byte");
  EXPECT_EQ(readable_bytes(1023), "1023 bytes");
  EXPECT_EQ(readable_bytes(1024), "1 KB");
  // The decimal is cut off, not rounded: 1100 / 1024 is 1.07, which rounding would turn into 1.1.
  EXPECT_EQ(readable_bytes(1100), "1 KB");
  EXPECT_EQ(readable_bytes(1536), "1.5 KB");
  EXPECT_EQ(readable_bytes(262144), "256 KB");
  EXPECT_EQ(readable_bytes(20971520), "20 MB");
  // The ull suffix matters, since 3 << 30 does not fit a 32-bit int.
  EXPECT_EQ(readable_bytes(3ull << 30), "3 GB");
  // GB is the largest unit. The value is one byte short of 17179869184 GB, so a calculation in
  // double would round up to that number.
  EXPECT_EQ(readable_bytes(UINT64_MAX), "17179869183.9 GB");
  EXPECT_EQ(amount(1), "1 upload");
  EXPECT_EQ(amount(2), "2 uploads");
  EXPECT_EQ(pixels(40'000'000), "40 million");
  // Only whole millions get the short wording; 1.5 million falls back to plain digits.
  EXPECT_EQ(pixels(1'500'000), "1500000");
}

TEST(ShareLimits, LimitBodies) {
  // Puts the body before the retry value, so that cases without a Retry-After can leave it out.
  auto sentence = [](long status, std::string body, std::optional<std::string_view> retry = std::nullopt) {
    return read_api_error(status, retry, body);
  };
  EXPECT_EQ(sentence(429, R"({"code":"network_hourly_count_limit"})"),
            "Sharing is temporarily limited. Please try again later.");
  // A limit of 0 is not quoted to the user; the general sentence for the status is used.
  EXPECT_EQ(sentence(413, R"({"code":"image_too_large","limit":0})"),
            "This item exceeds the sharing size limit. Crop the image or shorten the text before trying again.");
  EXPECT_EQ(sentence(413, R"({"code":"image_too_large","limit":1000000000001})"), sentence(413, "{}"));
  // A code that does not belong to the status counts for nothing, so the answer equals the one for
  // an empty object.
  EXPECT_EQ(sentence(413, R"({"code":"request_rate_limit"})"), sentence(413, "{}"));
  EXPECT_EQ(sentence(413, R"({"code":"text_too_large","limit":262144,"extra":true})"),
            "This text is too large to share. The limit is 256 KB of text. Shorten it or share it in smaller parts.");
  EXPECT_EQ(sentence(413, R"({"code":"image_dimensions_exceeded","limit":32768})"),
            "This screenshot is too wide or tall to share. Each side must be 32768 pixels or less. Crop the image and "
            "try again.");
  EXPECT_EQ(sentence(413, R"({"code":"image_pixels_exceeded","limit":40000000})"),
            "This screenshot has too many pixels to share. The limit is 40 million pixels in total. Crop the image and "
            "try again.");
  // 1536 bytes reads as 1.5 KB, and the retry guidance is added as the last sentence.
  EXPECT_EQ(sentence(429, R"({"code":"network_daily_bytes_limit","limit":1536})", "59"),
            "This upload exceeds the remaining allowance for this network (1.5 KB per day). Try a smaller item, or "
            "wait for the allowance to reset. Try again in about 59 seconds.");
  EXPECT_EQ(sentence(429, R"({"code":"unknown_code"})"), "Sharing is temporarily limited. Please try again later.");
  // Text after the closing brace leaves only the general sentence for status 429.
  EXPECT_EQ(sentence(429, R"({"code":"service_daily_limit"} trailing)"),
            "Sharing is temporarily limited. Please try again later.");
  // With no body at all, the status alone picks the sentence.
  EXPECT_EQ(read_api_error(409, std::nullopt, std::nullopt),
            "This item is already being uploaded. Wait a few seconds and try again.");
  EXPECT_EQ(read_api_error(401, std::nullopt, std::nullopt),
            "This share could not be authorized. Create a new link or try again later.");
  EXPECT_EQ(read_api_error(422, std::nullopt, std::nullopt),
            "The sharing service could not accept this item. Try a smaller screenshot or shorter text.");
}

}  // namespace
}  // namespace quorbit::desktop::sharing
