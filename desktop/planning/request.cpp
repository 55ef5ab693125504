// The planning request record, the annotation exchange form and the request checks.
// See request.h.
#include "desktop/planning/request.h"

#include <cmath>
#include <set>

#include <fmt/format.h>

#include "core/annotation/wire.h"
#include "core/ids/ids.h"
#include "core/model/transport.h"
#include "desktop/files/export_files.h"

// The paint decoder lives beside the other annotation decoders, where the JSON reader
// finds it for std::variant<AnnotationColor, AnnotationRgba>.
namespace quorbit::core::annotation {
// Turns the JSON of an editor's request into records, writes annotations back to JSON, checks a
// decoded request and extracts its PNG. Decoding and checking are separate steps: the decoders
// settle shapes and types, while validate_request judges ranges, order and references between
// fields, so a decoded PlanRequest still has to pass it. The first failure ends either step, with
// a JSON error from a decoder and a sentence from a check. image_bytes takes only the data URL and
// runs apart from validate_request, so a request that passes the checks can still be refused for
// its picture.
json::Result<void> decode(const json::Value& v, AnnotationPaint& out) {
  std::string kind;
  std::optional<AnnotationColor> color;
  std::optional<AnnotationRgba> rgba;
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "internally tagged enum WirePaint"));
  auto tag = v.find("kind");
  if (tag == v.end()) return std::unexpected(json::missing_field("kind"));
  // The tag is read on its own first, because it decides which fields the object is then read
  // against.
  if (auto r = json::decode(*tag, kind); !r) return r;
  if (kind == "preset") {
    auto r = json::Fields("struct variant WirePaint::Preset")
                 .required("kind", kind)
                 .required("color", color.emplace())
                 .read(v);
    if (!r) return r;
    // The output is assigned only after the whole variant has been read, so a failed read leaves
    // it as it was.
    out = *color;
    return {};
  }
  if (kind == "custom") {
    auto r = json::Fields("struct variant WirePaint::Custom")
                 .required("kind", kind)
                 .required("rgba", rgba.emplace())
                 .read(v);
    if (!r) return r;
    out = *rgba;
    return {};
  }
  static constexpr std::string_view variants[] = {"preset", "custom"};
  // Any other tag ends here, the empty string included, and the error carries the accepted names.
  return std::unexpected(json::unknown_variant(kind, variants));
}
}  // namespace quorbit::core::annotation

namespace quorbit::desktop::planning {

namespace ann = core::annotation;

namespace {

// Counts bytes, not characters: an identifier of 43 three-byte characters has 129 bytes and is
// refused.
constexpr std::size_t kMaxIdBytes = 128;
constexpr std::size_t kMaxAnnotations = 2'000;
constexpr std::size_t kMaxSamples = 36'000;
constexpr std::size_t kMaxTranscriptWords = 8'000;
constexpr std::size_t kMaxWordBytes = 8'000;
// Measured on the whole data URL. Base64 turns three bytes into four characters, so the PNG inside
// can reach about 100 million bytes.
constexpr std::size_t kMaxDataUrlBytes = 134'217'728;  // 128 MiB
// The limit itself is allowed: 20,000 by 10,000 passes, 20,000 by 10,001 does not.
constexpr std::uint64_t kMaxPixels = 200'000'000;
constexpr std::string_view kPngPrefix = "data:image/png;base64,";
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// Reads `count` numbers from an array into `parts`, or says the length is wrong.
json::Result<void> decode_number_array(const json::Value& v, std::initializer_list<double*> parts,
                                       std::string_view record) {
  // Checked before any indexing, so v[i] stays in range and surplus numbers are refused. Three
  // numbers for a Selection give "invalid length 3, expected struct Selection with 4 elements".
  if (v.size() != parts.size())
    return std::unexpected(json::JsonError{
        fmt::format("invalid length {}, expected {} with {} elements", v.size(), record, parts.size())});
  std::size_t i = 0;
  // Each number is stored as soon as it is read, so a failure at the third leaves the first two
  // already changed.
  for (double* part : parts)
    if (auto r = json::decode(v[i++], *part); !r) return r;
  return {};
}

// A type of its own, so that overload resolution picks the UUID check below; a plain std::string
// field would take any text.
struct Uuid {
  std::string text;
};

json::Result<void> decode(const json::Value& v, Uuid& out) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "a formatted UUID string"));
  // Keeping the canonical spelling lets validate_request compare ids as plain text: two spellings
  // of one UUID become equal here.
  auto canonical = core::canonical_uuid(v.get<std::string>());
  if (!canonical) return std::unexpected(json::invalid_value(v, "a formatted UUID string"));
  out.text = std::move(*canonical);
  return {};
}

