// The annotation geometry as a WebAssembly module for the editor page: a small C
// interface over flat numbers, so that the page hit-tests, bounds, bends and smooths
// with this very code instead of a second copy in TypeScript. Built by
// scripts/build-geometry-wasm (clang --target=wasm32-wasi); never part of the native build.
//
// Annotations cross as records of kRecordSize doubles in the module's memory:
//
//   index | value
//   ------+----------------------------------------------------------------------------
//   0     | kind, the index of its wire name in kKindNames
//   1     | presence mask: bit i set when optional field i below holds a value
//   2     | stroke_width
//   3..12 | x, y, width, height, x1, y1, x2, y2, font_size, arrow_curvature (bits 0..9)
//   13    | first point (index of a pair in the points array); bit 10 marks points present
//   14    | number of points
//   15    | first byte of the UTF-8 text in the text array; bit 11 marks text present
//   16    | text length in bytes
//
// A list is loaded into one of two slots (0: the document, 1: scratch for a single
// annotation such as a drag preview); the queries then name a slot and an index. Text
// sizes come from the page through the imported quorbit.measure_text, which writes the
// width and height of a text at a font size into out[0], out[1].
//
// Single-threaded, like the page that calls it.
#include <unistd.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/annotation/annotation.h"
#include "core/annotation/arrow.h"
#include "core/annotation/frames.h"
#include "core/annotation/handles.h"

#define QA_EXPORT(name) extern "C" __attribute__((export_name(#name)))

extern "C" __attribute__((import_module("quorbit"), import_name("measure_text"))) void qa_measure_text(const char* text,
                                                                                                       int length,
                                                                                                       double font_size,
                                                                                                       double* out);

namespace quorbit::core {

// The module's own identifiers (Annotation::make needs one): random version 4 UUIDs
// from the host's entropy.
std::string new_uuid() {
  unsigned char b[16] = {};
  if (getentropy(b, sizeof b) != 0) std::abort();
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0F];
  }
  return out;
}

}  // namespace quorbit::core

namespace {

using namespace quorbit::core::annotation;
using quorbit::core::capture::Shot;

constexpr int kRecordSize = 17;
constexpr int kPointsBit = 10;
constexpr int kTextBit = 11;

class PageTextMeasurer final : public TextMeasurer {
 public:
  Size measure(std::string_view text, double font_size) const override {
    double out[2] = {0, 0};
    qa_measure_text(text.data(), static_cast<int>(text.size()), font_size, out);
    return {out[0], out[1]};
  }
};

const PageTextMeasurer kMeasurer;
std::vector<Annotation> slots[2];

std::optional<double> Annotation::*const kOptionalFields[] = {
    &Annotation::x,  &Annotation::y,  &Annotation::width, &Annotation::height,    &Annotation::x1,
    &Annotation::y1, &Annotation::x2, &Annotation::y2,    &Annotation::font_size, &Annotation::arrow_curvature,
};

Annotation decode(const double* r, const double* points, const char* texts) {
  Annotation a;
  const auto kind = static_cast<std::size_t>(r[0]);
  a.kind = kind < kKindNames.size() ? static_cast<AnnotationKind>(kind) : AnnotationKind::box;
  const auto mask = static_cast<std::uint32_t>(r[1]);
  a.stroke_width = r[2];
  for (int i = 0; i < 10; ++i)
    if (mask & (1U << i)) a.*kOptionalFields[i] = r[3 + i];
  if (mask & (1U << kPointsBit)) {
    PointList list;
    const auto first = static_cast<std::size_t>(r[13]);
    const auto count = static_cast<std::size_t>(r[14]);
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) list.push_back({points[2 * (first + i)], points[2 * (first + i) + 1]});
    a.points = std::move(list);
  }
  if (mask & (1U << kTextBit))
    a.text = std::string(texts + static_cast<std::size_t>(r[15]), static_cast<std::size_t>(r[16]));
  return a;
}

// Writes the numbers of a (not its text) as a record; points go to out_points from 0.
void encode(const Annotation& a, double* r, double* out_points) {
  std::uint32_t mask = 0;
  r[0] = static_cast<double>(a.kind);
  r[2] = a.stroke_width;
  for (int i = 0; i < 10; ++i) {
    const auto& field = a.*kOptionalFields[i];
    r[3 + i] = field.value_or(0);
    if (field) mask |= 1U << i;
  }
  r[13] = 0;
  r[14] = 0;
  if (a.points) {
    mask |= 1U << kPointsBit;
    r[14] = static_cast<double>(a.points->size());
    for (std::size_t i = 0; i < a.points->size(); ++i) {
      out_points[2 * i] = (*a.points)[i].x;
      out_points[2 * i + 1] = (*a.points)[i].y;
    }
  }
  r[1] = mask;
}

const Annotation* at(int slot, int index) {
  if (slot < 0 || slot > 1 || index < 0 || static_cast<std::size_t>(index) >= slots[slot].size()) return nullptr;
  return &slots[slot][static_cast<std::size_t>(index)];
}

int write_rect(const std::optional<Rect>& r, double* out) {
  if (!r) return 0;
  out[0] = r->x;
  out[1] = r->y;
  out[2] = r->width;
  out[3] = r->height;
  return 1;
}

