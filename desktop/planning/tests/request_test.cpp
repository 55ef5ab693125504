// The planning request's reading and checks: each refusal with its exact sentence at its
// boundary, the screenshot header read before the picture is decoded, and the annotation
// exchange form written in its key order and read back equal.
#include "desktop/planning/request.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/ids/ids.h"

namespace quorbit::desktop::planning {
namespace {

// The refusal sentence, or "" when the call succeeded.
template <class T>
std::string sentence(const T& result) {
  // Works only for errors that convert to a string; reader errors carry a message field, which
  // check turns into text first.
  return result ? std::string() : std::string(result.error());
}

// A 1 × 1 PNG.
constexpr std::string_view kTinyPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

std::string data_url(std::string_view base64) { return "data:image/png;base64," + std::string(base64); }

// A PNG signature and IHDR chunk of the given size, and nothing after it.
std::string header_only(std::uint32_t width, std::uint32_t height) {
  // The explicit length keeps the embedded zero bytes: 8 of signature, 4 of chunk length and 4 of
  // chunk name. The chunk length of 13 covers two 4-byte sizes and the 5 bytes appended last.
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // PNG stores sizes with the high byte first, so 20,000 becomes 00 00 4E 20.
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((v >> shift) & 0xff));
  bytes.append("\x08\x06\0\0\0", 5);
  return bytes;
}

// The id is spliced into the JSON text unescaped, so it must not contain quotes or backslashes.
// Opacity is left out, which lets the tests see its default.
json::Value box(const std::string& id) {
  return json::Value::parse(R"({"id":")" + id +
                            R"(","kind":"box","color":"red","stroke_width":4,"x":10,"y":10,"width":50,"height":40})");
}

// Passes every check as it stands, so a refusal in the table below comes from the case's own
// change.
json::Value base_request() {
  json::Value r = json::Value::object();
  r["request_id"] = "r1";
  r["instruction"] = "box the title";
  r["image_data_url"] = data_url(kTinyPng);
  r["annotations"] = json::Value::array();
  return r;
}

// Runs both stages, reading and then validation. The "reader: " prefix tells them apart: a
// sentence without it can only come from validate_request.
std::expected<void, std::string> check(const json::Value& value) {
  PlanRequest request;
  auto read = decode(value, request);
  if (!read) return std::unexpected("reader: " + read.error().message);
  return validate_request(request);
}

