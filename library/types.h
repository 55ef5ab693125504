// The record types of the capture library: one stored capture (Item), what a caller
// hands the store to create one (NewItem), the content (Payload), content files
// (Asset), tags and the capture context. Plain values: copying copies everything,
// equality compares every field.
//
// JSON form (metadata files in the pretty layout, command results in the compact one).
// Keys are written in the order below, every key always, none as null, non-finite
// numbers as null. Reading accepts keys in any order, refuses unknown and duplicate
// keys, treats an absent optional key like null, and also accepts a record given as an
// array of its values in declaration order.
//
//   Item            format_version u32 (always 1), id, revision_id, parent_revision_id?,
//                   created_at, updated_at, trashed_at?, title, note, tags [Tag],
//                   context CaptureContext, payload Payload
//   Tag             name, source ("manual"|"context"|"ocr"|"model"), added_at, suppressed bool
//   CaptureContext  capture_mode, captured_at, sources [Source], ocr_text, region Rect?
//   Source          app, bundle_id?, window_title, url?, url_source?, visible_fraction?,
//                   elements [ContextElement]
//   ContextElement  role, text, frame Rect
//   Rect            x, y, width, height (numbers)
//   Asset           hash, relative_path, mime_type, byte_length u64, width u32, height u32
//   Payload         {"kind": "image", asset} | {"kind": "video", asset, poster,
//                   duration_seconds} | {"kind": "bookmark", url, asset} |
//                   {"kind": "text", text} | {"kind": "color", hex}
//                   ("kind" may stand anywhere when read)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json.h"

namespace quorbit::library {

namespace json = core::json;

// Only ever add to the end: the words are stored.
enum class TagSource { manual, context, ocr, model };

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;   // not negative (checked when saved)
  double height = 0;  // not negative
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct ContextElement {
  std::string role;  // accessibility role
  std::string text;  // the element's text
  Rect frame;        // where it lies, in the capturing subsystem's coordinates
  friend bool operator==(const ContextElement&, const ContextElement&) = default;
};

struct Source {
  std::string app;                         // application name
  std::optional<std::string> bundle_id;    // application identifier
  std::string window_title;                // possibly empty
  std::optional<std::string> url;          // address of the page shown
  std::optional<std::string> url_source;   // how the address was obtained
  std::optional<double> visible_fraction;  // share of the window the capture shows, 0..1
  std::vector<ContextElement> elements;    // accessibility elements recorded with it
  friend bool operator==(const Source&, const Source&) = default;
};

struct CaptureContext {
  std::string capture_mode;     // how the capture was taken; "scrolling" makes a full page
  std::string captured_at;      // RFC 3339 time text
  std::vector<Source> sources;  // applications under the capture, in the capturer's order
  std::string ocr_text;         // recognised text, possibly empty
  std::optional<Rect> region;   // the captured rectangle
  friend bool operator==(const CaptureContext&, const CaptureContext&) = default;
};

struct Tag {
  std::string name;                      // as shown (display form)
  TagSource source = TagSource::manual;  // where it came from
  std::string added_at;                  // time text
  bool suppressed = false;               // kept but hidden and not indexed
  friend bool operator==(const Tag&, const Tag&) = default;
};

struct Asset {
  std::string hash;           // SHA-256 of the file, 64 lower-case hex digits
  std::string relative_path;  // below the library root
  std::string mime_type;      // "image/png" or "video/mp4"
  std::uint64_t byte_length = 0;
  std::uint32_t width = 0;   // pixels
  std::uint32_t height = 0;  // pixels
  friend bool operator==(const Asset&, const Asset&) = default;
};

struct ImagePayload {
  Asset asset;
  friend bool operator==(const ImagePayload&, const ImagePayload&) = default;
};
struct VideoPayload {
  Asset asset;                  // the recording, "video/mp4"
  Asset poster;                 // the poster picture, "image/png"
  double duration_seconds = 0;  // length in seconds
  friend bool operator==(const VideoPayload&, const VideoPayload&) = default;
};
struct BookmarkPayload {
  std::string url;  // the page address
  Asset asset;      // a picture of the page, "image/png"
  friend bool operator==(const BookmarkPayload&, const BookmarkPayload&) = default;
};
struct TextPayload {
  std::string text;
  friend bool operator==(const TextPayload&, const TextPayload&) = default;
};
struct ColorPayload {
  std::string hex;  // "#RRGGBB", sRGB
  friend bool operator==(const ColorPayload&, const ColorPayload&) = default;
};

struct Payload {
  std::variant<ImagePayload, VideoPayload, BookmarkPayload, TextPayload, ColorPayload> value;

