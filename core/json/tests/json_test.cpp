/*
 * Runs JSON text through the reader and compares the outcome, error wording included, with fixed
 * expectations. The decoding tests use a sample record: one read() call parses the text, then
 * works down through the record's fields, its list of tags and the enumeration word inside each
 * tag, and the first failure travels back up as the message. The other tests call the parser, the
 * container decoders, the document-level type error and the writers directly. The tests share no
 * state, so they can run in any order.
 */
#include "core/json/json.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorbit::core::json {
namespace {

// Same order as kSourceNames, because decode_enum casts the index of the matching name: "ocr" is
// at index 2 and becomes Source::ocr.
enum class Source { manual, context, ocr, model };
constexpr std::array<std::string_view, 4> kSourceNames{"manual", "context", "ocr", "model"};

// Has to sit in the namespace of Source: the templates in json.h come before it, so they reach it
// only by argument-dependent lookup.
Result<void> decode(const Value& v, Source& out) { return decode_enum(v, out, kSourceNames); }

struct Tag {
  std::string name;
  Source source = Source::manual;
};

Result<void> decode(const Value& v, Tag& tag) {
  // Fields keeps references to the members, so the chain is built and read in one expression. A
  // required key ignores the member's initialiser: without "source" the read fails instead of
  // giving manual.
  return Fields("struct Tag").required("name", tag.name).required("source", tag.source).read(v);
}

struct Record {
  std::string id;
  std::uint32_t count = 0;
  std::optional<std::string> note;
  std::vector<Tag> tags;
};

Result<void> decode(const Value& v, Record& r) {
  // Declaration order shows in the messages: it orders the "expected one of" list and decides
  // which absent key is named first.
  return Fields("struct Record")
      .required("id", r.id)
      .required("count", r.count)
      .optional("note", r.note)
      .required("tags", r.tags)
      .read(v);
}

// Gives "ok" on success, so that one table can hold accepted and refused texts. Each call starts
// from a fresh Record.
std::string error_of(std::string_view text) {
  Record r;
  auto result = read(text, r);
  return result ? std::string("ok") : result.error().message;
}

TEST(JsonDecoding, MessagesNameTheFaultAsTheFilesReadersDid) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Several rows pin which fault wins. `{"tags":[],"x":1}` also lacks id and count, yet x is
  // named, since absent keys are looked for last. 4294967296 is one more than a u32 holds. In the
  // last row the x is the 12th character, and it is reported before the absent fields because
  // parsing ends before decoding begins.
  const Case cases[] = {
      {R"({"id":"a","count":1,"tags":[]})", "ok"},
      {R"({"count":1,"tags":[]})", "missing field `id`"},
      {R"({"tags":[],"x":1})", "unknown field `x`, expected one of `id`, `count`, `note`, `tags`"},
      {R"({"id":"a","id":"b","count":1,"tags":[]})", "duplicate field `id`"},
      {R"({"id":"a","count":"x","tags":[]})", "invalid type: string \"x\", expected u32"},
      {R"({"id":"a","count":-1,"tags":[]})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"a","count":4294967296,"tags":[]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"a","count":1.5,"tags":[]})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"id":7,"count":1,"tags":[]})", "invalid type: integer `7`, expected a string"},
      {R"({"id":"a","count":1,"tags":{}})", "invalid type: map, expected a sequence"},
      {R"([1])", "invalid type: sequence, expected struct Record"},
      {R"({"id":"a","count":1,"tags":[{"name":"n","source":"web"}]})",
       "unknown variant `web`, expected one of `manual`, `context`, `ocr`, `model`"},
      {R"({"id":"a","count":1,"tags":[{"name":"n","source":"ocr","x":true}]})",
       "unknown field `x`, expected `name` or `source`"},
      {R"({"id":"a","count":1,"tags":[{"name":"n"}]})", "missing field `source`"},
      {R"({"id":"a","count":1,"tags":[],"note":null})", "ok"},
      {R"({"id":"a","count":true,"tags":[]})", "invalid type: boolean `true`, expected u32"},
      {R"({"id":null,"count":1,"tags":[]})", "invalid type: null, expected a string"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"id\":\"a\"} x", "trailing characters at line 1 column 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(JsonDecoding, NullAndMissingAreBothAbsentForOptionalFields) {
  Record a, b;
  ASSERT_TRUE(read(R"({"id":"a","count":1,"tags":[]})", a));
  ASSERT_TRUE(read(R"({"id":"a","count":1,"tags":[],"note":null})", b));
  EXPECT_FALSE(a.note);
  EXPECT_FALSE(b.note);
}

TEST(JsonDecoding, NestedContainersDecodeInAnyOrder) {
  std::optional<std::vector<std::map<std::string, std::uint32_t>>> nested;
  // Qualified because the decode overloads of this unnamed namespace hide the ones in json from a
  // plain call.
  ASSERT_TRUE(json::decode(*parse(R"([{"a":1},{"b":2}])"), nested));
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->at(1).at("b"), 2u);
  auto wrong = json::decode(*parse(R"([{"a":-1}])"), nested);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "invalid value: integer `-1`, expected u32");
}

