// Step counters and number markers; see number_marker.h.
#include "core/intent/number_marker.h"

#include <algorithm>
#include <cmath>

#include "core/intent/sanitizer.h"
#include "core/intent/vocabulary.h"
#include "core/regex/text.h"

namespace quorbit::core::intent {

namespace {

using vocabulary::is_one_of;
using vocabulary::mentions_any;

// Reads number markers out of the words of a request: one marker with a given number, or a counter
// running over several places. Both parse functions strip injected markers and pass the result to
// parse_words or parse_cleaned, which can also be called directly with cleaned input. The word
// tables below drive their decisions, and number_value reads the numbers for both. A
// StepCounterIntent is then applied in two steps: locations picks points from the pointer trail
// and cuts them to count, and annotations numbers the points it is given. annotations does not
// look at count itself, so the points have to be cut beforehand.
constexpr std::string_view kNumberWords[] = {"zero",     "one",      "two",      "three",   "four",    "five",
                                             "six",      "seven",    "eight",    "nine",    "ten",     "eleven",
                                             "twelve",   "thirteen", "fourteen", "fifteen", "sixteen", "seventeen",
                                             "eighteen", "nineteen", "twenty"};
constexpr std::string_view kEditVerbs[] = {"bigger", "change", "delete", "edit",    "grow",
                                           "larger", "move",   "nudge",  "recolor", "recolour",
                                           "remove", "resize", "shrink", "smaller", "update"};
constexpr std::string_view kPlaceWords[] = {"all",    "each",  "items", "locations", "places",
                                            "points", "spots", "them",  "these"};
constexpr std::string_view kPluralMarkers[] = {"badges", "counters", "markers", "numbers", "steps"};
constexpr std::string_view kMarkerWords[] = {"badge",  "badges",   "counter", "counters", "marker", "markers",
                                             "number", "numbered", "numbers", "step",     "steps"};
constexpr std::string_view kAllowedWithLabel[] = {
    "a",     "add",      "all",   "and",       "as",    "at",      "can",    "could",  "each",   "for", "from",
    "here",  "in",       "label", "locations", "of",    "place",   "places", "please", "points", "put", "spots",
    "start", "starting", "the",   "them",      "these", "through", "to",     "with",   "you"};
constexpr std::string_view kStartWords[] = {"from", "start", "starting", "begin", "beginning"};
constexpr std::string_view kColorNames[] = {"red", "orange", "yellow", "green", "blue", "purple", "white", "black"};
// Each trigger is also listed in kNoise. Dropping the noise therefore leaves just the number,
// while a trigger missing there would remain beside it and make parse_words refuse.
constexpr std::string_view kTriggers[] = {"add", "put", "step", "badge", "label", "place", "marker", "number"};
constexpr std::string_view kNoise[] = {"a",    "as",   "at",   "it",    "add",   "put",   "the",    "step",
                                       "that", "this", "with", "badge", "label", "place", "marker", "number"};

// A number as the label rule counts it: one digit, two digits not starting with 0, or zero … twenty.
bool is_number_word(std::string_view w) {
  const bool digits = !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Stricter than number_value: "05" and "+5" are not number words here, although number_value
  // reads both as 5.
  if (digits) return w.size() == 1 || (w.size() == 2 && w[0] != '0');
  return is_one_of(w, kNumberWords);
}

}  // namespace

std::optional<unsigned> number_value(std::string_view word) {
  std::string_view digits = word;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Long runs of digits are 100 or more: no need to read them.
    const auto first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) return 0u;
    // Leading zeros do not count towards the length, so "007" gives 7 while "100" gives nullopt.
    // At most two digits reach stoul, which therefore cannot overflow.
    if (digits.size() - first > 2) return std::nullopt;
    return static_cast<unsigned>(std::stoul(std::string(digits.substr(first))));
  }
  // The index in the table is the value, "twelve" at index 12 giving 12, so the table must stay in
  // counting order from zero.
  for (std::size_t i = 0; i < std::size(kNumberWords); ++i)
    if (kNumberWords[i] == word) return static_cast<unsigned>(i);
  return std::nullopt;
}

std::optional<NumberMarkerIntent> NumberMarkerIntent::parse(std::string_view request) {
  return parse_words(vocabulary::ordered_words(marker_sanitizer::removing_injected_syntax(request)));
}