// The inverse of the paint decoder. The else branch relies on the variant having exactly two
// alternatives; a third would make std::get throw.
json::Value paint_value(const ann::AnnotationPaint& paint) {
  json::Value out = json::Value::object();
  if (const auto* color = std::get_if<ann::AnnotationColor>(&paint)) {
    out["kind"] = "preset";
    out["color"] = std::string(ann::wire_name(*color));
  } else {
    out["kind"] = "custom";
    out["rgba"] = ann::wire_value(std::get<ann::AnnotationRgba>(paint));
  }
  return out;
}

bool finite(double value) { return std::isfinite(value); }

// The caller must make sure that four bytes exist from `at`. The cast through unsigned char stops
// a byte such as 0x90 from being sign-extended where char is signed. Bytes 00 00 01 90 give 256 +
// 144 = 400.
std::uint32_t big_endian_u32(std::string_view bytes, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

std::unexpected<std::string> refuse(std::string_view sentence) { return std::unexpected(std::string(sentence)); }

}  // namespace

// Accepts the four-number array as well as the object. Zero or negative sizes decode without
// complaint; validate_rect is what refuses them.
json::Result<void> decode(const json::Value& v, Selection& out) {
  if (v.is_array()) return decode_number_array(v, {&out.x, &out.y, &out.width, &out.height}, "struct Selection");
  return json::Fields("struct Selection")
      .required("x", out.x)
      .required("y", out.y)
      .required("width", out.width)
      .required("height", out.height)
      .read(v);
}

json::Result<void> decode(const json::Value& v, PointerSample& out) {
  if (v.is_array()) return decode_number_array(v, {&out.x, &out.y, &out.time}, "struct PointerSample");
  return json::Fields("struct PointerSample")
      .required("x", out.x)
      .required("y", out.y)
      .required("time", out.time)
      .read(v);
}

// Reads the same object twice: first the keys this layer adds, ignoring the others, then the
// shared keys through read_wire. The results are merged into one record, and a fault in the added
// keys is reported first.
json::Result<core::annotation::Annotation> read_wire_annotation(const json::Value& value) {
  Uuid id;
  std::optional<double> curvature;
  double opacity = 1.0;
  std::optional<ann::AnnotationRgba> custom_color, custom_text_color;
  std::optional<ann::AnnotationPaint> fill, border;
  auto own = json::Fields("struct WireAnnotation")
                 .required("id", id)
                 .optional("arrow_curvature", curvature)
                 .defaulted("opacity", opacity)
                 .optional("custom_color", custom_color)
                 .optional("fill", fill)
                 .optional("border", border)
                 .optional("custom_text_color", custom_text_color)
                 .ignore_unknown()
                 .read(value);
  if (!own) return std::unexpected(own.error());
  auto annotation = ann::read_wire(value);
  if (!annotation) return annotation;
  annotation->id = std::move(id.text);
  annotation->arrow_curvature = curvature;
  annotation->opacity = opacity;
  annotation->custom_color = custom_color;
  annotation->fill = fill;
  annotation->border = border;
  annotation->custom_text_color = custom_text_color;
  return annotation;
}

