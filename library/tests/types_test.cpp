// Library records: derivations, the two JSON layouts and the strict reader.
#include <gtest/gtest.h>

#include <cmath>

#include "library/tests/fixtures.h"
#include "library/types.h"

namespace quorbit::library {
namespace {

using testing::sample_item;

Item read_item(std::string_view text) {
  Item item;
  auto r = core::json::read(text, item);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return item;
}

std::string read_error(std::string_view text) {
  Item item;
  auto r = core::json::read(text, item);
  return r ? std::string("<read>") : r.error().message;
}

TEST(Records, GoldenPrettyAndCompactText) {
  Item item = sample_item();
  item.tags.clear();
  const std::string pretty = R"({
  "format_version": 1,
  "id": "0f8fad5b-d9cb-469f-a165-70867728950e",
  "revision_id": "7c9e6679-7425-40de-944b-e07fc1f90ae7",
  "parent_revision_id": null,
  "created_at": "2024-05-01T08:00:00.000Z",
  "updated_at": "2024-05-01T08:00:00.000Z",
  "trashed_at": null,
  "title": "Café Übersicht",
  "note": "",
  "tags": [],
  "context": {
    "capture_mode": "region",
    "captured_at": "2024-05-01T08:00:00.000Z",
    "sources": [
      {
        "app": "Firefox",
        "bundle_id": "org.mozilla.firefox",
        "window_title": "Menu",
        "url": null,
        "url_source": null,
        "visible_fraction": null,
        "elements": [
          {
            "role": "AXButton",
            "text": "OK",
            "frame": {
              "x": 1.0,
              "y": 2.0,
              "width": 3.0,
              "height": 4.0
            }
          }
        ]
      }
    ],
    "ocr_text": "",
    "region": null
  },
  "payload": {
    "kind": "text",
    "text": "hello"
  }
})";
  EXPECT_EQ(to_pretty(item), pretty);
  const std::string compact =
      R"({"format_version":1,"id":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
      R"("revision_id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","parent_revision_id":null,)"
      R"("created_at":"2024-05-01T08:00:00.000Z","updated_at":"2024-05-01T08:00:00.000Z","trashed_at":null,)"
      R"("title":"Café Übersicht","note":"","tags":[],"context":{"capture_mode":"region",)"
      R"("captured_at":"2024-05-01T08:00:00.000Z","sources":[{"app":"Firefox","bundle_id":"org.mozilla.firefox",)"
      R"("window_title":"Menu","url":null,"url_source":null,"visible_fraction":null,"elements":[{"role":"AXButton",)"
      R"("text":"OK","frame":{"x":1.0,"y":2.0,"width":3.0,"height":4.0}}]}],"ocr_text":"","region":null},)"
      R"("payload":{"kind":"text","text":"hello"}})";
  EXPECT_EQ(to_compact(item), compact);
  EXPECT_EQ(read_item(pretty), item);
  EXPECT_EQ(read_item(compact), item);
}

TEST(Records, EveryPayloadKindRoundTrips) {
  Item item = sample_item();
  Asset picture = testing::png_asset(std::string(64, 'a'));
  Asset recording = picture;
  recording.mime_type = "video/mp4";
  std::vector<Payload> payloads{{ImagePayload{picture}},
                                {VideoPayload{recording, picture, 2.5}},
                                {BookmarkPayload{"https://example.com/", picture}},
                                {TextPayload{"x"}},
                                {ColorPayload{"#aabbcc"}}};
  for (const auto& payload : payloads) {
    item.payload = payload;
    EXPECT_EQ(read_item(to_pretty(item)), item) << payload.kind_word();
  }
}

TEST(Records, UnknownKeysAreRefusedAtEveryLevel) {
  const std::string base = to_compact(sample_item());
  struct Case {
    std::string anchor;    // text after which the extra key is put
    std::string expected;  // the reader's description
  };
  const std::vector<Case> cases{
      {R"({"format_version":1,)",
       "unknown field `extra`, expected one of `format_version`, `id`, `revision_id`, `parent_revision_id`, "
       "`created_at`, `updated_at`, `trashed_at`, `title`, `note`, `tags`, `context`, `payload`"},
      {R"("context":{)",
       "unknown field `extra`, expected one of `capture_mode`, `captured_at`, `sources`, `ocr_text`, `region`"},
      {R"("sources":[{)",
       "unknown field `extra`, expected one of `app`, `bundle_id`, `window_title`, `url`, `url_source`, "
       "`visible_fraction`, `elements`"},
      {R"("elements":[{)", "unknown field `extra`, expected one of `role`, `text`, `frame`"},
      {R"("frame":{)", "unknown field `extra`, expected one of `x`, `y`, `width`, `height`"},
      {R"("payload":{)", "unknown field `extra`, expected `text`"},
  };
  for (const auto& c : cases) {
    std::string text = base;
    auto at = text.find(c.anchor);
    ASSERT_NE(at, std::string::npos) << c.anchor;
    text.insert(at + c.anchor.size(), R"("extra":0,)");
    EXPECT_EQ(read_error(text), c.expected) << c.anchor;
  }

  Item tagged = sample_item();
  std::string text = to_compact(tagged);
  text.insert(text.find(R"("tags":[{)") + 9, R"("extra":0,)");
  EXPECT_EQ(read_error(text), "unknown field `extra`, expected one of `name`, `source`, `added_at`, `suppressed`");

  Item image = sample_item();
  image.payload.value = ImagePayload{testing::png_asset(std::string(64, 'b'))};
  text = to_compact(image);
  text.insert(text.find(R"("asset":{)") + 9, R"("extra":0,)");
  EXPECT_EQ(read_error(text),
            "unknown field `extra`, expected one of `hash`, `relative_path`, `mime_type`, "
            "`byte_length`, `width`, `height`");
}