std::optional<NumberMarkerIntent> NumberMarkerIntent::parse_words(const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  // Alone, "to" and "too" sound like "two" and give 2. In a longer request they get no such
  // reading.
  if (words.size() == 1 && (words[0] == "to" || words[0] == "too")) return NumberMarkerIntent{"2"};
  if (words == std::vector<std::string>{"end", "of", "form"}) return NumberMarkerIntent{"4"};
  std::vector<std::string> rest;
  for (const auto& w : words)
    if (w != "please" && w != "and") rest.push_back(w);
  if (rest.empty()) return std::nullopt;
  if (rest.size() == 1) {
    if (auto n = number_value(rest[0])) return NumberMarkerIntent{std::to_string(*n)};
  }
  if (std::none_of(rest.begin(), rest.end(), [](const std::string& w) { return is_one_of(w, kTriggers); })) {
    return std::nullopt;
  }
  std::vector<std::string> left;
  for (const auto& w : rest)
    if (!is_one_of(w, kNoise)) left.push_back(w);
  // Exactly one word may remain, and it must be a number. "add number 3" leaves "3"; "number 1 to
  // 4" leaves "1", "to" and "4" and is refused here.
  if (left.size() != 1) return std::nullopt;
  const auto n = number_value(left[0]);
  if (!n) return std::nullopt;
  return NumberMarkerIntent{std::to_string(*n)};
}

std::optional<StepCounterIntent> StepCounterIntent::parse(std::string_view request) {
  return parse_cleaned(vocabulary::Worded(marker_sanitizer::removing_injected_syntax(request)));
}

std::optional<StepCounterIntent> StepCounterIntent::parse_cleaned(const vocabulary::Worded& cleaned) {
  const auto& words = cleaned.words;
  if (words.empty()) return std::nullopt;
  const std::string lowered = core::text::to_lower(cleaned.text);
  // Searched in the lowered text rather than the word list, because several of these phrases span
  // two words.
  for (std::string_view refusal : {"don't", "do not", "without numbering", "without labels"})
    if (lowered.find(refusal) != std::string::npos) return std::nullopt;
  if (std::find(words.begin(), words.end(), "never") != words.end()) return std::nullopt;
  const vocabulary::WordSet set(words.begin(), words.end());
  if (mentions_any(set, kEditVerbs)) return std::nullopt;

  std::vector<unsigned> numbers;
  for (const auto& w : words)
    if (auto n = number_value(w)) numbers.push_back(*n);

  std::optional<std::pair<unsigned, unsigned>> range;  // start, count
  // Both ends count, so "steps 3 to 6" gives start 3 and count 6 - 3 + 1 = 4. The test numbers[0]
  // <= numbers[1] keeps the unsigned subtraction from wrapping on "6 to 3".
  if (numbers.size() == 2 && mentions_any(set, {"to", "through"}) && numbers[0] <= numbers[1]) {
    range = std::pair{numbers[0], numbers[1] - numbers[0] + 1};
  }
  std::optional<std::pair<unsigned, unsigned>> run;
  if (numbers.size() >= 2) {
    bool consecutive = true;
    // Each number must be one more than the number before it: "1, 2, 3" becomes start 1, count 3.
    for (std::size_t i = 1; i < numbers.size(); ++i) consecutive = consecutive && numbers[i] == numbers[i - 1] + 1;
    if (consecutive) run = std::pair{numbers[0], static_cast<unsigned>(numbers.size())};
  }
  std::optional<unsigned> explicit_count;
  for (std::size_t i = 0; i < words.size() && !explicit_count; ++i) {
    const auto n = number_value(words[i]);
    if (!n || *n < 2) continue;
    // The plural marker may be one or two words after the number, so "3 steps" and "3 blue steps"
    // both give 3. In "steps 3" nothing follows the number, and no count is set.
    for (std::size_t k = i + 1; k <= i + 2 && k < words.size(); ++k) {
      if (is_one_of(words[k], kPluralMarkers)) {
        explicit_count = *n;
        break;
      }
    }
  }

  const bool listed = range || run;
  const bool place = mentions_any(set, kPlaceWords) || mentions_any(set, kPluralMarkers);
  const bool marker = mentions_any(set, kMarkerWords);
  // Without "label", a marker word is needed together with listed numbers or a word for several
  // places. "number these" passes, and "add number 3" stops here.
  if (!set.contains("label")) {
    if (!(marker && (listed || place))) return std::nullopt;
  } else if (place) {
    // With "label" and a place word, words outside the allowed sets need listed numbers or a
    // marker word as support. That condition is the same for every word, so the first foreign word
    // settles it.
    for (const auto& w : words) {
      if (is_one_of(w, kAllowedWithLabel) || is_number_word(w) || is_one_of(w, kColorNames)) continue;
      if (!(listed || marker)) return std::nullopt;
      break;
    }
  } else if (!listed) {
    return std::nullopt;
  }
  // Several numbers that form neither a range nor a run, as in "number these 3 and 7", have no
  // single start and count.
  if (numbers.size() >= 2 && !listed) return std::nullopt;

  StepCounterIntent intent;
  if (range) {
    intent.start = range->first;
    intent.count = range->second;
  } else if (run) {
    intent.start = run->first;
    intent.count = run->second;
  } else {
    // The start is the first number within three words after a start word: "starting at 5" gives
    // 5.
    for (std::size_t i = 0; i < words.size() && !intent.start; ++i) {
      if (!is_one_of(words[i], kStartWords)) continue;
      for (std::size_t k = i + 1; k <= i + 3 && k < words.size(); ++k) {
        if (auto n = number_value(words[k])) {
          intent.start = *n;
          break;
        }
      }
    }
    // A lone number that is neither a start nor a count, as in "number these 5", is ambiguous and
    // refused.
    if (!intent.start && numbers.size() == 1 && !explicit_count) return std::nullopt;
    intent.count = explicit_count;
  }
  // Stops a range such as "5 to 5", whose count is 1.
  if (intent.count && *intent.count < 2) return std::nullopt;
  if (intent.start && *intent.start > 99) return std::nullopt;

  std::vector<AnnotationColor> colors;
  // The index is cast to AnnotationColor, so kColorNames must follow the order of that enum.
  for (std::size_t i = 0; i < std::size(kColorNames); ++i)
    if (set.contains(kColorNames[i])) colors.push_back(static_cast<AnnotationColor>(i));
  if (colors.size() >= 2) return std::nullopt;
  intent.color = colors.empty() ? AnnotationColor::red : colors[0];
  return intent;
}

