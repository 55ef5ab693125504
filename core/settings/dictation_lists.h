// The dictation word lists as the settings check them: replacement rules ("when I say
// this, type that") and vocabulary terms, put into canonical form or refused with a
// sentence. Kept here until the dictation module takes them over.
//
// ReplacementRule JSON: {"id", "source", "replacement"} in this order, all three
// required strings, no other key; the array [id, source, replacement] reads too.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace quorbit::core::dictation {

struct ReplacementRule {
  std::string id;           // identity of the rule, unique in its list
  std::string source;       // the words to listen for
  std::string replacement;  // the text typed instead
  friend bool operator==(const ReplacementRule&, const ReplacementRule&) = default;
};

inline constexpr std::size_t kMaxReplacementRules = 100;
inline constexpr std::size_t kMaxPhraseChars = 120;
inline constexpr std::size_t kMaxReplacementChars = 500;
inline constexpr std::size_t kMaxVocabularyTerms = 90;
inline constexpr std::size_t kMaxTermChars = 50;

[[nodiscard]] json::Value to_value(const ReplacementRule& rule);
[[nodiscard]] std::optional<ReplacementRule> rule_from_value(const json::Value& value);
// A JSON array of rules; nullopt when any element does not read.
[[nodiscard]] std::optional<std::vector<ReplacementRule>> rules_from_value(const json::Value& value);

// White-space runs become one space and the ends are trimmed.
[[nodiscard]] std::string normalize_phrase(std::string_view text);

[[nodiscard]] std::expected<std::vector<ReplacementRule>, std::string> canonical_replacements(
    const std::vector<ReplacementRule>& rules);
[[nodiscard]] std::expected<std::vector<std::string>, std::string> canonical_vocabulary(
    const std::vector<std::string>& terms);

}  // namespace quorbit::core::dictation
