// Text insertion requests; see text_insertion.h.
#include "core/intent/text_insertion.h"

#include "core/intent/sanitizer.h"
#include "core/intent/vocabulary.h"
#include "core/regex/text.h"

namespace quorbit::core::intent {

namespace {

using regex::Regex;
using regex::static_pattern;

// These are code points rather than bytes, since each curly quote takes three bytes in UTF-8.
constexpr std::u32string_view kContentTrim = U",:;.!?\"'“”‘’";

// The closing noun is required: "let's say Done as a caption" captures "Done", while "let's say
// Done" does not match. The lazy group stops before the optional "as", so that word stays out of
// the content.
const Regex& lets_say() {
  static const Regex p = static_pattern(
      R"((?i)^\s*let['’]?s\s+say\s+(.+?)\s+(?:as\s+)?(?:text|a\s+label|a\s+caption)(?:\s+(?:right\s+)?(?:here|there))?\s*[.!?]*\s*$)");
  return p;
}
// "say" counts as a request for text only when the sentence ends in "here" or "there".
const Regex& say_here() {
  static const Regex p = static_pattern(
      R"((?i)^\s*(?:(?:please|could\s+you(?:\s+please)?|can\s+you(?:\s+please)?|would\s+you(?:\s+please)?)\s+)?say\s+(.+?)\s+(?:right\s+)?(?:here|there)\s*[.!?]*\s*$)");
  return p;
}
// Group 1 is the verb and group 2 everything after it. The word boundary keeps "types" or "labels"
// from matching.
const Regex& text_verb_clause() {
  static const Regex p = static_pattern(
      R"((?i)^\s*(?:(?:please|could\s+you(?:\s+please)?|can\s+you(?:\s+please)?|would\s+you(?:\s+please)?|let['’]?s)\s+)?(type|write|insert|caption|label|text)\b(.*)$)");
  return p;
}
// These verbs also create shapes, so a text noun must follow: "add a circle" does not match.
const Regex& add_text_clause() {
  static const Regex p = static_pattern(
      R"((?i)^\s*(?:(?:please|could\s+you(?:\s+please)?|can\s+you(?:\s+please)?|would\s+you(?:\s+please)?|let['’]?s)\s+)?(?:add|put|place|create)\s+(?:(?:a|some|the)\s+)?(?:text|label|caption|note)\b(.*)$)");
  return p;
}
// Searched for anywhere in the clause, with the leftmost introducer winning: in "saying reading
// list" the content is "reading list".
const Regex& explicit_content() {
  static const Regex p = static_pattern(
      R"((?i)\b(?:that\s+says?|which\s+says?|saying|reading|with\s+(?:the\s+)?(?:text|words?))\s+(.+)$)");
  return p;
}
// White space must follow the noun, so a lone "text" survives to be caught as a placeholder.
const Regex& leading_text_noun() {
  static const Regex p = static_pattern(R"((?i)^(?:(?:a|some|the)\s+)?(?:text|label|caption|note)\s+)");
  return p;
}
const Regex& leading_here() {
  static const Regex p = static_pattern(R"((?i)^(?:right\s+)?(?:here|there)\s*[:,]?\s+)");
  return p;
}
// The word boundary keeps "Italy" and "item" whole.
const Regex& leading_deictic() {
  static const Regex p = static_pattern(R"((?i)^(?:this|that|it)\b\s*)");
  return p;
}
const Regex& trailing_here() {
  static const Regex p = static_pattern(R"((?i)\s+(?:right\s+)?(?:here|there)\s*$)");
  return p;
}
const Regex& trailing_preposition() {
  static const Regex p = static_pattern(R"((?i)\s+(?:at|on|near|by|inside)\s*$)");
  return p;
}
const Regex& trailing_spot() {
  static const Regex p = static_pattern(
      R"((?i)\s+(?:at|on|near|by|inside)\s+(?:(?:this|that|the)\s+)?(?:spot|point|location|place|position|area|region|screen|image)\s*$)");
  return p;
}

}  // namespace

namespace text_insertion {

// Groups that took no part are skipped, not left as empty entries, so an index in the result need
// not equal the group number less one.
std::optional<std::vector<std::string>> captures(const Regex& pattern, std::string_view text) {
  const auto m = pattern.find(text);
  if (!m) return std::nullopt;
  std::vector<std::string> out;
  for (std::size_t g = 1; g < m->group_count(); ++g)
    if (auto t = m->text(g)) out.emplace_back(*t);
  return out;
}

std::optional<std::string> cleaned_content(std::string_view content, bool label_or_caption) {
  // Quoted words are taken as said: they skip the stripping and the placeholder test below, so a
  // quoted "here" is placed as text.
  if (auto span = callout::quoted(content)) {
    std::string_view s = core::text::trim(*span);
    while (!s.empty() && std::string_view(",.:;").find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    s = core::text::trim(s);
    // Quotes holding nothing but closing marks fall through to the unquoted reading.
    if (!s.empty()) return core::text::collapse_spaces(s);
  }
  std::string text(core::text::trim_chars(content, kContentTrim));
  text = leading_text_noun().replace_first(text, "");
  text = leading_here().replace_first(text, "");
  // "label this Save" points at a target, but in "type this is fine" the word belongs to the
  // content.
  if (label_or_caption) text = leading_deictic().replace_first(text, "");
  // The order matters: "hello on here" first loses "here", which leaves "on" at the end for the
  // next pattern. "hello at this spot" passes both and is cut to "hello" by the third.
  text = trailing_here().replace_first(text, "");
  text = trailing_preposition().replace_first(text, "");
  text = trailing_spot().replace_first(text, "");
  text = core::text::collapse_spaces(text);
  // Stripping can expose a mark, as "Save, here" becomes "Save,", so the ends are trimmed a second
  // time.
  text = std::string(core::text::trim_chars(text, kContentTrim));
  static constexpr std::string_view placeholders[] = {"it",   "here",  "note",  "text",   "this",
                                                      "that", "label", "there", "caption"};
  // Tested last, on what remains after the stripping, and whatever its case.
  if (text.empty() || vocabulary::is_one_of(core::text::to_lower(text), placeholders)) return std::nullopt;
  return text;
}

std::optional<std::string> explicit_content_clause(std::string_view rest) {
  const auto m = explicit_content().find(rest);
  if (!m) return std::nullopt;
  // Closing marks go before the cleaning, and false keeps a leading "this", which after "that
  // says" is part of the words.
  return cleaned_content(captions::without_closing(*m->text(1), ".!?"), false);
}

std::optional<TextInsertionIntent> parse_single_clause(std::string_view clause) {
  if (auto m = text_verb_clause().find(clause)) {
    const std::string verb = core::text::to_lower(*m->text(1));
    const std::string_view rest = m->text(2).value_or("");
    // Words introduced by "that says" or the like win. Only when they give nothing is the whole
    // rest of the clause taken as content.
    auto content = explicit_content_clause(rest);
    if (!content) content = cleaned_content(rest, verb == "label" || verb == "caption");
    // A matching clause yields an intent even without content, so parse_cleaned stops here and
    // does not try a later clause.
    return TextInsertionIntent{content};
  }
  if (auto m = add_text_clause().find(clause)) {
    const std::string_view rest = m->text(1).value_or("");
    auto content = explicit_content_clause(rest);
    if (!content) content = cleaned_content(rest, false);
    return TextInsertionIntent{content};
  }
  return std::nullopt;
}

}  // namespace text_insertion

std::optional<TextInsertionIntent> TextInsertionIntent::parse(std::string_view request) {
  // Markers go first, or "[P1]" could end up among the words to place.
  return parse_cleaned(marker_sanitizer::removing_injected_syntax(request));
}

std::optional<TextInsertionIntent> TextInsertionIntent::parse_cleaned(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (auto m = lets_say().find(s)) return TextInsertionIntent{text_insertion::cleaned_content(*m->text(1), false)};
  if (auto m = say_here().find(s)) return TextInsertionIntent{text_insertion::cleaned_content(*m->text(1), false)};
  // The whole request is tried before it is cut, so "type salt and pepper" keeps both words
  // instead of being split at "and".
  if (auto intent = text_insertion::parse_single_clause(s)) return intent;
  // The last " and " (ASCII case ignored) starts the last clause.
  std::size_t last = std::string::npos;
  // Adding on the left keeps the bound right for texts shorter than five bytes, where size() - 5
  // would wrap around.
  for (std::size_t i = 0; i + 5 <= s.size(); ++i) {
    // Setting bit 0x20 folds an ASCII capital to its small letter, and no other byte becomes a, n
    // or d this way.
    if (s[i] == ' ' && (s[i + 1] | 0x20) == 'a' && (s[i + 2] | 0x20) == 'n' && (s[i + 3] | 0x20) == 'd' &&
        s[i + 4] == ' ') {
      last = i;
    }
  }
  if (last == std::string::npos) return std::nullopt;
  // Skips the five bytes of " and ", so "circle it and type hello" is read as "type hello".
  return text_insertion::parse_single_clause(s.substr(last + 5));
}

}  // namespace quorbit::core::intent