std::vector<geometry::Point> StepCounterIntent::limited(std::optional<unsigned> count,
                                                        std::vector<geometry::Point> points) {
  // Drops from the front, so five points with count 3 lose the first two. A count equal to or
  // above the size leaves the list as it is, which also keeps the iterator arithmetic in range.
  if (count && *count < points.size()) points.erase(points.begin(), points.end() - *count);
  return points;
}

std::vector<geometry::Point> StepCounterIntent::locations(const trail::TrailAnalysis& trail) const {
  std::vector<std::pair<double, geometry::Point>> places;
  // Two or more regions are used alone, then two or more pauses alone, dropping a single region.
  // The last branch mixes both kinds and yields at most two places.
  if (trail.regions.size() >= 2) {
    for (const auto& r : trail.regions) places.emplace_back(r.time, r.rect.center());
  } else if (trail.pauses.size() >= 2) {
    for (const auto& p : trail.pauses) places.emplace_back(p.time, p.point);
  } else {
    for (const auto& r : trail.regions) places.emplace_back(r.time, r.rect.center());
    for (const auto& p : trail.pauses) places.emplace_back(p.time, p.point);
  }
  // strong_order puts all doubles, NaN included, in one consistent order, as the sort requires.
  // Equal times keep their insertion order, region before pause.
  std::stable_sort(places.begin(), places.end(),
                   [](const auto& a, const auto& b) { return std::is_lt(std::strong_order(a.first, b.first)); });
  std::vector<geometry::Point> points;
  for (const auto& [time, point] : places) points.push_back(point);
  return limited(count, std::move(points));
}

std::optional<std::vector<Annotation>> StepCounterIntent::annotations(const std::vector<geometry::Point>& positions,
                                                                      long long default_start, double width,
                                                                      double height) const {
  if (positions.size() < 2) return std::nullopt;
  const long long first = start ? static_cast<long long>(*start) : default_start;
  // The last number must stay below 100: starting at 97, three positions end at 99 and pass, while
  // a fourth would be 100 and the whole call gives nullopt.
  if (first < 0 || first + static_cast<long long>(positions.size()) - 1 >= 100) return std::nullopt;
  // The size is 2.5% of the shorter side, kept within 24 to 72: 1920 by 1080 gives 27 and a margin
  // of 23.6.
  const double size = std::clamp(0.025 * std::fmin(width, height), 24.0, 72.0);
  const double margin = 0.8 * size + 2;
  std::vector<Annotation> out;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    Annotation a = Annotation::make(annotation::AnnotationKind::number);
    a.color = color;
    // On a very small image width - margin can fall below margin. fmax then raises the upper bound
    // to margin, because std::clamp is undefined when its bounds are reversed.
    a.x = std::clamp(positions[i].x, margin, std::fmax(margin, width - margin));
    a.y = std::clamp(positions[i].y, margin, std::fmax(margin, height - margin));
    a.font_size = size;
    a.text = std::to_string(first + static_cast<long long>(i));
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace quorbit::core::intent
