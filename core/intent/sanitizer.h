// Marker sanitizer, spoken callouts and captions.
//
// The system weaves grounding markers into a request before it is planned: pointer
// markers such as "[P1]", lasso markers such as "[R2]" and a trailing "(pointed at: …)"
// note. removing_injected_syntax() takes them out again so a marker never becomes part of
// a label or a command word. CalloutIntent reads "circle the login button and label it
// Login" in six languages (English, Spanish, Portuguese, French, German, Italian);
// CaptionsIntent reads "label these: name, email and password".
//
// Pure functions; the fixed patterns are compiled once and shared read-only.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/annotation/annotation.h"
#include "core/regex/regex.h"

namespace quorbit::core::intent {

using annotation::AnnotationColor;
using annotation::AnnotationKind;

namespace marker_sanitizer {
using MarkerSet = std::set<std::string, std::less<>>;
std::string removing_injected_syntax(std::string_view text);
// White-space runs made one space, no space before , . ; : ! ?, trimmed.
std::string normalized(std::string_view text);
// The id bracketed (with optional spaces) or as a whole word, case-insensitively.
regex::Regex marker_pattern(std::string_view id);
bool contains(const MarkerSet& markers, std::string_view text);
std::string removing(const MarkerSet& markers, std::string_view text);
}  // namespace marker_sanitizer

namespace callout {
// The first quoted span of text (straight, curly, low, guillemet, CJK or apostrophe quotes), untrimmed.
std::optional<std::string_view> quoted(std::string_view text);
// "(?i)" + source, compiled; aborts with "static pattern" when it does not compile.
regex::Regex pattern(std::string_view source);
}  // namespace callout

struct CalloutIntent {
  std::string label;                          // never empty, never a bare filler word
  std::optional<AnnotationColor> color;       // from the words before the label part
  AnnotationKind kind = AnnotationKind::box;  // box or ellipse

  static std::optional<CalloutIntent> parse(std::string_view request);
  // From the request with its injected markers removed.
  static std::optional<CalloutIntent> parse_cleaned(std::string_view cleaned);
  friend bool operator==(const CalloutIntent&, const CalloutIntent&) = default;
};

struct CaptionsIntent {
  std::vector<std::string> labels;  // at least two, in spoken order
  bool numbered = false;            // the verb was "number"
  std::optional<AnnotationColor> color;

  static std::optional<CaptionsIntent> parse(std::string_view request);
  friend bool operator==(const CaptionsIntent&, const CaptionsIntent&) = default;
};

namespace captions {
// Empty stays empty; a text with an upper-case character is kept; otherwise its first character is upper-cased.
std::string capitalized(std::string_view caption);
// text less its closing part: the longest tail of white space, then characters of
// `marks`, then white space; at least its first character is kept. This is what a lazy
// "(.+?)\s*[marks]*\s*$" captures from a one-line text, without retrying that tail from
// every character of a long run of marks.
std::string_view without_closing(std::string_view text, std::string_view marks);
}  // namespace captions

}  // namespace quorbit::core::intent
