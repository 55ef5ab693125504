// Labels for a capture. See image_labels.h.
#include "desktop/image_labels/image_labels.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <compare>
#include <cstdio>
#include <optional>

#include "library/validate.h"

namespace quorbit::desktop::image_labels {

namespace {

// Turns the platform's observations into a short list of distinct tags. Classifier labels are
// filtered by confidence and sorted, then people, animals and labels are added in that order until
// the limit is reached, so labels are the first to be dropped. The names in this list are compared
// after trimming and lower-casing but before underscores become spaces, so they have to be written
// in lower case with underscores.
constexpr std::array<std::string_view, 18> excluded = {
    "document",  "screenshot", "printed_page",  "liquid",        "structure", "water_body",           "text",
    "land",      "outdoor",    "indoor",        "material",      "machine",   "consumer_electronics", "conveyance",
    "raw_glass", "textile",    "interior_room", "wood_processed"};

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast matters because std::tolower is undefined for negative values, which a plain char can
  // hold for non-ASCII bytes.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trimmed(std::string_view text) {
  auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The tag a classifier label stands for, or nothing for an excluded one.
std::optional<std::string> label_tag(std::string_view identifier) {
  auto word = lower(trimmed(identifier));
  // This check comes before the underscores are replaced; "water body" would no longer match
  // "water_body".
  if (word.empty() || std::ranges::find(excluded, word) != excluded.end()) return std::nullopt;
  if (word == "adult" || word == "crowd") return "people";
  if (word == "blue_sky" || word == "night_sky") return "sky";
  std::ranges::replace(word, '_', ' ');
  return word;
}

}  // namespace

std::vector<std::string> tags_of(const platform::ImageObservations& observations) {
  std::vector<std::pair<std::string, float>> candidates;
  for (const auto& c : observations.classifications)
    if (c.second >= min_confidence) candidates.push_back(c);  // NaN compares false
  std::ranges::stable_sort(candidates,
                           [](const auto& a, const auto& b) { return std::strong_order(a.second, b.second) > 0; });

  std::vector<std::string> tags;
  auto add = [&](std::string tag) {
    // A repeated tag uses up no place: with people found, a later "adult" label becomes "people"
    // and is dropped here.
    if (tags.size() < max_tags && std::ranges::find(tags, tag) == tags.end()) tags.push_back(std::move(tag));
  };
  if (observations.people > 0) add("people");
  for (const auto& animal : observations.animals) add(lower(animal));
  for (const auto& [identifier, confidence] : candidates)
    if (auto tag = label_tag(identifier)) add(std::move(*tag));
  return tags;
}

std::vector<std::string> capture_tags(platform::ImageAnalysis& image_analysis, std::string_view png) {
  auto observed = image_analysis.classify_image(png);
  if (!observed) {
    // An unsupported analysis is an expected state of the platform, so it leaves no line on
    // standard error for each capture.
    if (observed.error().kind() != platform::PlatformError::Kind::unsupported)
      std::fprintf(stderr, "Capture labels unavailable: %s\n", observed.error().display().c_str());
    return {};
  }
  return tags_of(*observed);
}

}  // namespace quorbit::desktop::image_labels
