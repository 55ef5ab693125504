// Numbered markers: one marker with a given number ("add number 3", "five", "label 12")
// and several places numbered at once ("number these", "add steps 1 to 4", "add 3 steps",
// "number them starting at 5 in blue"), with the places taken from the pointer trail.
// Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/annotation/annotation.h"
#include "core/annotation/trail.h"
#include "core/intent/vocabulary.h"

namespace quorbit::core::intent {

using annotation::Annotation;
using annotation::AnnotationColor;

struct NumberMarkerIntent {
  std::string text;  // the number in decimal digits, 0 to 99

  static std::optional<NumberMarkerIntent> parse(std::string_view request);
  // From the ordered words of the request with its injected markers removed.
  static std::optional<NumberMarkerIntent> parse_words(const std::vector<std::string>& words);
  friend bool operator==(const NumberMarkerIntent&, const NumberMarkerIntent&) = default;
};

struct StepCounterIntent {
  std::optional<unsigned> start;  // absent: the editor's next counter number
  std::optional<unsigned> count;  // absent: one per place
  AnnotationColor color = AnnotationColor::red;

  static std::optional<StepCounterIntent> parse(std::string_view request);
  // From the request with its injected markers removed, and its words.
  static std::optional<StepCounterIntent> parse_cleaned(const vocabulary::Worded& cleaned);
  // The places pointed at or encircled, in time order, cut to the count.
  std::vector<geometry::Point> locations(const trail::TrailAnalysis& trail) const;
  // The last `count` places when a count smaller than the list is given.
  static std::vector<geometry::Point> limited(std::optional<unsigned> count, std::vector<geometry::Point> points);
  // One number annotation per position; nullopt for fewer than two positions or numbers outside 0..99.
  std::optional<std::vector<Annotation>> annotations(const std::vector<geometry::Point>& positions,
                                                     long long default_start, double width, double height) const;
  friend bool operator==(const StepCounterIntent&, const StepCounterIntent&) = default;
};

// A word's number: digits (optional leading +) below 100, or zero … twenty.
std::optional<unsigned> number_value(std::string_view word);

}  // namespace quorbit::core::intent
