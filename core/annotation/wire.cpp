// The annotation wire form; see wire.h.
#include "core/annotation/wire.h"

#include <cmath>

#include <fmt/format.h>

#include "core/ids/ids.h"

namespace quorbit::core::annotation {

namespace {

// Reads a pair written either as an array, [3, 4], or as an object, {"x": 3, "y": 4}; name only
// goes into the error text. It writes straight into x and y, so a failure on the second number can
// leave the first already changed. The callers here that hand over a local value drop it on error.
json::Result<void> decode_number_pair(const json::Value& v, double& x, double& y, std::string_view name) {
  if (v.is_array()) {
    // The length is checked before v[0] and v[1] are touched, so [1] and [1, 2, 3] both end in an
    // error.
    if (v.size() != 2) {
      return std::unexpected(
          json::JsonError{fmt::format("invalid length {}, expected {} with 2 elements", v.size(), name)});
    }
    if (auto r = json::decode(v[0], x); !r) return r;
    return json::decode(v[1], y);
  }
  return json::Fields(name).required("x", x).required("y", y).read(v);
}

}  // namespace

// JSON has no NaN or infinity, so those become null. Whole numbers become integers: 3.0 gives 3,
// 2.5 stays a double, and -0.0 loses its sign.
json::Value wire_number(double v) {
  if (!std::isfinite(v)) return nullptr;
  constexpr double kLimit = 9007199254740992.0;  // 2^53
  // The limit must be tested before the cast, because converting a double outside the int64 range
  // is undefined. 1e300 is whole too, but fails the limit and stays a double.
  if (std::fabs(v) <= kLimit && std::trunc(v) == v) return static_cast<std::int64_t>(v);
  return v;
}

json::Value wire_value(const AnnotationRgba& c) {
  json::Value out = json::Value::object();
  out["red"] = wire_number(c.red);
  out["green"] = wire_number(c.green);
  out["blue"] = wire_number(c.blue);
  out["alpha"] = wire_number(c.alpha);
  return out;
}

// An empty optional leaves its key out, while a field holding 0 is still written. The id, opacity
// and arrow_curvature are not part of this form.
json::Value wire_value(const Annotation& a) {
  json::Value out = json::Value::object();
  if (a.label) out["label"] = *a.label;
  if (a.replaces) out["replaces"] = *a.replaces;
  out["kind"] = std::string(wire_name(a.kind));
  out["color"] = std::string(wire_name(a.color));
  out["stroke_width"] = wire_number(a.stroke_width);
  // Holds pointers to the optionals inside a, so the loop can test presence with *field and read
  // the number with **field.
  const std::pair<const char*, const std::optional<double>*> coords[] = {
      {"x", &a.x},   {"y", &a.y},   {"width", &a.width}, {"height", &a.height},
      {"x1", &a.x1}, {"y1", &a.y1}, {"x2", &a.x2},       {"y2", &a.y2}};
  for (const auto& [key, field] : coords) {
    if (*field) out[key] = wire_number(**field);
  }
  // A list that is present but empty is written as [], unlike an absent one, which has no key.
  if (a.points) {
    json::Value list = json::Value::array();
    for (const auto& p : *a.points) {
      json::Value point = json::Value::object();
      point["x"] = wire_number(p.x);
      point["y"] = wire_number(p.y);
      list.push_back(std::move(point));
    }
    out["points"] = std::move(list);
  }
  if (a.text) out["text"] = *a.text;
  if (a.font_size) out["font_size"] = wire_number(*a.font_size);
  if (a.text_color) out["text_color"] = std::string(wire_name(*a.text_color));
  return out;
}

std::string to_wire(const Annotation& a) { return json::to_compact(wire_value(a)); }

// Unlike wire_number, this keeps finite coordinates as doubles, so 3.0 is not turned into an
// integer.
std::string point_wire(const Point& p) {
  json::Value out = json::Value::object();
  out["x"] = std::isfinite(p.x) ? json::Value(p.x) : json::Value(nullptr);
  out["y"] = std::isfinite(p.y) ? json::Value(p.y) : json::Value(nullptr);
  return json::to_compact(out);
}

// Decoders found by argument-dependent lookup from json::Fields.
json::Result<void> decode(const json::Value& v, AnnotationKind& out) { return json::decode_enum(v, out, kKindNames); }
json::Result<void> decode(const json::Value& v, AnnotationColor& out) { return json::decode_enum(v, out, kColorNames); }
json::Result<void> decode(const json::Value& v, AnnotationPoint& out) {
  return decode_number_pair(v, out.x, out.y, "struct AnnotationPoint");
}
// Builds the list aside and moves it into out only once every element has decoded, so an error
// leaves out as it was. Elements may mix both pair forms, as in [[1, 2], {"x": 3, "y": 4}].
json::Result<void> decode(const json::Value& v, PointList& out) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  PointList points;
  points.reserve(v.size());
  for (const auto& element : v) {
    AnnotationPoint p;
    if (auto r = decode(element, p); !r) return r;
    points.push_back(p);
  }
  out = std::move(points);
  return {};
}
json::Result<void> decode(const json::Value& v, AnnotationRgba& out) {
  if (v.is_array()) {
    if (v.size() != 4) {
      return std::unexpected(
          json::JsonError{fmt::format("invalid length {}, expected struct AnnotationRgba with 4 elements", v.size())});
    }
    // The order of these pointers gives array positions their meaning: [1, 0, 0, 0.5] is red 1,
    // alpha 0.5. No range is checked here.
    double* parts[] = {&out.red, &out.green, &out.blue, &out.alpha};
    for (std::size_t i = 0; i < 4; ++i) {
      if (auto r = json::decode(v[i], *parts[i]); !r) return r;
    }
    return {};
  }
  return json::Fields("struct AnnotationRgba")
      .required("red", out.red)
      .required("green", out.green)
      .required("blue", out.blue)
      .required("alpha", out.alpha)
      .read(v);
}

json::Result<AnnotationRgba> read_rgba(const json::Value& value) {
  AnnotationRgba out;
  if (auto r = decode(value, out); !r) return std::unexpected(r.error());
  return out;
}

json::Result<AnnotationPoint> read_point(const json::Value& value) {
  AnnotationPoint out;
  if (auto r = decode(value, out); !r) return std::unexpected(r.error());
  return out;
}

// Only kind, color and stroke_width must be present. Whether the coordinates suit the kind is not
// checked here, so a box without x or y still reads successfully.
json::Result<Annotation> read_wire(const json::Value& value) {
  Annotation a;
  auto r = json::Fields("struct Annotation")
               .optional("label", a.label)
               .optional("replaces", a.replaces)
               .required("kind", a.kind)
               .required("color", a.color)
               .required("stroke_width", a.stroke_width)
               .optional("x", a.x)
               .optional("y", a.y)
               .optional("width", a.width)
               .optional("height", a.height)
               .optional("x1", a.x1)
               .optional("y1", a.y1)
               .optional("x2", a.x2)
               .optional("y2", a.y2)
               .optional("points", a.points)
               .optional("text", a.text)
               .optional("font_size", a.font_size)
               .optional("text_color", a.text_color)
               .ignore_unknown()
               .read(value);
  if (!r) return std::unexpected(r.error());
  // Set only after a successful read, and fresh each time: reading the same JSON twice gives two
  // annotations with different ids.
  a.id = new_uuid();
  a.opacity = 1.0;
  return a;
}

}  // namespace quorbit::core::annotation