  // "image", "video", "bookmark", "text" or "color".
  std::string_view kind_word() const;
  // The content files referred to: image → asset; video → asset, poster; bookmark → asset.
  std::vector<const Asset*> assets() const;
  // The picture of an image or bookmark, the recording of a video; null otherwise.
  const Asset* main_asset() const;
  friend bool operator==(const Payload&, const Payload&) = default;
};

struct Item {
  std::uint32_t format_version = 1;
  std::string id;
  std::string revision_id;
  std::optional<std::string> parent_revision_id;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> trashed_at;
  std::string title;
  std::string note;
  std::vector<Tag> tags;  // visible and suppressed, in stored order
  CaptureContext context;
  Payload payload;

  // "image", "full_page", "video", "bookmark", "text" or "color".
  std::string_view kind() const;
  // Names of the tags that are not suppressed; a scrolling image gains "full-page".
  std::vector<std::string> visible_tags() const;
  friend bool operator==(const Item&, const Item&) = default;
};

// What a caller hands the store to create an item. Never written as JSON.
struct NewImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct NewVideo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double duration_seconds = 0;
};
struct NewBookmark {
  std::string url;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct NewText {
  std::string text;
};
struct NewColor {
  std::string hex;
};
using NewPayload = std::variant<NewImage, NewVideo, NewBookmark, NewText, NewColor>;

struct NewItem {
  std::string id;  // the stored item's id, chosen by the caller
  std::string title;
  std::string note;
  std::vector<std::string> tags;
  CaptureContext context;
  NewPayload payload;
};

// ---- JSON --------------------------------------------------------------------------

std::string_view tag_source_word(TagSource source);

json::Value to_json(const Rect& v);
json::Value to_json(const ContextElement& v);
json::Value to_json(const Source& v);
json::Value to_json(const CaptureContext& v);
json::Value to_json(const Tag& v);
json::Value to_json(const Asset& v);
json::Value to_json(const Payload& v);
json::Value to_json(const Item& v);

// A number, or null when it is not finite.
json::Value number_json(double value);

// Pretty (files) and compact (IPC) text of any record above.
template <class T>
std::string to_pretty(const T& record) {
  return json::to_pretty(to_json(record));
}
template <class T>
std::string to_compact(const T& record) {
  return json::to_compact(to_json(record));
}

json::Result<void> decode(const json::Value& v, TagSource& out);
json::Result<void> decode(const json::Value& v, Rect& out);
json::Result<void> decode(const json::Value& v, ContextElement& out);
json::Result<void> decode(const json::Value& v, Source& out);
json::Result<void> decode(const json::Value& v, CaptureContext& out);
json::Result<void> decode(const json::Value& v, Tag& out);
json::Result<void> decode(const json::Value& v, Asset& out);
json::Result<void> decode(const json::Value& v, Payload& out);
json::Result<void> decode(const json::Value& v, Item& out);

// A record given as an array of its field values in declaration order becomes the
// object with those keys; an object is returned as it is. With allow_short, trailing
// values may be left out (they are then absent keys).
json::Result<json::Value> record_object(const json::Value& v, std::string_view expecting,
                                        std::span<const std::string_view> keys, bool allow_short = false);

// Reads a unit enumeration given as its word or as {"word": null}.
template <class E, std::size_t N>
json::Result<void> decode_word(const json::Value& v, E& out, const std::array<std::string_view, N>& names) {
  if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    return json::decode_enum(json::Value(v.begin().key()), out, names);
  }
  return json::decode_enum(v, out, names);
}

}  // namespace quorbit::library