TEST(PlanRequestChecks, EachRefusalAtItsBoundary) {
  const std::string id_a = core::new_uuid(), id_b = core::new_uuid();
  struct Case {
    const char* name;
    std::function<void(json::Value&)> change;
    const char* sentence;  // nullptr: passes
  };
  const Case cases[] = {
      {"id of 128 bytes", [](json::Value& r) { r["request_id"] = std::string(128, 'a'); }, nullptr},
      {"id of 129 bytes", [](json::Value& r) { r["request_id"] = std::string(129, 'a'); },
       "Invalid request identifier."},
      {"empty id", [](json::Value& r) { r["request_id"] = ""; }, "Invalid request identifier."},
      {"spaces only", [](json::Value& r) { r["instruction"] = " \t\n"; },
       "Enter an annotation instruction of at most 32,000 characters."},
      {"32,000 bytes", [](json::Value& r) { r["instruction"] = std::string(32'000, 'x'); }, nullptr},
      {"10,700 euro signs",
       [](json::Value& r) {
         // The limit counts bytes: a euro sign takes three in UTF-8, so 10,700 of them make 32,100
         // and are refused.
         std::string text;
         for (int i = 0; i < 10'700; ++i) text += "€";
         r["instruction"] = text;
       },
       "Enter an annotation instruction of at most 32,000 characters."},
      {"crop without capture",
       [](json::Value& r) {
         r["capture_rect"] = {0, 0, 10, 10};
       },
       "A cropped image must identify its original capture."},
      {"capture id of 129 bytes before its rectangle",
       [](json::Value& r) {
         // Both fields are bad, and the expected sentence pins the order: the identifier is
         // checked before the rectangle.
         r["capture_id"] = std::string(129, 'c');
         r["capture_rect"] = {0, 0, 0, 0};
       },
       "Invalid capture identifier."},
      {"bad capture rectangle",
       [](json::Value& r) {
         r["capture_id"] = "c1";
         r["capture_rect"] = {0, 0, 0, 10};
       },
       "The selection is invalid."},
      {"36,000 samples",
       [](json::Value& r) {
         // Samples are given in the short form x, y, time. All times are 0, which is allowed, so
         // the count alone decides this case and the next.
         r["samples"] = json::Value(std::vector<json::Value>(36'000, json::Value{1, 1, 0}));
       },
       nullptr},
      {"36,001 samples",
       [](json::Value& r) {
         r["samples"] = json::Value(std::vector<json::Value>(36'001, json::Value{1, 1, 0}));
       },
       "This request contains too many annotations or pointer samples."},
      {"duplicate id before an invalid annotation",
       [&](json::Value& r) {
         // The second box repeats the id and also has no width; the duplicate must be the one
         // reported.
         auto bad = box(id_a);
         bad["width"] = 0;
         r["annotations"] = {box(id_a), bad};
       },
       "The drawing contains duplicate annotation identifiers."},
      {"opacity 0.05",
       [&](json::Value& r) {
         auto a = box(id_a);
         a["opacity"] = 0.05;
         r["annotations"] = {a};
       },
       nullptr},
      {"opacity 0.049",
       [&](json::Value& r) {
         auto a = box(id_a);
         a["opacity"] = 0.049;
         r["annotations"] = {a};
       },
       "The drawing contains an invalid annotation."},
      {"stale selected id",
       [&](json::Value& r) {
         // id_b is a well-formed UUID that no annotation has, so the refusal comes from the lookup
         // and not from the id's format.
         r["annotations"] = {box(id_a)};
         r["selected_id"] = id_b;
       },
       "The selected annotation is no longer in this drawing."},
      {"selection of width 0",
       [](json::Value& r) {
         r["selection"] = {{"x", 1}, {"y", 1}, {"width", 0}, {"height", 5}};
       },
       "The selection is invalid."},
      {"selection left of the image",
       [](json::Value& r) {
         // Spans x from -20 to -15, wholly outside the picture, and still passes: validation does
         // not hold the selection to the image's bounds.
         r["selection"] = {-20, 1, 5, 5};
       },
       nullptr},
      {"equal sample times",
       [](json::Value& r) {
         // Mixes the object and array forms in one list. Times 0, 0, 0.5 pass because a time may
         // repeat but not fall.
         r["samples"] = {{{"x", 1}, {"y", 1}, {"time", 0}}, {1, 1, 0}, {1, 1, 0.5}};
       },
       nullptr},
      {"negative first time",
       [](json::Value& r) {
         // A first sample has no earlier one to compare with, so this shows that times below zero
         // are refused in themselves.
         r["samples"] = {{1, 1, -0.1}};
       },
       "Pointer samples are invalid or out of order."},
      {"times going back",
       [](json::Value& r) {
         r["samples"] = {{1, 1, 1.0}, {1, 1, 0.9}};
       },
       "Pointer samples are invalid or out of order."},
      {"overlapping words",
       [](json::Value& r) {
         // The second word starts at 0.5, before the first ends at 1. Words may overlap; the next
         // case shows that a single word may not end before its start.
         r["transcript"] = json::Value::parse(
             R"({"text":"a b","words":[{"word":"a","start":0,"end":1},{"word":"b","start":0.5,"end":2}]})");
       },
       nullptr},
      {"word ending before it starts",
       [](json::Value& r) {
         r["transcript"] = json::Value::parse(R"({"text":"a","words":[{"word":"a","start":1,"end":0.5}]})");
       },
       "Transcript timings are invalid."},
      {"transcript too long",
       [](json::Value& r) {
         r["transcript"] = {{"text", std::string(32'001, 'a')}, {"words", json::Value::array()}};
       },
       "The transcript is too long."},
  };
  for (const auto& c : cases) {
    auto request = base_request();
    c.change(request);
    auto result = check(request);
    // The streamed message is evaluated only when the expectation fails, so error() is not called
    // on a result that succeeded.
    if (c.sentence == nullptr)
      EXPECT_TRUE(result) << c.name << ": " << result.error();
    else
      EXPECT_EQ(sentence(result), c.sentence) << c.name;
  }

  // 2,000 annotations pass, 2,001 are too many.
  auto many = base_request();
  // Each box needs a new id, since a repeated one would be refused as a duplicate instead of
  // reaching the count limit.
  for (int i = 0; i < 2'000; ++i) many["annotations"].push_back(box(core::new_uuid()));
  EXPECT_TRUE(check(many));
  many["annotations"].push_back(box(core::new_uuid()));
  EXPECT_EQ(sentence(check(many)), "This request contains too many annotations or pointer samples.");
}

TEST(PlanRequestReading, ReaderRefusalsNameTheKey) {
  auto missing = base_request();
  missing.erase("annotations");
  EXPECT_EQ(sentence(check(missing)), "reader: missing field `annotations`");

  auto not_uuid = base_request();
  // The id's format is checked while reading, so this request never gets to validate_request.
  not_uuid["annotations"] = {box("a1")};
  EXPECT_EQ(sentence(check(not_uuid)), "reader: invalid value: string \"a1\", expected a formatted UUID string");

  // Unknown keys are ignored; samples default to none; upper-case ids come back canonical.
  auto extra = base_request();
  extra["something_new"] = true;
  auto upper = core::new_uuid();
  // The cast to unsigned char is needed because toupper is undefined for negative values. Digits
  // and hyphens stay as they are.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  extra["annotations"] = {box(upper)};
  PlanRequest request;
  ASSERT_TRUE(decode(extra, request));
  EXPECT_TRUE(request.samples.empty());
  EXPECT_TRUE(core::is_canonical_uuid(request.annotations[0].id));
}

TEST(ImageBytes, HeaderIsCheckedBeforeTheImageIsDecoded) {
  auto tiny = image_bytes(data_url(kTinyPng));
  ASSERT_TRUE(tiny) << tiny.error();
  EXPECT_EQ(tiny->width, 1u);
  EXPECT_EQ(tiny->height, 1u);
  EXPECT_TRUE(tiny->png.starts_with("\x89PNG"));

  struct Case {
    const char* name;
    std::string url;
    const char* sentence;
  };
  // The cases follow the order of the checks: type prefix, base64, header present, dimensions,
  // full decode. 20,000 × 10,000 is 200,000,000 pixels and gets past the dimension check; one more
  // row is refused there.
  const Case cases[] = {
      {"jpeg", "data:image/jpeg;base64,/9j/4AAQ", "The exported image must be a PNG."},
      {"bad base64", data_url("@@@@"), "The exported image could not be decoded."},
      {"too short", data_url(core::base64_encode("\x89PNG\r\n\x1a\n")), "The screenshot has no image dimensions."},
      {"20,000 × 10,001 header", data_url(core::base64_encode(header_only(20'000, 10'001))),
       "The screenshot dimensions are invalid."},
      {"zero width", data_url(core::base64_encode(header_only(0, 10))), "The screenshot dimensions are invalid."},
      // A header in bounds is only the first check: the picture must decode.
      {"20,000 × 10,000 header without pixels", data_url(core::base64_encode(header_only(20'000, 10'000))),
       "The exported image is not a valid PNG."},
  };
  for (const auto& c : cases) EXPECT_EQ(sentence(image_bytes(c.url)), c.sentence) << c.name;
  // One byte over 128 MiB. The text has no data URL prefix either, so the size must be checked
  // before the prefix for this sentence to come back.
  EXPECT_EQ(sentence(image_bytes(std::string(134'217'729, 'a'))), "The screenshot is too large.");
}

TEST(WireAnnotation, KeysInOrderAndReadBackEqual) {
  auto value = box(core::new_uuid());
  auto plain = read_wire_annotation(value);
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->opacity, 1.0);
  std::vector<std::string> keys;
  // Kept in a named variable because items() refers to the value it is called on, and a temporary
  // could be gone while the loop runs.
  const auto plain_written = wire_annotation(*plain);
  for (auto& [key, v] : plain_written.items()) keys.push_back(key);
  // Opacity is written although the input left it out, while other absent optional fields are
  // omitted.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "kind", "color", "stroke_width", "x", "y", "width", "height", "opacity"}));
  EXPECT_EQ(read_wire_annotation(wire_annotation(*plain)).value(), *plain);

  value["arrow_curvature"] = 12.5;
  value["opacity"] = 0.5;
  // This colour uses the array form and the border below the object form with named channels; the
  // reader takes both.
  value["custom_color"] = {1, 0.5, 0, 1};
  value["fill"] = {{"kind", "preset"}, {"color", "blue"}};
  value["border"] = json::Value::parse(R"({"kind":"custom","rgba":{"red":0,"green":1,"blue":0,"alpha":0.5}})");
  // An explicit null reads as absent, so the key is missing again from the written form.
  value["custom_text_color"] = nullptr;
  auto full = read_wire_annotation(value);
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->fill, core::annotation::AnnotationPaint(core::annotation::AnnotationColor::blue));
  EXPECT_FALSE(full->custom_text_color);
  auto written = wire_annotation(*full);
  keys.clear();
  for (auto& [key, v] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "color", "stroke_width", "x", "y", "width", "height",
                                            "arrow_curvature", "opacity", "custom_color", "fill", "border"}));
  // Compared as text to fix the key order and the number format: whole channel values appear as 0
  // and 1, without a decimal point.
  EXPECT_EQ(written["border"].dump(), R"({"kind":"custom","rgba":{"red":0,"green":1,"blue":0,"alpha":0.5}})");
  EXPECT_EQ(read_wire_annotation(written).value(), *full);

  value["fill"] = {{"kind", "gradient"}};
  EXPECT_EQ(read_wire_annotation(value).error().message, "unknown variant `gradient`, expected `preset` or `custom`");
}

}  // namespace
}  // namespace quorbit::desktop::planning
