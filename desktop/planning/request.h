// An editor's annotation request as the planning service reads it, the annotation record
// as the editor page and the planning service exchange it, the checks every request
// passes before any work starts, and the reading of the request's screenshot.
//
// PlanRequest, read from the command argument "request" (unknown keys are ignored; a key
// given twice, a wrong type or a missing required key is refused by the reader, naming it):
//
//   | key            | JSON                          | absent                  |
//   |----------------|-------------------------------|-------------------------|
//   | request_id     | string                        | refused                 |
//   | turn           | i32 or null                   | none                    |
//   | instruction    | string                        | refused                 |
//   | image_data_url | string (PNG data URL)         | refused                 |
//   | capture_id     | string or null                | none                    |
//   | capture_rect   | Selection or null             | none                    |
//   | annotations    | [WireAnnotation]              | refused                 |
//   | selected_id    | UUID string or null           | none                    |
//   | selection      | Selection or null             | none                    |
//   | samples        | [PointerSample]               | []                      |
//   | transcript     | {"text", "words"} or null     | none                    |
//
//   Selection      {"x","y","width","height"} or [x, y, width, height]
//   PointerSample  {"x","y","time"} or [x, y, time]   (image pixels, seconds)
//
// WireAnnotation: {"id": UUID, <the seventeen keys of core/annotation/wire.h>,
// ["arrow_curvature"], "opacity", ["custom_color"], ["fill"], ["border"],
// ["custom_text_color"]}, written in that order, bracketed keys only when set. On read,
// "id" must be a UUID (written back lower-case and hyphenated), "opacity" defaults to 1,
// the bracketed keys may be null, colours may be four-number arrays. A paint is
// {"kind": "preset", "color": name} or {"kind": "custom", "rgba": {…}}.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/annotation/annotation.h"
#include "core/json/json.h"
#include "core/speech/transcript.h"
#include "desktop/records/instruction.h"

namespace quorbit::desktop::planning {

namespace json = core::json;

// The longest instruction (and transcript text), in bytes of UTF-8 (records/instruction.h).

struct Selection {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Selection&, const Selection&) = default;
};

struct PointerSample {
  double x = 0;     // image pixels
  double y = 0;     // image pixels
  double time = 0;  // seconds since the recording started
  friend bool operator==(const PointerSample&, const PointerSample&) = default;
};

struct PlanRequest {
  std::string request_id;
  std::optional<std::int32_t> turn;
  std::string instruction;
  std::string image_data_url;
  std::optional<std::string> capture_id;
  std::optional<Selection> capture_rect;                  // in pixels of the full capture image
  std::vector<core::annotation::Annotation> annotations;  // the drawing, in drawing order
  std::optional<std::string> selected_id;                 // canonical UUID
  std::optional<Selection> selection;                     // image pixels
  std::vector<PointerSample> samples;
  std::optional<core::speech::Transcript> transcript;
};

// The result of image_bytes.
struct ImageBytes {
  std::string png;  // the PNG file bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

json::Result<void> decode(const json::Value& v, Selection& out);
json::Result<void> decode(const json::Value& v, PointerSample& out);
json::Result<void> decode(const json::Value& v, PlanRequest& out);

// The WireAnnotation form of an annotation record, and its reading.
json::Value wire_annotation(const core::annotation::Annotation& annotation);
json::Value wire_annotations(const std::vector<core::annotation::Annotation>& annotations);
[[nodiscard]] json::Result<core::annotation::Annotation> read_wire_annotation(const json::Value& value);

// Nothing, or the first refusal sentence of the request's checks.
[[nodiscard]] std::expected<void, std::string> validate_request(const PlanRequest& request);
[[nodiscard]] std::expected<void, std::string> validate_rect(const Selection& rect);
// The screenshot of a request. Its header size is checked before the picture is decoded,
// so an oversized picture is refused without decoding it.
[[nodiscard]] std::expected<ImageBytes, std::string> image_bytes(std::string_view data_url);

}  // namespace quorbit::desktop::planning