namespace {
// Makes the field reader use read_wire_annotation for each element. It does not own the vector,
// which must outlive the read.
struct WireList {
  std::vector<core::annotation::Annotation>* out;
};
json::Result<void> decode(const json::Value& v, WireList& list) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  // Replaces what the vector held. If a later element fails, the ones before it stay in the
  // vector.
  list.out->clear();
  list.out->reserve(v.size());
  for (const auto& element : v) {
    auto annotation = read_wire_annotation(element);
    if (!annotation) return std::unexpected(annotation.error());
    list.out->push_back(std::move(*annotation));
  }
  return {};
}
}  // namespace

// Fields are written straight into `out`, so its contents are meaningful only when this succeeds.
json::Result<void> decode(const json::Value& v, PlanRequest& out) {
  WireList annotations{&out.annotations};
  std::optional<Uuid> selected;
  auto r = json::Fields("struct PlanRequest")
               .required("request_id", out.request_id)
               .optional("turn", out.turn)
               .required("instruction", out.instruction)
               .required("image_data_url", out.image_data_url)
               .optional("capture_id", out.capture_id)
               .optional("capture_rect", out.capture_rect)
               .required("annotations", annotations)
               .optional("selected_id", selected)
               .optional("selection", out.selection)
               .defaulted("samples", out.samples)
               .optional("transcript", out.transcript)
               .ignore_unknown()
               .read(v);
  if (!r) return r;
  // Clears a selection left over from an earlier use of `out` when the JSON names none.
  out.selected_id.reset();
  if (selected) out.selected_id = std::move(selected->text);
  return {};
}

// Unset members are left out, which read_wire_annotation reads back as unset, so a record survives
// the round trip.
json::Value wire_annotation(const core::annotation::Annotation& a) {
  json::Value out = json::Value::object();
  out["id"] = a.id;
  const auto fields = ann::wire_value(a);
  for (const auto& [key, value] : fields.items()) out[key] = value;
  if (a.arrow_curvature) out["arrow_curvature"] = ann::wire_number(*a.arrow_curvature);
  out["opacity"] = ann::wire_number(a.opacity);
  if (a.custom_color) out["custom_color"] = ann::wire_value(*a.custom_color);
  if (a.fill) out["fill"] = paint_value(*a.fill);
  if (a.border) out["border"] = paint_value(*a.border);
  if (a.custom_text_color) out["custom_text_color"] = ann::wire_value(*a.custom_text_color);
  return out;
}

json::Value wire_annotations(const std::vector<core::annotation::Annotation>& annotations) {
  json::Value out = json::Value::array();
  for (const auto& a : annotations) out.push_back(wire_annotation(a));
  return out;
}

// The finite tests are needed beside the comparisons, because NaN <= 0 is false. A negative x or y
// is accepted, and nothing here compares the rectangle with an image.
std::expected<void, std::string> validate_rect(const Selection& rect) {
  if (!finite(rect.x) || !finite(rect.y) || !finite(rect.width) || !finite(rect.height) || rect.width <= 0 ||
      rect.height <= 0)
    return refuse("The selection is invalid.");
  return {};
}

