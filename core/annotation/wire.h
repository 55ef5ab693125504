// The annotation record's JSON wire form: writing, strict reading, and the wire-number
// rule. Kept apart from the record itself so that the geometry compiles without a JSON
// library (the editor page runs it as WebAssembly).
//
// Wire form (one compact JSON object, keys in this order; [bracketed] keys only when set):
//
//   key            | JSON                         | field
//   ---------------+------------------------------+---------------------------------------
//   [label]        | string                       | reference label in a planning request
//   [replaces]     | string                       | label of the annotation a plan edits
//   kind           | "arrow" … "number"           | AnnotationKind (required on read)
//   color          | "red" … "black"              | AnnotationColor (required on read)
//   stroke_width   | wire number                  | line width in pixels (required on read)
//   [x] [y] [width] [height]  | wire numbers      | rectangle / anchor
//   [x1] [y1] [x2] [y2]       | wire numbers      | segment ends of arrow and line
//   [points]       | [{"x": n, "y": n}, …]        | freehand vertices, drawn arrow path
//   [text]         | string                       | text words, number digits
//   [font_size]    | wire number                  | text size in pixels
//   [text_color]   | colour word                  | preset text colour
//
// Wire numbers: a whole value of magnitude at most 2^53 is written as a JSON integer
// (negative zero as 0), any other finite value in the shortest float form, NaN and
// infinities as null. Reading: kind, color and stroke_width are required; other keys are
// optional and null reads as absent; unknown keys are ignored; duplicate keys refused;
// points may also be [x, y] pairs. The read record gets a fresh id and opacity 1.
// id, opacity, arrow_curvature, custom colours, fill and border are not in this object.
#pragma once

#include <string>

#include "core/annotation/annotation.h"
#include "core/json/json.h"

namespace quorbit::core::annotation {

// A number in the wire-number rule, as a JSON value (integer, float or null).
json::Value wire_number(double value);
json::Value wire_value(const Annotation& annotation);  // the seventeen-key object
std::string to_wire(const Annotation& annotation);     // compact text of wire_value
json::Value wire_value(const AnnotationRgba& rgba);    // {"red","green","blue","alpha"}

// Reads the seventeen-key object (unknown keys ignored). Messages name the key at fault.
[[nodiscard]] json::Result<Annotation> read_wire(const json::Value& value);
[[nodiscard]] json::Result<AnnotationRgba> read_rgba(const json::Value& value);
// The decoders of the colour records, for records that hold them (found by json::Fields).
json::Result<void> decode(const json::Value& v, AnnotationColor& out);
json::Result<void> decode(const json::Value& v, AnnotationRgba& out);
[[nodiscard]] json::Result<AnnotationPoint> read_point(const json::Value& value);

// The geometry Point's own wire form {"x": n, "y": n}: plain floats (3 reads 3.0), null for non-finite.
std::string point_wire(const Point& point);

}  // namespace quorbit::core::annotation
