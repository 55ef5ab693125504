// The annotation record and its wire form; see annotation.h.
#include "core/annotation/annotation.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/ids/ids.h"

namespace quorbit::core::annotation {

namespace {

constexpr std::array<AnnotationRgba, 8> kPresets = {{
    {1.0, 0.23, 0.19, 1},
    {1.0, 0.58, 0.0, 1},
    {1.0, 0.84, 0.04, 1},
    {0.20, 0.78, 0.35, 1},
    {0.04, 0.52, 1.0, 1},
    {0.69, 0.32, 0.87, 1},
    {1.0, 1.0, 1.0, 1},
    {0.0, 0.0, 0.0, 1},
}};

bool is_rect_kind(AnnotationKind k) {
  switch (k) {
    case AnnotationKind::box:
    case AnnotationKind::ellipse:
    case AnnotationKind::triangle:
    case AnnotationKind::highlight:
    case AnnotationKind::redact:
    case AnnotationKind::pixelate:
      return true;
    default:
      return false;
  }
}

// "Cut to an integer toward zero" for diagnostics; non-finite values are shown as they are.
std::string cut(double v) {
  if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return fmt::format("{}", v);
  return fmt::format("{}", static_cast<long long>(std::trunc(v)));
}

int hex_pair(double component) {
  const double scaled = std::round(component * 255.0);
  if (!std::isfinite(scaled)) return 0;
  return static_cast<int>(std::clamp(scaled, -1e9, 1e9));
}

json::Result<void> decode_number_pair(const json::Value& v, double& x, double& y, std::string_view name) {
  if (v.is_array()) {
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

std::string_view wire_name(AnnotationKind kind) { return kKindNames.at(static_cast<std::size_t>(kind)); }
std::string_view wire_name(AnnotationColor color) { return kColorNames.at(static_cast<std::size_t>(color)); }

std::optional<AnnotationKind> kind_from_wire(std::string_view word) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == word) return static_cast<AnnotationKind>(i);
  return std::nullopt;
}

std::optional<AnnotationColor> color_from_wire(std::string_view word) {
  for (std::size_t i = 0; i < kColorNames.size(); ++i)
    if (kColorNames[i] == word) return static_cast<AnnotationColor>(i);
  return std::nullopt;
}

AnnotationRgba preset_rgba(AnnotationColor color) { return kPresets.at(static_cast<std::size_t>(color)); }

std::string AnnotationRgba::hex_string() const {
  std::string text = fmt::format("#{:02X}{:02X}{:02X}", hex_pair(red), hex_pair(green), hex_pair(blue));
  if (alpha < 0.999) text += fmt::format("{:02X}", hex_pair(alpha));
  return text;
}

AnnotationColor AnnotationRgba::nearest_preset() const {
  std::size_t best = 0;
  double best_distance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < kPresets.size(); ++i) {
    const auto& p = kPresets[i];
    double d =
        (red - p.red) * (red - p.red) + (green - p.green) * (green - p.green) + (blue - p.blue) * (blue - p.blue);
    if (std::isnan(d)) d = std::numeric_limits<double>::infinity();
    if (i == 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return static_cast<AnnotationColor>(best);
}

std::string paint_text(const AnnotationPaint& paint) {
  if (const auto* preset = std::get_if<AnnotationColor>(&paint)) return std::string(wire_name(*preset));
  return std::get<AnnotationRgba>(paint).hex_string();
}

// ---- record operations ----------------------------------------------------------------

Annotation Annotation::make(AnnotationKind kind) {
  Annotation a;
  a.id = new_uuid();
  a.kind = kind;
  make_redaction_opaque(a);
  return a;
}

Annotation Annotation::with_geometry(AnnotationKind kind, AnnotationGeometry geometry) {
  Annotation a = make(kind);
  a.set_geometry(std::move(geometry));
  return a;
}

std::optional<AnnotationGeometry> Annotation::geometry() const {
  if (is_rect_kind(kind)) {
    if (x && y && width && height) return Rect::of(*x, *y, *width, *height).normalized();
    return std::nullopt;
  }
  switch (kind) {
    case AnnotationKind::arrow:
    case AnnotationKind::line:
      if (x1 && y1 && x2 && y2) return Segment{{*x1, *y1}, {*x2, *y2}};
      return std::nullopt;
    case AnnotationKind::freehand:
      if (points) return *points;
      return std::nullopt;
    case AnnotationKind::text:
    case AnnotationKind::number:
      if (x && y) return Anchor{{*x, *y}};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void Annotation::set_geometry(AnnotationGeometry geometry) {
  if (auto* r = std::get_if<Rect>(&geometry)) {
    const Rect n = r->normalized();
    x = n.origin.x;
    y = n.origin.y;
    width = n.size.width;
    height = n.size.height;
  } else if (auto* s = std::get_if<Segment>(&geometry)) {
    x1 = s->start.x;
    y1 = s->start.y;
    x2 = s->end.x;
    y2 = s->end.y;
  } else if (auto* p = std::get_if<PointList>(&geometry)) {
    points = std::move(*p);
  } else {
    const auto& a = std::get<Anchor>(geometry);
    x = a.point.x;
    y = a.point.y;
  }
}

bool Annotation::is_renderable() const {
  const auto g = geometry();
  if (!g) return false;
  if (const auto* r = std::get_if<Rect>(&*g)) {
    // A NaN side counts as zero.
    return r->size.width != 0 && r->size.height != 0 && !std::isnan(r->size.width) && !std::isnan(r->size.height);
  }
  if (std::holds_alternative<Segment>(*g)) return true;
  if (const auto* p = std::get_if<PointList>(&*g)) return p->size() > 1;
  return text && !text->empty();
}

Annotation Annotation::scaled(double factor) const {
  Annotation a = *this;
  if (factor == 1.0) return a;
  for (auto* field : {&a.x, &a.y, &a.width, &a.height, &a.x1, &a.y1, &a.x2, &a.y2, &a.font_size, &a.arrow_curvature}) {
    if (*field) **field *= factor;
  }
  if (a.points) {
    for (auto& p : *a.points) {
      p.x *= factor;
      p.y *= factor;
    }
  }
  a.stroke_width *= factor;
  return a;
}

Annotation Annotation::merged_over(const Annotation& base) const {
  Annotation m = base;
  m.kind = kind;
  m.stroke_width = stroke_width;
  if (color != base.color) m.custom_color.reset();
  m.color = color;
  auto take = [](auto& out, const auto& edit) {
    if (edit) out = edit;
  };
  take(m.x, x);
  take(m.y, y);
  take(m.width, width);
  take(m.height, height);
  take(m.x1, x1);
  take(m.y1, y1);
  take(m.x2, x2);
  take(m.y2, y2);
  take(m.points, points);
  take(m.text, text);
  take(m.font_size, font_size);
  if (text_color) {
    if (text_color != base.text_color) m.custom_text_color.reset();
    m.text_color = text_color;
  }
  m.label.reset();
  m.replaces.reset();
  // An edit that turns a translucent mark into a redaction must not leave it see-through.
  make_redaction_opaque(m);
  return m;
}

std::string Annotation::short_description() const {
  std::string out = fmt::format("{} {}", wire_name(kind), wire_name(color));
  if (x && y && width && height) {
    const Rect r = Rect::of(*x, *y, *width, *height).normalized();
    out += fmt::format(" x:{} y:{} w:{} h:{}", cut(r.origin.x), cut(r.origin.y), cut(r.size.width), cut(r.size.height));
  }
  if (x1 && y1 && x2 && y2) out += fmt::format(" ({},{})→({},{})", cut(*x1), cut(*y1), cut(*x2), cut(*y2));
  if (points) out += fmt::format(" {} pts", points->size());
  if (text && !text->empty()) out += fmt::format(" “{}”", *text);
  if (font_size) out += fmt::format(" font:{}", cut(*font_size));
  if (arrow_curvature) out += fmt::format(" curve:{}", cut(*arrow_curvature));
  if (opacity < 0.999) out += fmt::format(" opacity:{}%", cut(opacity * 100));
  if (text_color) out += fmt::format(" text-color:{}", wire_name(*text_color));
  if (custom_color) out += fmt::format(" exact:{}", custom_color->hex_string());
  if (fill) out += fmt::format(" fill:{}", paint_text(*fill));
  if (border) out += fmt::format(" border:{}", paint_text(*border));
  if (custom_text_color) out += fmt::format(" text-exact:{}", custom_text_color->hex_string());
  return out;
}

double Annotation::effective_opacity() const { return kind == AnnotationKind::redact ? 1.0 : opacity; }

std::optional<AnnotationRgba> Annotation::effective_custom_color() const {
  if (!custom_color || kind != AnnotationKind::redact) return custom_color;
  AnnotationRgba c = *custom_color;
  c.alpha = 1.0;
  return c;
}

void make_redaction_opaque(Annotation& a) {
  if (a.kind != AnnotationKind::redact) return;
  a.opacity = 1.0;
  if (a.custom_color) a.custom_color->alpha = 1.0;
  if (a.custom_text_color) a.custom_text_color->alpha = 1.0;
  for (auto* paint : {&a.fill, &a.border}) {
    if (*paint) {
      if (auto* rgba = std::get_if<AnnotationRgba>(&**paint)) rgba->alpha = 1.0;
    }
  }
}

// ---- wire form ------------------------------------------------------------------------

json::Value wire_number(double v) {
  if (!std::isfinite(v)) return nullptr;
  constexpr double kLimit = 9007199254740992.0;  // 2^53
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

json::Value wire_value(const Annotation& a) {
  json::Value out = json::Value::object();
  if (a.label) out["label"] = *a.label;
  if (a.replaces) out["replaces"] = *a.replaces;
  out["kind"] = std::string(wire_name(a.kind));
  out["color"] = std::string(wire_name(a.color));
  out["stroke_width"] = wire_number(a.stroke_width);
  const std::pair<const char*, const std::optional<double>*> coords[] = {
      {"x", &a.x},   {"y", &a.y},   {"width", &a.width}, {"height", &a.height},
      {"x1", &a.x1}, {"y1", &a.y1}, {"x2", &a.x2},       {"y2", &a.y2}};
  for (const auto& [key, field] : coords) {
    if (*field) out[key] = wire_number(**field);
  }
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
  a.id = new_uuid();
  a.opacity = 1.0;
  return a;
}

}  // namespace quorbit::core::annotation