int write_points(const std::vector<Point>& points, double* out, int capacity) {
  const int n = static_cast<int>(points.size());
  for (int i = 0; i < n && i < capacity; ++i) {
    out[2 * i] = points[static_cast<std::size_t>(i)].x;
    out[2 * i + 1] = points[static_cast<std::size_t>(i)].y;
  }
  return n;
}

}  // namespace

QA_EXPORT(qa_alloc) void* qa_alloc(int bytes) { return std::malloc(static_cast<std::size_t>(bytes > 0 ? bytes : 1)); }
QA_EXPORT(qa_free) void qa_free(void* p) { std::free(p); }
QA_EXPORT(qa_record_size) int qa_record_size() { return kRecordSize; }

// Replaces the list of a slot; returns its length (-1 for an unknown slot).
QA_EXPORT(qa_load) int qa_load(int slot, const double* records, int count, const double* points, const char* texts) {
  if (slot < 0 || slot > 1 || count < 0) return -1;
  auto& list = slots[slot];
  list.clear();
  list.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) list.push_back(decode(records + i * kRecordSize, points, texts));
  return count;
}

// The indices of the slot's annotations within tolerance of (x, y), nearest first.
QA_EXPORT(qa_annotations_at)
int qa_annotations_at(int slot, double x, double y, double tolerance, double zoom, int* out) {
  if (slot < 0 || slot > 1) return 0;
  const auto& list = slots[slot];
  int n = 0;
  for (const Annotation* a : handles::annotations_at(list, kMeasurer, x, y, tolerance, zoom))
    out[n++] = static_cast<int>(a - list.data());
  return n;
}

QA_EXPORT(qa_distance) double qa_distance(int slot, int index, double x, double y, double zoom) {
  const Annotation* a = at(slot, index);
  const auto d = a ? distance_to(*a, kMeasurer, Point{x, y}, zoom) : std::nullopt;
  return d.value_or(std::nan(""));
}

QA_EXPORT(qa_visual_bounds) int qa_visual_bounds(int slot, int index, double zoom, double* out) {
  const Annotation* a = at(slot, index);
  return a ? write_rect(handles::visual_bounds(*a, kMeasurer, zoom), out) : 0;
}

// The drawn bounds of every annotation of a slot, five numbers each: 1 and the rectangle
// (x, y, width, height), or 0 and four zeros when it has none. The page keeps them to
// skip, on a press, the annotations that cannot be within reach.
QA_EXPORT(qa_visual_bounds_all) int qa_visual_bounds_all(int slot, double zoom, double* out) {
  if (slot < 0 || slot > 1) return 0;
  const auto& list = slots[slot];
  for (std::size_t i = 0; i < list.size(); ++i) {
    double* r = out + 5 * i;
    r[1] = r[2] = r[3] = r[4] = 0;
    r[0] = write_rect(handles::visual_bounds(list[i], kMeasurer, zoom), r + 1);
  }
  return static_cast<int>(list.size());
}

QA_EXPORT(qa_segment_bounds) int qa_segment_bounds(int slot, int index, double* out) {
  const Annotation* a = at(slot, index);
  return a ? write_rect(handles::segment_bounds(*a), out) : 0;
}

QA_EXPORT(qa_renderable) int qa_renderable(int slot, int index) {
  const Annotation* a = at(slot, index);
  return a && a->is_renderable() ? 1 : 0;
}

// The annotation moved by (dx, dy), written as a record (its points from out_points[0]).
QA_EXPORT(qa_translate) int qa_translate(int slot, int index, double dx, double dy, double* out, double* out_points) {
  const Annotation* a = at(slot, index);
  if (!a) return 0;
  encode(handles::translate(*a, dx, dy), out, out_points);
  return 1;
}

QA_EXPORT(qa_default_curvature) double qa_default_curvature(double chord) { return arrow::default_curvature(chord); }

QA_EXPORT(qa_curvature_of) double qa_curvature_of(int slot, int index) {
  const Annotation* a = at(slot, index);
  return a ? arrow::curvature_of(*a) : std::nan("");
}

QA_EXPORT(qa_control_point) void qa_control_point(double x1, double y1, double x2, double y2, double c, double* out) {
  const Point p = arrow::control_point({x1, y1}, {x2, y2}, c);
  out[0] = p.x;
  out[1] = p.y;
}

// The drawn path of a traced arrow: its number of points (-1 when it has none), of
// which at most capacity are written.
QA_EXPORT(qa_drawn_path) int qa_drawn_path(int slot, int index, double* out, int capacity) {
  const Annotation* a = at(slot, index);
  const auto path = a ? arrow::drawn_path(*a) : std::nullopt;
  return path ? write_points(*path, out, capacity) : -1;
}

QA_EXPORT(qa_smooth) int qa_smooth(const double* points, int count, double* out, int capacity) {
  std::vector<Point> in;
  in.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) in.push_back({points[2 * i], points[2 * i + 1]});
  return write_points(arrow_smoothing::smooth(in), out, capacity);
}

// The crop rectangle of a target on an image of width × height (0 when refused).
QA_EXPORT(qa_crop_rect)
int qa_crop_rect(double width, double height, double x, double y, double w, double h, double* out) {
  const Shot shot{0, width, height};
  return write_rect(shot.crop_rect(Rect::of(x, y, w, h)), out);
}
