// Decoding the other application's clipboard index.
#include "clipboard/ostrand/ostrand.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace quorbit::clipboard::ostrand {
namespace {

constexpr std::string_view kId = "8F2A9C3E-1B4D-4E5F-9A6B-7C8D9E0F1A2B";

std::string element(std::string_view fields) {
  return std::string(R"({"identifier": "8f2a9c3e1b4d4e5f9a6b7c8d9e0f1a2b", )") + std::string(fields) + "}";
}

Decoded decode_one(std::string_view fields) {
  auto d = decode_index(fmt::format("[{}]", element(fields)));
  EXPECT_TRUE(d.has_value());
  return d.value_or(Decoded{});
}

TEST(OstrandIndex, TopLevel) {
  auto empty = decode_index("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_EQ(empty->unreadable, 0u);

  // Anything but one JSON array: the JSON reader's sentence, naming line and column.
  struct Case {
    std::string_view bytes;
    std::string_view message;
  };
  const Case cases[] = {
      {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
      {"\n  {\"identifier\": \"x\"}\n", "invalid type: map, expected a sequence at line 2 column 3"},
      {"42", "invalid type: integer `42`, expected a sequence at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[{\"identifier\": \"8f2a\",\n \"kind\": \"te", "expected value at line 2 column 12"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]x", "trailing characters at line 1 column 3"},
      {"[1, @]", "expected value at line 1 column 5"},
      {"[\"\xff\"]", "invalid unicode code point at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto d = decode_index(c.bytes);
    ASSERT_FALSE(d) << c.bytes;
    EXPECT_EQ(d.error().message, c.message) << c.bytes;
  }
}

TEST(OstrandIndex, TextEntry) {
  auto d = decode_one(R"("kind": "text", "payloadText": "#ff0000", "previewText": "ignored", "copiedAt": 0,
    "sourceApplicationBundleIdentifier": "com.example.editor", "sourceApplicationName": "",
    "recognizedAgentSessionIdentifier": " Agent_Run_7 ", "isPinned": true, "futureKey": [1])");
  ASSERT_EQ(d.entries.size(), 1u);
  const Imported& i = d.entries[0];
  EXPECT_EQ(i.identifier, kId);
  EXPECT_EQ(i.entry.id, "8f2a9c3e-1b4d-4e5f-9a6b-7c8d9e0f1a2b");
  EXPECT_EQ(i.entry.copied_at, 978'307'200'000);
  EXPECT_EQ(i.entry.preview, "#ff0000");
  EXPECT_EQ(i.entry.color, "#FF0000");
  EXPECT_EQ(i.entry.facets, Facets{Facet::color});
  EXPECT_EQ(i.entry.byte_count, 7);
  EXPECT_EQ(i.entry.source_bundle_id, "com.example.editor");
  EXPECT_EQ(i.entry.source_name, std::nullopt);
  EXPECT_EQ(i.entry.agent_session, "agent-run-7");
  EXPECT_TRUE(i.entry.pinned);
  EXPECT_EQ(i.image_file, std::nullopt);
  EXPECT_EQ(i.thumbnail_file, std::string(kId) + ".jpg");
}

TEST(OstrandIndex, ImagesTimesAndSensitivity) {
  auto image = decode_one(R"("kind": "image", "copiedAt": "2024-05-01T10:00:00.1239+02:00", "payloadByteCount": -5,
    "imagePixelWidth": 640, "imagePixelHeight": null, "sensitivity": "confidential", "isPinned": true)");
  ASSERT_EQ(image.entries.size(), 1u);
  const Entry& e = image.entries[0].entry;
  EXPECT_EQ(e.kind, Kind::image);
  EXPECT_EQ(e.preview, "Image");
  EXPECT_EQ(e.byte_count, 0);
  EXPECT_EQ(e.copied_at, 1'714'550'400'123);
  EXPECT_EQ(e.image_width, 640u);
  EXPECT_EQ(e.image_height, std::nullopt);
  EXPECT_TRUE(e.secret);
  EXPECT_FALSE(e.pinned);
  EXPECT_EQ(image.entries[0].image_file, std::string(kId) + ".png");

  auto fraction = decode_one(R"("kind": "link", "payloadText": "not a link", "copiedAt": 1.0005, "sensitivity": "")");
  ASSERT_EQ(fraction.entries.size(), 1u);
  EXPECT_EQ(fraction.entries[0].entry.copied_at, 978'307'201'001);  // 1000.5 ms rounds away from zero
  EXPECT_EQ(fraction.entries[0].entry.kind, Kind::link);
  EXPECT_FALSE(fraction.entries[0].entry.secret);

  auto later_key_wins = decode_one(R"("kind": "text", "payloadText": "one", "payloadText": "two", "copiedAt": 0)");
  ASSERT_EQ(later_key_wins.entries.size(), 1u);
  EXPECT_EQ(later_key_wins.entries[0].entry.payload, "two");
}

TEST(OstrandIndex, UnreadableElementsAreSkippedAlone) {
  std::vector<std::string> bad{
      R"({"identifier": "nope", "kind": "text", "payloadText": "x", "copiedAt": 0})",
      element(R"("payloadText": "x", "copiedAt": 0)"),
      element(R"("kind": "text", "payloadText": "x", "copiedAt": 0, "isPinned": "yes")"),
      element(R"("kind": "text", "payloadText": "x", "copiedAt": 0, "isPinned": null)"),
      element(R"("kind": "text", "payloadText": "x", "copiedAt": true)"),
      element(R"("kind": "text", "payloadText": "x", "copiedAt": "yesterday")"),
      element(R"("kind": "text", "copiedAt": 0)"),
      element(R"("kind": "snippet", "copiedAt": 0)"),
      element(R"("kind": "image", "copiedAt": 0, "payloadByteCount": 1.5)"),
      element(R"("kind": "image", "copiedAt": 0, "previewText": 3)"),
      "42",
  };
  std::string index = "[";
  for (const auto& b : bad) index += b + ",";
  index += element(R"("kind": "snippet", "payloadText": "kept", "copiedAt": 0)") + "]";
  auto d = decode_index(index);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->unreadable, bad.size());
  ASSERT_EQ(d->entries.size(), 1u);
  EXPECT_EQ(d->entries[0].entry.kind, Kind::text);
  EXPECT_EQ(d->entries[0].entry.payload, "kept");
}

}  // namespace
}  // namespace quorbit::clipboard::ostrand