TEST(JsonDecoding, NestedDuplicateKeysAreRefusedAndDeepNestingStops) {
  auto nested = parse(R"({"a":{"b":1,"b":2}})");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().message, "duplicate field `b`");
  // The same key in sibling objects is fine.
  EXPECT_TRUE(parse(R"([{"b":1},{"b":2}])"));
  // 200 levels pass the limit of 128, and the brackets balance, so depth is the only fault.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  auto too_deep = parse(deep);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message, "recursion limit exceeded");
}

TEST(JsonDecoding, KeptDuplicatesAndWholeDocumentTypes) {
  auto kept = parse(R"({"a":{"b":1,"c":0,"b":2}})", DuplicateKeys::keep_last);
  ASSERT_TRUE(kept);
  // The repeated b takes the later value 2 but keeps its first place, ahead of c.
  EXPECT_EQ(to_compact(*kept), R"({"a":{"b":2,"c":0}})");
  EXPECT_EQ(parse("[1,", DuplicateKeys::keep_last).error().message, "EOF while parsing a value at line 1 column 3");

  const std::pair<std::string_view, std::string_view> documents[] = {
      {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
      {" \n\t{\"a\": 1}", "invalid type: map, expected a sequence at line 2 column 2"},
      {"\"abc\"", "invalid type: string \"abc\", expected a sequence at line 1 column 5"},
      {"12 \n", "invalid type: integer `12`, expected a sequence at line 1 column 3"},
  };
  for (const auto& [text, message] : documents)
    EXPECT_EQ(invalid_document_type(text, *parse(text), "a sequence").message, message) << text;
}

TEST(JsonWriting, PrettyAndCompactForms) {
  auto value = parse(R"({"title":"Café ☕","tags":[],"n":1.0,"o":{},"list":[1,"x"]})");
  ASSERT_TRUE(value);
  EXPECT_EQ(to_pretty(*value),
            "{\n  \"title\": \"Café ☕\",\n  \"tags\": [],\n  \"n\": 1.0,\n  \"o\": {},\n  \"list\": [\n    1,\n"
            "    \"x\"\n  ]\n}");
  EXPECT_EQ(to_compact(*value), R"({"title":"Café ☕","tags":[],"n":1.0,"o":{},"list":[1,"x"]})");
  // The literal is split because a hex escape takes in every hex digit after it: unsplit, the b
  // would join \xff.
  Value bad = std::string(
      "a\xff"
      "b");
  EXPECT_EQ(to_compact(bad),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

// The compact form copies plain strings in one piece; every value reads exactly as the
// library's own dump writes it.
TEST(JsonWriting, CompactFormMatchesTheLibrarysDump) {
  Value nested = Value::object();
  nested["plain key"] = std::string(100000, 'A');
  nested["quo\"te"] = "tab\there \\ \"q\" \x01 \x7f end";
  nested["ünï"] = Value::array({1, -2, 3.25, 1e300, 0.1, nullptr, true, false, Value::object(), Value::array()});
  // \xc3 opens a two-byte sequence that \x28 cannot continue, and \xff never occurs in UTF-8, so
  // both replacement paths are compared.
  nested["bad"] = std::string("x\xc3\x28y\xff");
  nested["deep"] = Value::array({Value::object({{"a", Value::array({"☕", "", "/"})}})});
  for (const auto& value : {nested, Value(std::string("plain")), Value(42), Value(nullptr), Value::array()})
    EXPECT_EQ(to_compact(value), value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace
}  // namespace quorbit::core::json