TEST(Records, ReaderDescriptions) {
  std::string base = to_compact(sample_item());
  std::string dup = base;
  dup.insert(1, R"("id":"x",)");
  EXPECT_EQ(read_error(dup), "duplicate field `id`");

  std::string no_title = base;
  no_title.replace(no_title.find(R"("title":"Café Übersicht",)"), std::string(R"("title":"Café Übersicht",)").size(),
                   "");
  EXPECT_EQ(read_error(no_title), "missing field `title`");

  EXPECT_EQ(read_error("[]"), "invalid length 0, expected struct Item with 12 elements");
  EXPECT_EQ(read_error("5"), "invalid type: integer `5`, expected struct Item");

  Payload payload;
  EXPECT_EQ(core::json::read(R"({"asset":{}})", payload).error().message, "missing field `kind`");
  EXPECT_EQ(core::json::read(R"({"kind":"audio"})", payload).error().message,
            "unknown variant `audio`, expected one of `image`, `video`, `bookmark`, `text`, `color`");
  Asset a = testing::png_asset(std::string(64, 'c'));
  std::string video = R"({"kind":"video","asset":)" + to_compact(a) + R"(,"duration_seconds":1})";
  EXPECT_EQ(core::json::read(video, payload).error().message, "missing field `poster`");

  Tag tag;
  EXPECT_EQ(core::json::read(R"({"name":"a","source":"typed","added_at":"x","suppressed":false})", tag).error().message,
            "unknown variant `typed`, expected one of `manual`, `context`, `ocr`, `model`");
  Asset asset;
  EXPECT_FALSE(core::json::read(
      R"({"hash":"","relative_path":"","mime_type":"","byte_length":-1,"width":1,"height":1})", asset));
  EXPECT_FALSE(core::json::read(
      R"({"hash":"","relative_path":"","mime_type":"","byte_length":1.5,"width":1,"height":1})", asset));
}

TEST(Records, AlternativeFormsRead) {
  // "kind" last, the array form, a tag source as a map, a trashed_at left out.
  Payload payload;
  ASSERT_TRUE(core::json::read(R"({"hex":"#010203","kind":"color"})", payload));
  EXPECT_EQ(payload, Payload{ColorPayload{"#010203"}});
  ASSERT_TRUE(core::json::read(R"(["text","hi"])", payload));
  EXPECT_EQ(payload, Payload{TextPayload{"hi"}});
  Tag tag;
  ASSERT_TRUE(core::json::read(R"(["a",{"model":null},"2024-05-01T08:00:00Z",true])", tag));
  EXPECT_EQ(tag, (Tag{"a", TagSource::model, "2024-05-01T08:00:00Z", true}));
  Rect rect;
  EXPECT_EQ(core::json::read("[1,2,3]", rect).error().message,
            "invalid length 3, expected struct Rect with 4 elements");

  std::string text = to_compact(sample_item());
  std::string absent = text;
  absent.replace(absent.find(R"("trashed_at":null,)"), std::string(R"("trashed_at":null,)").size(), "");
  EXPECT_EQ(read_item(absent), read_item(text));
}

TEST(Records, NonFiniteNumbersAreWrittenAsNull) {
  Item item = sample_item();
  item.context.sources[0].visible_fraction = std::nan("");
  Item back = read_item(to_pretty(item));
  EXPECT_FALSE(back.context.sources[0].visible_fraction.has_value());
}

TEST(Records, KindAndVisibleTags) {
  Item item = sample_item();
  item.payload.value = ImagePayload{testing::png_asset(std::string(64, 'd'))};
  item.tags = {Tag{"a", TagSource::manual, "t", false}};
  for (const char* mode : {"Scrolling", "scrolling ", "region"}) {
    item.context.capture_mode = mode;
    EXPECT_EQ(item.kind(), "image") << mode;
    EXPECT_EQ(item.visible_tags(), std::vector<std::string>{"a"}) << mode;
  }
  item.context.capture_mode = "scrolling";
  EXPECT_EQ(item.kind(), "full_page");
  EXPECT_EQ(item.visible_tags(), (std::vector<std::string>{"a", "full-page"}));
  item.tags.push_back(Tag{"FULL-PAGE", TagSource::manual, "t", false});
  EXPECT_EQ(item.visible_tags(), (std::vector<std::string>{"a", "FULL-PAGE"}));
  item.tags.back().suppressed = true;
  EXPECT_EQ(item.visible_tags(), (std::vector<std::string>{"a", "full-page"}));

  Asset recording = testing::png_asset(std::string(64, 'e'));
  recording.mime_type = "video/mp4";
  item.payload.value = VideoPayload{recording, testing::png_asset(std::string(64, 'f')), 1};
  EXPECT_EQ(item.kind(), "video");
  ASSERT_EQ(item.payload.assets().size(), 2u);
  EXPECT_EQ(item.payload.assets()[0]->mime_type, "video/mp4");
  item.payload.value = ColorPayload{"#000000"};
  EXPECT_TRUE(item.payload.assets().empty());
}

}  // namespace
}  // namespace quorbit::library
