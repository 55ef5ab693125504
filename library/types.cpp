// Library records: derivations and the JSON form described in types.h.
#include "library/types.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

namespace quorbit::library {
namespace {

using json::Value;
using K = std::string_view;

// The position of each word is the number of its TagSource value, because tag_source_word indexes
// this table with the enum cast to an integer: ocr is 2 and gives "ocr". Reordering one side alone
// would relabel tags.
constexpr std::array<K, 4> kTagSources{"manual", "context", "ocr", "model"};
// Must follow the order of the alternatives in Payload::value. kind_word indexes it with
// value.index(), and payload_kind hands the position found here to the switch in
// decode_payload_fields, so the same number means the same kind when writing and reading.
constexpr std::array<K, 5> kPayloadKinds{"image", "video", "bookmark", "text", "color"};

// These key tables serve the array form of a record: record_object gives the value at position i
// the name at position i, so [1, 2, 30, 40] reads as x 1, y 2, width 30, height 40. Names must
// equal those the matching decode asks for, and order must equal the declaration order in types.h.
constexpr std::array<K, 4> kRectKeys{"x", "y", "width", "height"};
constexpr std::array<K, 3> kElementKeys{"role", "text", "frame"};
constexpr std::array<K, 7> kSourceKeys{"app",        "bundle_id",        "window_title", "url",
                                       "url_source", "visible_fraction", "elements"};
constexpr std::array<K, 5> kContextKeys{"capture_mode", "captured_at", "sources", "ocr_text", "region"};
constexpr std::array<K, 4> kTagKeys{"name", "source", "added_at", "suppressed"};
constexpr std::array<K, 6> kAssetKeys{"hash", "relative_path", "mime_type", "byte_length", "width", "height"};
// Optional fields take a position too. An item given as an array needs all twelve values, with
// null standing in for an absent parent_revision_id or trashed_at.
constexpr std::array<K, 12> kItemKeys{"format_version", "id",         "revision_id", "parent_revision_id",
                                      "created_at",     "updated_at", "trashed_at",  "title",
                                      "note",           "tags",       "context",     "payload"};

// Folds the letters A to Z only and compares other bytes exactly, so the result does not depend on
// the locale: "Full-Page" equals "full-page", while accented letters differing in case stay
// different.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

template <class T>
Value optional_json(const std::optional<T>& v) {
  if (!v) return Value(nullptr);
  return Value(*v);
}

// Starting from an array, not a default value, makes an empty vector come out as [] instead of
// null.
template <class T>
Value list_json(const std::vector<T>& items) {
  Value out = Value::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace

// ---- derivations -------------------------------------------------------------------

std::string_view Payload::kind_word() const { return kPayloadKinds[value.index()]; }

// The pointers lead into this payload, so they are good only while it lives and value is not
// assigned another alternative. The main content file comes first in each list, which main_asset
// relies on.
std::vector<const Asset*> Payload::assets() const {
  if (auto* p = std::get_if<ImagePayload>(&value)) return {&p->asset};
  if (auto* p = std::get_if<VideoPayload>(&value)) return {&p->asset, &p->poster};
  if (auto* p = std::get_if<BookmarkPayload>(&value)) return {&p->asset};
  return {};
}

// The vector is local, but the pointer returned from it leads into the payload and so outlives the
// call. Text and colour payloads have no assets, hence the null.
const Asset* Payload::main_asset() const {
  auto all = assets();
  return all.empty() ? nullptr : all.front();
}

// "full_page" is derived and not stored: the payload's JSON still says "image", and the capture
// mode makes the difference. A video captured in "scrolling" mode stays "video".
std::string_view Item::kind() const {
  if (std::holds_alternative<ImagePayload>(payload.value)) {
    return context.capture_mode == "scrolling" ? "full_page" : "image";
  }
  return payload.kind_word();
}

std::vector<std::string> Item::visible_tags() const {
  std::vector<std::string> names;
  for (const auto& tag : tags) {
    if (!tag.suppressed) names.push_back(tag.name);
  }
  // The test is the same as the one in kind(), so the tag and the "full_page" kind go together.
  // Change both at once.
  if (std::holds_alternative<ImagePayload>(payload.value) && context.capture_mode == "scrolling") {
    bool present = false;
    // The search covers the visible names gathered above, not the stored tags. A visible
    // "Full-Page" therefore keeps its own spelling and prevents a second entry, while a suppressed
    // one does not count as present.
    for (const auto& name : names) present = present || ascii_iequals(name, "full-page");
    if (!present) names.emplace_back("full-page");
  }
  return names;
}

// ---- writing -----------------------------------------------------------------------

std::string_view tag_source_word(TagSource source) { return kTagSources[static_cast<std::size_t>(source)]; }

// JSON has no notation for NaN or infinity, so the record types' floating-point fields are written
// through here.
Value number_json(double value) { return std::isfinite(value) ? Value(value) : Value(nullptr); }

Value to_json(const Rect& v) {
  Value o = Value::object();
  o["x"] = number_json(v.x);
  o["y"] = number_json(v.y);
  o["width"] = number_json(v.width);
  o["height"] = number_json(v.height);
  return o;
}

Value to_json(const ContextElement& v) {
  Value o = Value::object();
  o["role"] = v.role;
  o["text"] = v.text;
  o["frame"] = to_json(v.frame);
  return o;
}

Value to_json(const Source& v) {
  Value o = Value::object();
  o["app"] = v.app;
  o["bundle_id"] = optional_json(v.bundle_id);
  o["window_title"] = v.window_title;
  o["url"] = optional_json(v.url);
  o["url_source"] = optional_json(v.url_source);
  // Goes through number_json instead of optional_json so that a non-finite fraction becomes null
  // as well. After writing, it can no longer be told from an absent one.
  o["visible_fraction"] = v.visible_fraction ? number_json(*v.visible_fraction) : Value(nullptr);
  o["elements"] = list_json(v.elements);
  return o;
}

Value to_json(const CaptureContext& v) {
  Value o = Value::object();
  o["capture_mode"] = v.capture_mode;
  o["captured_at"] = v.captured_at;
  o["sources"] = list_json(v.sources);
  o["ocr_text"] = v.ocr_text;
  o["region"] = v.region ? to_json(*v.region) : Value(nullptr);
  return o;
}

Value to_json(const Tag& v) {
  Value o = Value::object();
  o["name"] = v.name;
  o["source"] = std::string(tag_source_word(v.source));
  o["added_at"] = v.added_at;
  o["suppressed"] = v.suppressed;
  return o;
}

Value to_json(const Asset& v) {
  Value o = Value::object();
  o["hash"] = v.hash;
  o["relative_path"] = v.relative_path;
  o["mime_type"] = v.mime_type;
  o["byte_length"] = v.byte_length;
  o["width"] = v.width;
  o["height"] = v.height;
  return o;
}

namespace {

// One overload for each payload alternative, chosen by std::visit in to_json(Payload). An
// alternative added to the variant without its overload here fails to compile.
void add_fields(Value& o, const ImagePayload& p) { o["asset"] = to_json(p.asset); }
void add_fields(Value& o, const VideoPayload& p) {
  o["asset"] = to_json(p.asset);
  o["poster"] = to_json(p.poster);
  o["duration_seconds"] = number_json(p.duration_seconds);
}
void add_fields(Value& o, const BookmarkPayload& p) {
  o["url"] = p.url;
  o["asset"] = to_json(p.asset);
}
void add_fields(Value& o, const TextPayload& p) { o["text"] = p.text; }
void add_fields(Value& o, const ColorPayload& p) { o["hex"] = p.hex; }

}  // namespace

Value to_json(const Payload& v) {
  Value o = Value::object();
  // The payload's own fields are placed beside "kind" rather than in a nested object: a text
  // payload holding "hi" becomes {"kind":"text","text":"hi"}.
  o["kind"] = std::string(v.kind_word());
  std::visit([&o](const auto& p) { add_fields(o, p); }, v.value);
  return o;
}

Value to_json(const Item& v) {
  Value o = Value::object();
  o["format_version"] = v.format_version;
  o["id"] = v.id;
  o["revision_id"] = v.revision_id;
  o["parent_revision_id"] = optional_json(v.parent_revision_id);
  o["created_at"] = v.created_at;
  o["updated_at"] = v.updated_at;
  o["trashed_at"] = optional_json(v.trashed_at);
  o["title"] = v.title;
  o["note"] = v.note;
  o["tags"] = list_json(v.tags);
  o["context"] = to_json(v.context);
  o["payload"] = to_json(v.payload);
  return o;
}

// ---- reading -----------------------------------------------------------------------

using json::decode;

// Turns the array form into the object form so that each decode below needs just one field reader.
// Anything that is not an array, a plain number included, passes through unchanged, and judging it
// is left to that reader.
json::Result<Value> record_object(const Value& v, std::string_view expecting, std::span<const std::string_view> keys,
                                  bool allow_short) {
  if (!v.is_array()) return v;
  // Too many values are refused even with allow_short, since there would be no key for them. Three
  // values for a Rect give "invalid length 3, expected struct Rect with 4 elements".
  if (v.size() > keys.size() || (!allow_short && v.size() < keys.size())) {
    return std::unexpected(json::JsonError{
        fmt::format("invalid length {}, expected {} with {} elements", v.size(), expecting, keys.size())});
  }
  Value o = Value::object();
  // Runs over the values and not the keys, so a short array leaves its trailing keys out instead
  // of setting them to null.
  for (std::size_t i = 0; i < v.size(); ++i) o[std::string(keys[i])] = v[i];
  return o;
}

json::Result<void> decode(const Value& v, TagSource& out) { return decode_word(v, out, kTagSources); }

// The pattern of the record decoders: normalise with record_object, then read by name. Nested
// records pass through their own decode, so an object may contain records in array form and the
// other way round.
json::Result<void> decode(const Value& v, Rect& out) {
  auto o = record_object(v, "struct Rect", kRectKeys);
  if (!o) return std::unexpected(o.error());
  return json::Fields("struct Rect")
      .required("x", out.x)
      .required("y", out.y)
      .required("width", out.width)
      .required("height", out.height)
      .read(*o);
}

json::Result<void> decode(const Value& v, ContextElement& out) {
  auto o = record_object(v, "struct ContextElement", kElementKeys);
  if (!o) return std::unexpected(o.error());
  return json::Fields("struct ContextElement")
      .required("role", out.role)
      .required("text", out.text)
      .required("frame", out.frame)
      .read(*o);
}

// Required fields must be present even when they hold nothing: a source without elements needs
// "elements": [], while url may simply be missing.
json::Result<void> decode(const Value& v, Source& out) {
  auto o = record_object(v, "struct Source", kSourceKeys);
  if (!o) return std::unexpected(o.error());
  return json::Fields("struct Source")
      .required("app", out.app)
      .optional("bundle_id", out.bundle_id)
      .required("window_title", out.window_title)
      .optional("url", out.url)
      .optional("url_source", out.url_source)
      .optional("visible_fraction", out.visible_fraction)
      .required("elements", out.elements)
      .read(*o);
}

json::Result<void> decode(const Value& v, CaptureContext& out) {
  auto o = record_object(v, "struct CaptureContext", kContextKeys);
  if (!o) return std::unexpected(o.error());
  return json::Fields("struct CaptureContext")
      .required("capture_mode", out.capture_mode)
      .required("captured_at", out.captured_at)
      .required("sources", out.sources)
      .required("ocr_text", out.ocr_text)
      .optional("region", out.region)
      .read(*o);
}

json::Result<void> decode(const Value& v, Tag& out) {
  auto o = record_object(v, "struct Tag", kTagKeys);
  if (!o) return std::unexpected(o.error());
  return json::Fields("struct Tag")
      .required("name", out.name)
      .required("source", out.source)
      .required("added_at", out.added_at)
      .required("suppressed", out.suppressed)
      .read(*o);
}

json::Result<void> decode(const Value& v, Asset& out) {
  auto o = record_object(v, "struct Asset", kAssetKeys);
  if (!o) return std::unexpected(o.error());
  return json::Fields("struct Asset")
      .required("hash", out.hash)
      .required("relative_path", out.relative_path)
      .required("mime_type", out.mime_type)
      .required("byte_length", out.byte_length)
      .required("width", out.width)
      .required("height", out.height)
      .read(*o);
}

namespace {

// Reads the fields of one payload kind from an object whose "kind" key is left out.
json::Result<void> decode_payload_fields(std::size_t kind, const Value& fields, Payload& out) {
  constexpr K kExpect = "internally tagged enum Payload";
  // The case numbers are positions in kPayloadKinds. The default branch takes 4, "color", and
  // would also take any kind added later without its own case, so extend the switch together with
  // the table.
  switch (kind) {
    case 0: {
      // Each branch reads into a local and moves it into out after success, so a payload that
      // fails to decode leaves out.value as it was.
      ImagePayload p;
      auto r = json::Fields(kExpect).required("asset", p.asset).read(fields);
      if (!r) return r;
      out.value = std::move(p);
      return {};
    }
    case 1: {
      VideoPayload p;
      auto r = json::Fields(kExpect)
                   .required("asset", p.asset)
                   .required("poster", p.poster)
                   .required("duration_seconds", p.duration_seconds)
                   .read(fields);
      if (!r) return r;
      out.value = std::move(p);
      return {};
    }
    case 2: {
      BookmarkPayload p;
      auto r = json::Fields(kExpect).required("url", p.url).required("asset", p.asset).read(fields);
      if (!r) return r;
      out.value = std::move(p);
      return {};
    }
    case 3: {
      TextPayload p;
      auto r = json::Fields(kExpect).required("text", p.text).read(fields);
      if (!r) return r;
      out.value = std::move(p);
      return {};
    }
    default: {
      ColorPayload p;
      auto r = json::Fields(kExpect).required("hex", p.hex).read(fields);
      if (!r) return r;
      out.value = std::move(p);
      return {};
    }
  }
}

// Matches the exact, case-sensitive word: "video" gives 1, "Video" is an unknown variant. The
// string test must come before get_ref, which needs a value that holds a string.
json::Result<std::size_t> payload_kind(const Value& word) {
  if (!word.is_string()) return std::unexpected(json::invalid_type(word, "variant identifier"));
  const auto& text = word.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kPayloadKinds.size(); ++i) {
    if (kPayloadKinds[i] == text) return i;
  }
  return std::unexpected(json::unknown_variant(text, kPayloadKinds));
}

// Field names by kind, rows in kPayloadKinds order and columns in the order the array form lists
// the values. Shorter rows are padded to three, and decode drops the padding.
constexpr std::array<std::array<K, 3>, 5> kPayloadFieldKeys{{
    {"asset", "", ""},
    {"asset", "poster", "duration_seconds"},
    {"url", "asset", ""},
    {"text", "", ""},
    {"hex", "", ""},
}};

}  // namespace

json::Result<void> decode(const Value& v, Payload& out) {
  if (v.is_array()) {
    // [kind, field values…]
    if (v.empty()) {
      return std::unexpected(json::JsonError{"invalid length 0, expected internally tagged enum Payload with a kind"});
    }
    auto kind = payload_kind(v[0]);
    if (!kind) return std::unexpected(kind.error());
    std::vector<K> keys;
    for (K key : kPayloadFieldKeys[*kind]) {
      if (!key.empty()) keys.push_back(key);
    }
    // The kind word itself is not counted. ["video", asset, poster, 3.5] has size 4 and matches
    // the three video keys; ["bookmark", url] leaves 1 where 2 are needed and is refused.
    if (v.size() - 1 != keys.size()) {
      return std::unexpected(json::JsonError{fmt::format("invalid length {}, expected {} variant with {} elements",
                                                         v.size() - 1, kPayloadKinds[*kind], keys.size())});
    }
    Value fields = Value::object();
    // Shifted by one because v[0] is the kind word.
    for (std::size_t i = 0; i < keys.size(); ++i) fields[std::string(keys[i])] = v[i + 1];
    return decode_payload_fields(*kind, fields, out);
  }
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "internally tagged enum Payload"));
  auto found = v.find("kind");
  if (found == v.end()) return std::unexpected(json::missing_field("kind"));
  auto kind = payload_kind(*found);
  if (!kind) return std::unexpected(kind.error());
  // Works on a copy because v is const. "kind" has to go, since the field readers are not told
  // about it and unknown keys are refused.
  Value fields = v;
  fields.erase("kind");
  return decode_payload_fields(*kind, fields, out);
}

json::Result<void> decode(const Value& v, Item& out) {
  auto o = record_object(v, "struct Item", kItemKeys);
  if (!o) return std::unexpected(o.error());
  return json::Fields("struct Item")
      .required("format_version", out.format_version)
      .required("id", out.id)
      .required("revision_id", out.revision_id)
      .optional("parent_revision_id", out.parent_revision_id)
      .required("created_at", out.created_at)
      .required("updated_at", out.updated_at)
      .optional("trashed_at", out.trashed_at)
      .required("title", out.title)
      .required("note", out.note)
      .required("tags", out.tags)
      .required("context", out.context)
      .required("payload", out.payload)
      .read(*o);
}

}  // namespace quorbit::library
