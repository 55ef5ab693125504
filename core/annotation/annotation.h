// The annotation record: one mark drawn over a screenshot (arrow, box, ellipse, triangle,
// line, freehand stroke, text, highlight, redaction, pixelation or numbered marker), its
// enumerations and colour types, its wire form and its own operations.
//
// The JSON wire form is in wire.h.
//
// Redactions are never see-through: whatever a redaction's stored opacity or colour
// alpha, it is drawn opaque (effective_opacity), and every operation here that turns an
// annotation into a redaction stores it opaque.
//
// Pure values and functions; no threads, no input or output.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/annotation/geometry.h"

namespace quorbit::core::annotation {

using geometry::Point;
using geometry::Rect;
using geometry::Size;

// Stored enumeration: only ever add at the end; the wire names never change.
enum class AnnotationKind : std::uint8_t {
  arrow,
  box,
  ellipse,
  triangle,
  line,
  freehand,
  text,
  highlight,
  redact,
  pixelate,
  number,
};
inline constexpr std::array<std::string_view, 11> kKindNames = {
    "arrow", "box", "ellipse", "triangle", "line", "freehand", "text", "highlight", "redact", "pixelate", "number"};
std::string_view wire_name(AnnotationKind kind);
std::optional<AnnotationKind> kind_from_wire(std::string_view word);

enum class AnnotationColor : std::uint8_t { red, orange, yellow, green, blue, purple, white, black };
inline constexpr std::array<std::string_view, 8> kColorNames = {"red",  "orange", "yellow", "green",
                                                                "blue", "purple", "white",  "black"};
std::string_view wire_name(AnnotationColor color);
std::optional<AnnotationColor> color_from_wire(std::string_view word);

// An exact colour, components 0..1 (not clamped here).
struct AnnotationRgba {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  // "#RRGGBB", plus "AA" when alpha < 0.999; each pair component × 255 rounded half away from zero.
  std::string hex_string() const;
  // The preset nearest in red, green, blue (alpha ignored); ties go to the earlier preset.
  AnnotationColor nearest_preset() const;
  friend bool operator==(const AnnotationRgba&, const AnnotationRgba&) = default;
};

// The reference value of a preset colour (alpha 1).
AnnotationRgba preset_rgba(AnnotationColor color);

// A fill or border: a preset colour or an exact one.
using AnnotationPaint = std::variant<AnnotationColor, AnnotationRgba>;
std::string paint_text(const AnnotationPaint& paint);  // "red" or "#FF8000"

struct AnnotationPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const AnnotationPoint&, const AnnotationPoint&) = default;
};

struct Segment {
  Point start;
  Point end;
  friend bool operator==(const Segment&, const Segment&) = default;
};
struct Anchor {
  Point point;
  friend bool operator==(const Anchor&, const Anchor&) = default;
};
using PointList = std::vector<AnnotationPoint>;
// The geometry of one annotation: a normalised Rect, a Segment, Points or an Anchor.
using AnnotationGeometry = std::variant<Rect, Segment, PointList, Anchor>;

struct Annotation {
  std::string id;                       // canonical v4 UUID; identity within a document, not on the wire
  std::optional<std::string> label;     // "A1", "A2", … in a planning request
  std::optional<std::string> replaces;  // in a planned annotation: the label it edits
  AnnotationKind kind = AnnotationKind::box;
  AnnotationColor color = AnnotationColor::red;
  double stroke_width = 4.0;  // pixels
  double opacity = 1.0;       // 0..1; see effective_opacity for redactions
  std::optional<double> x, y, width, height;
  std::optional<double> x1, y1, x2, y2;
  std::optional<PointList> points;
  std::optional<std::string> text;
  std::optional<double> font_size;        // pixels
  std::optional<double> arrow_curvature;  // signed control-point offset in pixels
  std::optional<AnnotationColor> text_color;
  std::optional<AnnotationRgba> custom_color;  // drawn in place of color
  std::optional<AnnotationPaint> fill;
  std::optional<AnnotationPaint> border;
  std::optional<AnnotationRgba> custom_text_color;  // drawn in place of text_color

  // An annotation of that kind with a fresh id, red, stroke width 4, opacity 1.
  static Annotation make(AnnotationKind kind);
  static Annotation with_geometry(AnnotationKind kind, AnnotationGeometry geometry);

  std::optional<AnnotationGeometry> geometry() const;
  void set_geometry(AnnotationGeometry geometry);
  bool is_renderable() const;
  // Every coordinate, the stroke width, font size and curvature multiplied by factor.
  Annotation scaled(double factor) const;
  // This edit applied over base (keeps base's id, opacity, curvature, fill, border).
  Annotation merged_over(const Annotation& base) const;
  std::string short_description() const;

  // The opacity to draw and export with: 1 for a redaction, whatever is stored.
  double effective_opacity() const;
  // The exact stroke colour to draw with, opaque for a redaction.
  std::optional<AnnotationRgba> effective_custom_color() const;

  friend bool operator==(const Annotation&, const Annotation&) = default;
};

// Makes a redaction opaque in storage: opacity 1 and every exact colour's alpha 1.
// Anything else is left alone.
void make_redaction_opaque(Annotation& annotation);

}  // namespace quorbit::core::annotation
