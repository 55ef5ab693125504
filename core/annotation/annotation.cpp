// The annotation record and its wire form; see annotation.h.
#include "core/annotation/annotation.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include <fmt/format.h>

#include "core/ids/ids.h"

namespace quorbit::core::annotation {

namespace {

// Entries must stay in the order of AnnotationColor: preset_rgba turns the enum value into an
// index here, and nearest_preset casts the winning index back. Swapping two rows would swap
// colours with no compile error. kColorNames relies on the same order.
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

// Tells which kinds keep their geometry in x, y, width and height, so that geometry() can handle
// them together. A kind left out falls through to the second switch in geometry(), and
// is_renderable's default branch counts on such kinds having all four fields.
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
  // Converting a double outside the range of long long is undefined, and that range ends near
  // 9.22e18, so larger values are printed as doubles. Within the range, -3.7 gives -3.
  if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return fmt::format("{}", v);
  return fmt::format("{}", static_cast<long long>(std::trunc(v)));
}

// Scales a 0..1 component to a byte value: 0.5 becomes 127.5, rounds to 128 and prints as 80. The
// clamp only keeps the conversion to int defined; it does not limit the result to 0..255. NaN and
// infinity give 0.
int hex_pair(double component) {
  const double scaled = std::round(component * 255.0);
  if (!std::isfinite(scaled)) return 0;
  return static_cast<int>(std::clamp(scaled, -1e9, 1e9));
}

}  // namespace

// The enum value is the index into the name table, and at() throws std::out_of_range for a value
// cast from outside the enumeration.
std::string_view wire_name(AnnotationKind kind) { return kKindNames.at(static_cast<std::size_t>(kind)); }
std::string_view wire_name(AnnotationColor color) { return kColorNames.at(static_cast<std::size_t>(color)); }

// Needs an exact, case-sensitive match and returns nullopt for an unknown word. The position found
// is cast straight to the kind, so kKindNames must follow the enum order.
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
  // From 0.999 upward the alpha pair would round to FF anyway, so it is dropped and the colour
  // counts as opaque.
  if (alpha < 0.999) text += fmt::format("{:02X}", hex_pair(alpha));
  return text;
}

// Compares squared distances, which rank the same as true distances without a square root. For
// (0.9, 0.5, 0.1), red scores about 0.091, orange 0.026 and yellow 0.129, so orange wins.
AnnotationColor AnnotationRgba::nearest_preset() const {
  std::size_t best = 0;
  double best_distance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < kPresets.size(); ++i) {
    const auto& p = kPresets[i];
    double d =
        (red - p.red) * (red - p.red) + (green - p.green) * (green - p.green) + (blue - p.blue) * (blue - p.blue);
    // A NaN component would make every comparison false, so it counts as infinitely far. The i ==
    // 0 case below then leaves the first preset, red, as the answer.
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

// Reads only the fields that belong to the current kind and returns nullopt if one of them is
// unset. An arrow therefore yields its two ends even when it also holds a hand-drawn path in
// points.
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

// Writes the fields that match the type of the geometry, not the kind, and leaves the others as
// they were. A Segment given to a box sets x1 to y2, which geometry() does not read for a box, so
// the caller must pair kind and geometry.
void Annotation::set_geometry(AnnotationGeometry geometry) {
  if (auto* r = std::get_if<Rect>(&geometry)) {
    const Rect n = r->normalized();
    x = n.x;
    y = n.y;
    width = n.width;
    height = n.height;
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
  // Past this check the fields of the kind are known to be set, which is what makes
  // points->size(), *width and *height below valid to read.
  if (!g) return false;
  // Every number drawn with must be finite: a NaN or infinite coordinate draws nothing
  // sensible, and the editor page applies this same compiled rule.
  auto finite = [](std::initializer_list<std::optional<double>> values) {
    return std::ranges::all_of(values, [](const auto& v) { return v && std::isfinite(*v); });
  };
  switch (kind) {
    case AnnotationKind::arrow:
    case AnnotationKind::line:
      return finite({x1, y1, x2, y2});
    case AnnotationKind::freehand:
      return points->size() > 1;
    case AnnotationKind::text:
    case AnnotationKind::number:
      return finite({x, y}) && text && !text->empty();
    default:
      // Zero width or height covers no area. Negative sizes pass, because geometry() normalises
      // the rectangle.
      return finite({x, y, width, height}) && *width != 0 && *height != 0;
  }
}

// Works on a copy that keeps the id. Unset optional fields stay unset, so an arrow without stored
// curvature goes on using its default bend, worked out from the scaled ends. Opacity and colours
// are not lengths and do not change.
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

// Kind, colour and stroke width have no unset state, so the edit's values replace those of base
// even when they are only defaults. The optional fields below are taken only when set, so an edit
// can change them but cannot clear them.
Annotation Annotation::merged_over(const Annotation& base) const {
  Annotation m = base;
  m.kind = kind;
  m.stroke_width = stroke_width;
  // The exact colour is drawn in place of the preset, so keeping it would hide a new preset. With
  // a red base that has an exact shade, an edit to blue drops the shade, while an edit that stays
  // red keeps it.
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
  // Follows the same rule as the stroke colour, but an edit without a text colour leaves both the
  // preset and the exact text colour of base untouched.
  if (text_color) {
    if (text_color != base.text_color) m.custom_text_color.reset();
    m.text_color = text_color;
  }
  // Both fields tie an annotation to one planning exchange, so the merged result carries neither,
  // even if base had them.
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
    out += fmt::format(" x:{} y:{} w:{} h:{}", cut(r.x), cut(r.y), cut(r.width), cut(r.height));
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

// Changes the alpha on a copy, so the stored colour stays as it is. Other kinds get their colour
// back with its own alpha.
std::optional<AnnotationRgba> Annotation::effective_custom_color() const {
  if (!custom_color || kind != AnnotationKind::redact) return custom_color;
  AnnotationRgba c = *custom_color;
  c.alpha = 1.0;
  return c;
}

// Must run after the kind is final, as in make and merged_over, because it tests the kind first.
// The preset colours need no change, having no alpha of their own.
void make_redaction_opaque(Annotation& a) {
  if (a.kind != AnnotationKind::redact) return;
  a.opacity = 1.0;
  if (a.custom_color) a.custom_color->alpha = 1.0;
  if (a.custom_text_color) a.custom_text_color->alpha = 1.0;
  for (auto* paint : {&a.fill, &a.border}) {
    if (*paint) {
      // A paint holding a preset gives a null pointer here and is skipped; only an exact colour
      // has an alpha to set.
      if (auto* rgba = std::get_if<AnnotationRgba>(&**paint)) rgba->alpha = 1.0;
    }
  }
}

}  // namespace quorbit::core::annotation
