// Canonical dictation word lists; see dictation_lists.h.
#include "core/settings/dictation_lists.h"

#include <set>

#include <fmt/format.h>

#include "core/settings/text.h"

namespace quorbit::core::dictation {

namespace text = settings::text;

// Converts replacement rules to and from JSON and brings the two dictation lists into canonical
// form. Reading checks only the shape; the canonical functions then check counts, blanks,
// duplicates and lengths. They return a new list in the input order or the first error found,
// never a partial list.
json::Value to_value(const ReplacementRule& rule) {
  json::Value v = json::Value::object();
  v["id"] = rule.id;
  v["source"] = rule.source;
  v["replacement"] = rule.replacement;
  return v;
}

// Accepts two forms: an object with the three named fields, or an array of exactly three strings
// in the order id, source, replacement, such as ["7", "omw", "on my way"].
std::optional<ReplacementRule> rule_from_value(const json::Value& value) {
  ReplacementRule rule;
  if (value.is_array()) {
    // The size is tested first, so the indexing that follows cannot run past the end of a shorter
    // array.
    if (value.size() != 3 || !value[0].is_string() || !value[1].is_string() || !value[2].is_string()) {
      return std::nullopt;
    }
    return ReplacementRule{value[0].get<std::string>(), value[1].get<std::string>(), value[2].get<std::string>()};
  }
  auto read = json::Fields("struct ReplacementRule")
                  .required("id", rule.id)
                  .required("source", rule.source)
                  .required("replacement", rule.replacement)
                  .read(value);
  if (!read) return std::nullopt;
  return rule;
}

// One unreadable element rejects the whole list, so a rule is not lost silently. An empty array
// gives an empty list, which differs from nullopt.
std::optional<std::vector<ReplacementRule>> rules_from_value(const json::Value& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<ReplacementRule> rules;
  rules.reserve(value.size());
  for (const auto& element : value) {
    auto rule = rule_from_value(element);
    if (!rule) return std::nullopt;
    rules.push_back(std::move(*rule));
  }
  return rules;
}

std::string normalize_phrase(std::string_view s) { return text::collapse_spaces(s); }

std::expected<std::vector<ReplacementRule>, std::string> canonical_replacements(
    const std::vector<ReplacementRule>& rules) {
  if (rules.size() > kMaxReplacementRules) {
    return std::unexpected(fmt::format("Use at most {} replacement rules.", kMaxReplacementRules));
  }
  std::set<std::string> phrases;
  std::set<std::string> ids;
  std::vector<ReplacementRule> out;
  out.reserve(rules.size());
  for (const auto& rule : rules) {
    std::string phrase = normalize_phrase(rule.source);
    std::string replacement(text::trim(rule.replacement));
    if (phrase.empty() || replacement.empty()) {
      return std::unexpected("Each replacement needs the words to listen for and what to type instead.");
    }
    // Phrases are compared in lower case, so "OMW" and "omw" clash, but the output keeps the case
    // as typed. Ids are compared exactly. A missing or repeated id gives the same sentence as a
    // repeated phrase.
    if (!phrases.insert(text::to_lower(phrase)).second || rule.id.empty() || !ids.insert(rule.id).second) {
      return std::unexpected("Each replacement needs its own phrase to listen for.");
    }
    // Lengths are measured after normalizing, so surplus spaces do not count against the limit,
    // and a text exactly at the limit passes.
    if (text::char_count(phrase) > kMaxPhraseChars || text::char_count(replacement) > kMaxReplacementChars) {
      return std::unexpected("A replacement phrase or its text is too long.");
    }
    out.push_back({rule.id, std::move(phrase), std::move(replacement)});
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> canonical_vocabulary(const std::vector<std::string>& terms) {
  if (terms.size() > kMaxVocabularyTerms) {
    return std::unexpected(fmt::format("Use at most {} vocabulary terms.", kMaxVocabularyTerms));
  }
  std::set<std::string> seen;
  std::vector<std::string> out;
  out.reserve(terms.size());
  for (const auto& term : terms) {
    std::string normalized = normalize_phrase(term);
    // The blank test comes first, so an empty term is not added to seen. Lower case is used only
    // for the comparison: "Anna" followed by "anna" is refused, while "Anna" alone keeps its
    // capital.
    if (normalized.empty() || !seen.insert(text::to_lower(normalized)).second) {
      return std::unexpected("Vocabulary terms must be non-empty and different from each other.");
    }
    if (text::char_count(normalized) > kMaxTermChars) {
      return std::unexpected(fmt::format("Keep vocabulary terms under {} characters.", kMaxTermChars));
    }
    out.push_back(std::move(normalized));
  }
  return out;
}

}  // namespace quorbit::core::dictation
