// Item checks, tag forms, PNG decoding, bookmark addresses and derived tags.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library/tests/fixtures.h"
#include "library/tests/png_fixture.h"
#include "library/validate.h"

namespace quorbit::library {
namespace {

using testing::sample_item;

std::string error_of(const Result<void>& r) { return r ? "ok" : r.error().message; }

constexpr std::string_view kLimit = "Title, context, or tag count exceeds the library limit";
constexpr std::string_view kTags = "Tags must contain 1–100 printable characters";

TEST(Validate, EditLimits) {
  std::string emoji;
  for (int i = 0; i < 500; ++i) emoji += "😀";
  EXPECT_EQ(error_of(validate_edit(std::string(500, 'a'), 0, {})), "ok");
  EXPECT_EQ(error_of(validate_edit(emoji, 0, {})), "ok");
  EXPECT_EQ(error_of(validate_edit(std::string(501, 'a'), 0, {})), kLimit);
  EXPECT_EQ(error_of(validate_edit("", 16'777'216, {})), "ok");
  EXPECT_EQ(error_of(validate_edit("", 16'777'217, {})), kLimit);
  EXPECT_EQ(error_of(validate_edit("", 0, std::vector<std::string>(101, "a"))), kLimit);
  const std::vector<std::pair<std::string, std::string_view>> tags{
      {"   ", kTags},          {"a\tb", kTags}, {std::string(100, 'x'), "ok"}, {std::string(101, 'x'), kTags},
      {"\u3000ＡＢＣ ", "ok"},
  };
  for (const auto& [tag, expected] : tags) EXPECT_EQ(error_of(validate_edit("", 0, {tag})), expected) << tag;
}

TEST(Validate, TagForms) {
  EXPECT_EQ(display_tag("  ＲｅＤ\u3000"), "ReD");
  EXPECT_EQ(tag_key("  ＲｅＤ\u3000"), "red");
  EXPECT_EQ(tag_key("ΟΔΟΣ"), "οδος");  // final sigma
  EXPECT_EQ(display_tag("ﬁle"), "file");
}

TEST(Validate, ItemRules) {
  Item item = sample_item();
  EXPECT_EQ(error_of(validate_item(item)), "ok");
  struct Case {
    std::function<void(Item&)> change;
    std::string expected;
  };
  const std::vector<Case> cases{
      {[](Item& i) { i.format_version = 2; }, "This library uses unsupported format version 2; no data was changed"},
      {[](Item& i) { i.id = "X"; }, "IDs must be canonical lowercase UUIDs"},
      {[](Item& i) { i.parent_revision_id = i.revision_id; }, "Revision cannot be its own parent"},
      {[](Item& i) { i.tags[0].added_at = "yesterday"; }, "Invalid metadata timestamp"},
      {[](Item& i) { i.context.capture_mode = ""; }, "Capture context has an invalid timestamp, mode, or size"},
      {[](Item& i) {
         i.context.region = Rect{0, 0, -1, 1};
       },
       "Capture geometry must contain finite coordinates and nonnegative dimensions"},
      {[](Item& i) { i.context.sources[0].visible_fraction = 1.0000001; },
       "Capture source information exceeds its limits"},
      {[](Item& i) { i.context.sources[0].elements.resize(10'001); }, "Capture source information exceeds its limits"},
      {[](Item& i) { i.context.sources[0].elements[0].frame.x = INFINITY; },
       "Capture geometry must contain finite coordinates and nonnegative dimensions"},
      {[](Item& i) { i.payload.value = TextPayload{""}; }, "Invalid text payload size"},
      {[](Item& i) { i.payload.value = ColorPayload{"#12345"}; }, "Color must use the sRGB #RRGGBB format"},
      {[](Item& i) { i.payload.value = ColorPayload{"1234567"}; }, "Color must use the sRGB #RRGGBB format"},
      {[](Item& i) { i.payload.value = ColorPayload{"#aBc0De"}; }, "ok"},
      {[](Item& i) {
         i.context.region = Rect{0, 0, -0.0, 1};
       },
       "ok"},
      {[](Item& i) { i.context.sources[0].elements.resize(10'000); }, "ok"},
      {[](Item& i) { i.context.sources[0].visible_fraction = 1.0; }, "ok"},
      {[](Item& i) {
         i.tags.assign(100, Tag{"t", TagSource::manual, "2024-05-01T08:00:00Z", false});
         i.tags.push_back(Tag{"\t", TagSource::manual, "2024-05-01T08:00:00+02:00", true});
       },
       "ok"},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    Item changed = item;
    cases[n].change(changed);
    EXPECT_EQ(error_of(validate_item(changed)), cases[n].expected) << "case " << n;
  }
}

TEST(Validate, AssetsAndRecordings) {
  Asset a = testing::png_asset(std::string(64, 'a'));
  EXPECT_EQ(error_of(video::validate_asset(a)), "ok");
  Asset upper = a;
  upper.hash[3] = 'A';
  EXPECT_EQ(error_of(video::validate_asset(upper)), "Invalid media asset metadata");
  Asset jpeg = a;
  jpeg.mime_type = "image/jpeg";
  EXPECT_EQ(error_of(video::validate_asset(jpeg)), "Unsupported media asset type");
  Asset moved = a;
  moved.mime_type = "video/mp4";
  EXPECT_EQ(error_of(video::validate_asset(moved)), "Media path does not match its checksum");
  EXPECT_EQ(error_of(video::validate_dimensions(10, 10, 604'800)), "ok");
  for (double bad : std::vector<double>{604'800.001, 0.0, -0.0, -1.0, NAN, INFINITY}) {
    EXPECT_EQ(error_of(video::validate_dimensions(10, 10, bad)), "Invalid recording dimensions or duration") << bad;
  }
  EXPECT_EQ(error_of(video::validate_dimensions(20'000, 10'001, 1)), "Invalid recording dimensions or duration");

  Item item = sample_item();
  Asset recording = a;
  recording.mime_type = "video/mp4";
  recording.relative_path = video::relative_path(recording.hash);
  item.payload.value = VideoPayload{recording, a, 1};
  EXPECT_EQ(error_of(validate_item(item)), "ok");
  item.payload.value = VideoPayload{a, recording, 1};
  EXPECT_EQ(error_of(validate_item(item)), "Invalid video or poster asset type");
  item.payload.value = ImagePayload{recording};
  EXPECT_EQ(error_of(validate_item(item)), "Invalid image asset type");
}

TEST(Validate, PngDecoding) {
  const std::string wide = testing::make_png(2'000'000, 1);
  ASSERT_FALSE(wide.empty());
  EXPECT_EQ(error_of(validate_png(wide, 2'000'000, 1)), "ok");

  const std::string small = testing::make_png(10, 10);
  EXPECT_EQ(error_of(validate_png(small, 10, 11)), "PNG dimensions do not match the capture");
  EXPECT_EQ(error_of(validate_png(small, 0, 10)), "Image exceeds the supported size");
  EXPECT_EQ(error_of(validate_png(small, 20'000, 10'001)), "Image exceeds the supported size");
  EXPECT_EQ(*png_size(small), (std::pair<std::uint32_t, std::uint32_t>{10, 10}));

  // Cut inside the image data: the header still reads, the rows do not.
  auto idat = wide.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  std::string cut = wide.substr(0, idat + 40);
  auto r = validate_png(cut, 2'000'000, 1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Damaged PNG: ")) << r.error().message;

  std::string garbage = "not a png at all";
  EXPECT_TRUE(error_of(validate_png(garbage, 1, 1)).starts_with("Invalid PNG: "));
  EXPECT_TRUE(png_size(garbage).error().message.starts_with("Invalid PNG: "));
}

TEST(Validate, BookmarkAddresses) {
  constexpr std::string_view kSpace = "The page URL is too long or contains invalid whitespace";
  constexpr std::string_view kFull = "A full HTTP or HTTPS page URL is required";
  constexpr std::string_view kCreds = "A valid HTTP or HTTPS page URL without embedded credentials is required";
  const std::vector<std::pair<std::string, std::string_view>> cases{
      {"https://example.com/path?q=1#f", "ok"},
      {"HTTP://Example.COM", "ok"},
      {"https://bücher.de/", "ok"},
      {"http://127.0.0.1:8080/", "ok"},
      {"http://[::1]/", "ok"},
      {"https://example.com/ ", kSpace},
      {"https://exa\tmple.com/", kSpace},
      {"https://example.com/" + std::string(65'517, 'a'), kSpace},
      {"example", kFull},
      {"https://", kFull},
      {"http://exa mple.com", kFull},
      {"http://example.com:99999/", kFull},
      {"http://1.2.3.256/", kFull},
      {"http://[::1/", kFull},
      {"ftp://example.com/", kCreds},
      {"https://user@example.com/", kCreds},
      {"https://user:pw@example.com/", kCreds},
      {"mailto:someone@example.com", kCreds},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(error_of(validate_bookmark_url(url)), expected) << url;
  EXPECT_EQ(error_of(validate_bookmark_url("https://example.com/" + std::string(65'516, 'a'))), "ok");
}

TEST(Validate, DerivedTags) {
  std::vector<Tag> current(97, Tag{"x", TagSource::manual, "t", false});
  for (std::size_t i = 0; i < 97; ++i) current[i].name = fmt::format("t{}", i);
  current.push_back(Tag{"Hidden", TagSource::manual, "t", true});
  current.push_back(Tag{"h2", TagSource::manual, "t", true});
  current.push_back(Tag{"h3", TagSource::manual, "t", true});
  auto added = derived_tags(current, {"hidden", "Cat", "cat", " ", "Dog", "Emu", "Fox"}, "now");
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added[0], (Tag{"Cat", TagSource::model, "now", false}));
  EXPECT_EQ(added[1].name, "Dog");
  EXPECT_EQ(added[2].name, "Emu");
  current.resize(100);
  for (auto& t : current) t.suppressed = false;
  EXPECT_TRUE(derived_tags(current, {"new"}, "now").empty());
}

TEST(Validate, Helpers) {
  EXPECT_EQ(color::rgb_text("#0a0B0c"), "rgb(10, 11, 12)");
  EXPECT_EQ(color::rgb_text("#FF8000"), "rgb(255, 128, 0)");
  EXPECT_FALSE(color::rgb_text("#12345"));
  using sources::is_system_overlay_source;
  EXPECT_TRUE(is_system_overlay_source("Dock", std::nullopt));
  EXPECT_TRUE(is_system_overlay_source(" Control Center ", std::string("  ")));
  EXPECT_FALSE(is_system_overlay_source("Dock", std::string("com.example.dock")));
  EXPECT_TRUE(is_system_overlay_source("x", std::string("COM.APPLE.DOCK")));
  EXPECT_FALSE(is_system_overlay_source("x", std::string(" com.apple.dock")));
}

}  // namespace
}  // namespace quorbit::library
