// Label edits ("make the labels a bit bigger", "make the label text white") and actions
// on a region dragged on the canvas ("blur this", "black out that area", "crop",
// "number 3"). Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/annotation/annotation.h"
#include "core/intent/number_marker.h"
#include "core/intent/vocabulary.h"

namespace quorbit::core::intent {

struct LabelEditIntent {
  std::optional<double> scale;  // size factor; absent without a grow or shrink word
  bool all = false;             // "all" or "every" was said
  std::optional<AnnotationColor> fill_color;
  std::optional<AnnotationColor> text_color;

  static std::optional<LabelEditIntent> parse(std::string_view request);
  static std::optional<LabelEditIntent> parse(const vocabulary::Worded& request);
  // The edited copy of one annotation.
  Annotation applying(const Annotation& annotation) const;
  friend bool operator==(const LabelEditIntent&, const LabelEditIntent&) = default;
};

namespace label_edit {
// The colour named within three words of a role word (before first, nearest first).
std::optional<AnnotationColor> role_color(const std::vector<std::string>& words,
                                          std::initializer_list<std::string_view> roles);
}  // namespace label_edit

struct CanvasSelectionAction {
  enum class Kind { Counter, Blur, Hide, Highlight, NumberMarker, Crop };
  Kind kind = Kind::Counter;
  std::optional<NumberMarkerIntent> number;  // for NumberMarker

  static std::optional<CanvasSelectionAction> parse(std::string_view request);
  // From the request's ordered words and NumberMarkerIntent::parse of the request.
  static std::optional<CanvasSelectionAction> parse_words(std::vector<std::string> words,
                                                          const std::optional<NumberMarkerIntent>& number);
  friend bool operator==(const CanvasSelectionAction&, const CanvasSelectionAction&) = default;
};

}  // namespace quorbit::core::intent
