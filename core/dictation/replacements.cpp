// Replacement rules and vocabulary; the stored form and limits are described in
// replacements.h.
#include "core/dictation/replacements.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/dictation/polish.h"
#include "core/dictation/unicode.h"

namespace quorbit::core::dictation {
namespace {

// Reads and writes rules as JSON, checks a user's rules and vocabulary, and swaps spoken phrases
// for their texts in a transcript. The two canonical functions build a fresh list and stop at the
// first failure, so a caller gets either the whole list or one sentence.
// CompiledReplacements::create turns rules into one combined pattern and one anchored pattern per
// phrase. CompiledReplacements::apply uses the combined pattern to find where a phrase may start
// and the anchored ones to decide which rule fits there, so both must hold the phrases in the same
// order.
constexpr std::size_t kMaxRules = 100;
constexpr std::size_t kMaxPhraseChars = 120;
constexpr std::size_t kMaxReplacementChars = 500;
constexpr std::size_t kMaxTerms = 90;
constexpr std::size_t kMaxTermChars = 50;

}  // namespace

json::Result<void> decode(const json::Value& v, ReplacementRule& rule) {
  if (v.is_array()) {
    // The length is settled first, so the fixed indexes 0 to 2 below stay within the array.
    if (v.size() != 3)
      return std::unexpected(
          json::JsonError{fmt::format("invalid length {}, expected struct ReplacementRule with 3 elements", v.size())});
    // The array form is positional. Reading stops at the first element that fails, and by then
    // earlier fields of the rule may already be filled.
    for (auto [index, field] : {std::pair{0, &rule.id}, {1, &rule.source}, {2, &rule.replacement}}) {
      if (auto r = json::decode(v[static_cast<std::size_t>(index)], *field); !r) return r;
    }
    return {};
  }
  return json::Fields("struct ReplacementRule")
      .required("id", rule.id)
      .required("source", rule.source)
      .required("replacement", rule.replacement)
      .read(v);
}

std::optional<std::vector<ReplacementRule>> rules_from_value(const json::Value& value) {
  std::vector<ReplacementRule> rules;
  if (!json::decode(value, rules)) return std::nullopt;
  return rules;
}

json::Value to_value(const ReplacementRule& rule) {
  json::Value v = json::Value::object();
  v["id"] = rule.id;
  v["source"] = rule.source;
  v["replacement"] = rule.replacement;
  return v;
}

std::expected<std::vector<ReplacementRule>, std::string> canonical_replacements(
    const std::vector<ReplacementRule>& rules) {
  if (rules.size() > kMaxRules) return std::unexpected(fmt::format("Use at most {} replacement rules.", kMaxRules));
  std::unordered_set<std::string> keys;
  std::unordered_set<std::string> ids;
  std::vector<ReplacementRule> out;
  out.reserve(rules.size());
  for (const auto& rule : rules) {
    std::string phrase = normalize_phrase(rule.source);
    std::string replacement(unicode::trim(rule.replacement));
    if (phrase.empty() || replacement.empty())
      return std::unexpected(std::string("Each replacement needs the words to listen for and what to type instead."));
    // The inserts are part of the test, so their order matters: "Hello" and "hello" share one key,
    // and the second is refused. An empty or repeated id gets the same sentence as a repeated
    // phrase.
    if (!keys.insert(unicode::to_lower(phrase)).second || rule.id.empty() || !ids.insert(rule.id).second)
      return std::unexpected(std::string("Each replacement needs its own phrase to listen for."));
    // Lengths are taken after normalising and trimming, so surplus white space does not count. A
    // phrase of exactly 120 characters passes and one of 121 fails.
    if (unicode::char_count(phrase) > kMaxPhraseChars || unicode::char_count(replacement) > kMaxReplacementChars)
      return std::unexpected(std::string("A replacement phrase or its text is too long."));
    out.push_back({rule.id, std::move(phrase), std::move(replacement)});
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> canonical_vocabulary(const std::vector<std::string>& terms) {
  if (terms.size() > kMaxTerms) return std::unexpected(fmt::format("Use at most {} vocabulary terms.", kMaxTerms));
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  out.reserve(terms.size());
  for (const auto& term : terms) {
    std::string normalized = normalize_phrase(term);
    if (normalized.empty() || !seen.insert(unicode::to_lower(normalized)).second)
      return std::unexpected(std::string("Vocabulary terms must be non-empty and different from each other."));
    if (unicode::char_count(normalized) > kMaxTermChars)
      return std::unexpected(fmt::format("Keep vocabulary terms under {} characters.", kMaxTermChars));
    out.push_back(std::move(normalized));
  }
  return out;
}

std::optional<CompiledReplacements> CompiledReplacements::create(const std::vector<ReplacementRule>& rules) {
  struct Pending {
    std::size_t chars;
    std::string escaped;
    Regex anchored;
    std::string replacement;
  };
  std::vector<Pending> pending;
  for (const auto& rule : rules) {
    std::string phrase = normalize_phrase(rule.source);
    // An empty alternative in the combined pattern would match at every position, so rules without
    // a phrase are left out rather than failing the whole set.
    if (phrase.empty()) continue;
    std::string escaped = Regex::escape(phrase);
    auto anchored = Regex::compile("\\A(?:" + escaped + ")", Regex::caseless | Regex::interpreted);
    if (!anchored) continue;
    pending.push_back({unicode::char_count(phrase), std::move(escaped), std::move(*anchored), rule.replacement});
  }
  // Alternation takes the first branch that fits, so "new york city" must stand before "new york"
  // or it would never be the one chosen. The stable sort leaves phrases of equal length in rule
  // order.
  std::ranges::stable_sort(pending, [](const Pending& a, const Pending& b) { return a.chars > b.chars; });
  if (pending.empty()) return std::nullopt;
  std::string alternation;
  for (const auto& p : pending) {
    if (!alternation.empty()) alternation += '|';
    alternation += p.escaped;
  }
  auto combined = Regex::compile(alternation, Regex::caseless);
  if (!combined) return std::nullopt;
  std::vector<Entry> entries;
  entries.reserve(pending.size());
  for (auto& p : pending) entries.push_back({std::move(p.anchored), std::move(p.replacement)});
  return CompiledReplacements(std::move(*combined), std::move(entries));
}

// Each round copies the text before a hit, then either inserts a replacement or copies one
// character. Phrases are never empty, so position moves forward each time and the loop ends.
ReplacedText CompiledReplacements::apply(std::string_view text) const {
  ReplacedText out;
  std::size_t position = 0;
  while (position <= text.size()) {
    auto found = combined_.find(text, position);
    if (!found) break;
    const std::size_t start = found->start;
    out.text.append(text.substr(position, start - position));
    // A hit that begins in the middle of a word does not count, such as "cat" in "concat".
    bool free_before = start == 0 || !is_word_constituent_at(text, unicode::previous_boundary(text, start));
    bool applied = false;
    if (free_before) {
      for (const auto& entry : entries_) {
        // The anchored patterns match only at the start of their subject, hence the substring;
        // m->end is therefore relative to start.
        auto m = entry.anchored.find(text.substr(start));
        if (!m) continue;
        std::size_t end = start + m->end;
        // A longer phrase that runs into a word gives way to a shorter one. With phrases "new
        // york" and "new", the text "new yorker" rejects the first because "er" follows, then
        // accepts the second.
        if (is_word_constituent_at(text, end)) continue;
        std::size_t range_start = out.text.size();
        out.text += entry.replacement;
        // Ranges count bytes of the output, not of the transcript, since earlier replacements may
        // have shifted everything after them.
        out.ranges.emplace_back(range_start, out.text.size());
        position = end;
        applied = true;
        break;
      }
    }
    if (!applied) {
      if (start >= text.size()) {
        position = text.size();
        break;
      }
      // Only one whole character is skipped, not the whole hit, so a phrase that starts inside the
      // rejected one can still be found and no multi-byte character is split.
      std::size_t size = unicode::char_at(text, start).size;
      out.text.append(text.substr(start, size));
      position = start + size;
    }
  }
  if (position < text.size()) out.text.append(text.substr(position));
  return out;
}

}  // namespace quorbit::core::dictation
