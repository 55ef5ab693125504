// The user's replacement rules ("when I say this phrase, type that text") and
// vocabulary terms: their record and JSON form, validation, and applying the rules to
// a transcript.
//
// Stored form of one rule (settings key "DictationReplacements" holds an array):
//   {"id": string, "source": string, "replacement": string}   keys in this order, all
//   required, no others; the reader also takes ["id", "source", "replacement"].
// Limits: 100 rules, phrases of 120 and replacements of 500 characters; 90 vocabulary
// terms of 50 characters (characters are Unicode scalar values).
//
// Pure functions; CompiledReplacements is immutable and may be shared between threads.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictation/protect.h"
#include "core/dictation/regex.h"
#include "core/json/json.h"

namespace quorbit::core::dictation {

struct ReplacementRule {
  std::string id;           // the rule's identity, non-empty and unique within a list
  std::string source;       // the phrase to listen for
  std::string replacement;  // the text to type instead
  friend bool operator==(const ReplacementRule&, const ReplacementRule&) = default;
};

json::Result<void> decode(const json::Value& v, ReplacementRule& rule);
[[nodiscard]] json::Value to_value(const ReplacementRule& rule);
// A JSON array of rules as the settings store holds it; nullopt when the value is not
// an array or any element does not read.
[[nodiscard]] std::optional<std::vector<ReplacementRule>> rules_from_value(const json::Value& value);

// A text after the replacement rules, with the byte ranges that the inserted
// replacement texts occupy in it, in order.
struct ReplacedText {
  std::string text;
  std::vector<KeptRange> ranges;
  friend bool operator==(const ReplacedText&, const ReplacedText&) = default;
};

// The rules with phrases normalised and replacements trimmed, or the user's sentence for
// the first rule that fails; nothing is partly accepted.
[[nodiscard]] std::expected<std::vector<ReplacementRule>, std::string> canonical_replacements(
    const std::vector<ReplacementRule>& rules);
[[nodiscard]] std::expected<std::vector<std::string>, std::string> canonical_vocabulary(
    const std::vector<std::string>& terms);

class CompiledReplacements {
 public:
  // nullopt when no rule has a phrase or the combined pattern does not compile.
  static std::optional<CompiledReplacements> create(const std::vector<ReplacementRule>& rules);

  // Whole-phrase, case-insensitive replacement; the longest phrase wins where several
  // start at the same place. The replacement text is inserted exactly as written.
  [[nodiscard]] ReplacedText apply(std::string_view text) const;

 private:
  struct Entry {
    Regex anchored;           // the phrase at the start of the subject
    std::string replacement;  // inserted as the user wrote it
  };
  CompiledReplacements(Regex combined, std::vector<Entry> entries)
      : combined_(std::move(combined)), entries_(std::move(entries)) {}

  Regex combined_;              // every phrase, longest first
  std::vector<Entry> entries_;  // longest phrase first, then in rule order
};

}  // namespace quorbit::core::dictation