std::expected<void, std::string> validate_request(const PlanRequest& request) {
  if (request.request_id.empty() || request.request_id.size() > kMaxIdBytes)
    return refuse("Invalid request identifier.");
  // Trimming serves only the emptiness test; the length is that of the untrimmed text, so
  // surrounding spaces count.
  if (core::model::trim_unicode_whitespace(request.instruction).empty() ||
      request.instruction.size() > records::kMaxInstructionBytes)
    return refuse("Enter an annotation instruction of at most 32,000 characters.");
  // An id without a rectangle is valid, but a rectangle without an id has no image to refer to.
  if (request.capture_id) {
    if (request.capture_id->empty() || request.capture_id->size() > kMaxIdBytes)
      return refuse("Invalid capture identifier.");
    if (request.capture_rect && !validate_rect(*request.capture_rect)) return refuse("The selection is invalid.");
  } else if (request.capture_rect) {
    return refuse("A cropped image must identify its original capture.");
  }
  // Counts are bounded before the loops below walk the lists.
  if (request.annotations.size() > kMaxAnnotations || request.samples.size() > kMaxSamples)
    return refuse("This request contains too many annotations or pointer samples.");
  // The views point into the request's own id strings, which stay unchanged during this call.
  std::set<std::string_view> seen;
  for (const auto& a : request.annotations) {
    // The duplicate is reported before the annotation's own fault.
    if (!seen.insert(a.id).second) return refuse("The drawing contains duplicate annotation identifiers.");
    // Both 0.05 and 1 are accepted. NaN would slip past the two comparisons, hence the finite
    // test.
    if (!a.is_renderable() || !finite(a.opacity) || a.opacity < 0.05 || a.opacity > 1)
      return refuse("The drawing contains an invalid annotation.");
  }
  // Must follow the loop, since `seen` holds every id only then.
  if (request.selected_id && !seen.contains(*request.selected_id))
    return refuse("The selected annotation is no longer in this drawing.");
  if (request.selection && !validate_rect(*request.selection)) return refuse("The selection is invalid.");
  // Starting at 0 refuses negative times. Equal times pass: 0, 0.5, 0.5 is valid, 0.5, 0.4 is not.
  double previous = 0;
  for (const auto& s : request.samples) {
    if (!finite(s.x) || !finite(s.y) || !finite(s.time) || s.time < previous)
      return refuse("Pointer samples are invalid or out of order.");
    previous = s.time;
  }
  if (request.transcript) {
    const auto& t = *request.transcript;
    if (t.text.size() > records::kMaxInstructionBytes || t.words.size() > kMaxTranscriptWords)
      return refuse("The transcript is too long.");
    // Words must be ordered by start but may overlap: 0 to 1.0 followed by 0.5 to 0.8 passes.
    double start = 0;
    for (const auto& w : t.words) {
      if (!finite(w.start) || !finite(w.end) || w.end < w.start || w.start < start || w.word.size() > kMaxWordBytes)
        return refuse("Transcript timings are invalid.");
      start = w.start;
    }
  }
  return {};
}

std::expected<ImageBytes, std::string> image_bytes(std::string_view data_url) {
  // Comes before base64 decoding, so the length bounds the memory that decoding takes.
  if (data_url.size() > kMaxDataUrlBytes) return refuse("The screenshot is too large.");
  if (!data_url.starts_with(kPngPrefix)) return refuse("The exported image must be a PNG.");
  auto bytes = core::base64_decode(data_url.substr(kPngPrefix.size()));
  if (!bytes) return refuse("The exported image could not be decoded.");
  // The header first: a picture whose size is out of bounds is refused before anything
  // allocates its pixels.
  if (bytes->size() < 24 || !bytes->starts_with(kPngSignature) || bytes->substr(12, 4) != "IHDR")
    return refuse("The screenshot has no image dimensions.");
  // A PNG has eight signature bytes, then a four-byte length and the type IHDR at 12, so width
  // sits at 16 and height at 20. That is why 24 bytes are required above.
  std::uint32_t width = big_endian_u32(*bytes, 16);
  std::uint32_t height = big_endian_u32(*bytes, 20);
  // Widened before multiplying: 65,536 by 65,536 would wrap to 0 in 32 bits and pass.
  if (width == 0 || height == 0 || std::uint64_t{width} * height > kMaxPixels)
    return refuse("The screenshot dimensions are invalid.");
  // The header says nothing about the rest of the file, so the whole of it is examined once its
  // size is known to be acceptable.
  if (!export_files::is_complete_png(*bytes)) return refuse("The exported image is not a valid PNG.");
  return ImageBytes{std::move(*bytes), width, height};
}

}  // namespace quorbit::desktop::planning
