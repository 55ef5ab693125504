// Custom voice phrases; see custom_phrases.h.
#include "core/voice_commands/custom_phrases.h"

#include <fmt/format.h>

#include "core/voice_commands/phrases.h"
#include "core/voice_commands/text.h"
#include "core/voice_commands/wording.h"

namespace quorbit::core::voice_commands {
namespace {

// Turns users' own wordings into the plain lower-case form the classifier matches, and refuses
// lists that would make a command unclear. Validation takes the entries in stored order: the
// action is checked first, then the wording is normalised, then the result is compared with the
// built-in rows and with the entries accepted before it. The first failure ends the run with one
// sentence, so a partial list is never returned. Nothing is kept between calls.
constexpr std::string_view direct_message =
    "Use one direct command phrase without cancellation, conditions, explanations, or extra actions.";

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Compares whole words, so "note" passes although it begins with "not". The caller passes
// lower-cased words with a straight apostrophe, which is why one spelling of "don't" is enough.
bool forbidden_word(std::string_view w) {
  for (std::string_view f :
       {"not",    "don't",   "never", "cancel", "stop",  "abort",    "actually", "instead", "if",
        "unless", "when",    "after", "before", "later", "tomorrow", "and",      "then",    "or",
        "also",   "because", "for",   "is",     "was",   "means",    "says",     "example", "label"})
    if (w == f) return true;
  return false;
}

// Whether text begins with the first word of phrase, ignoring ASCII case: a condition
// match_phrase(text, phrase) needs, checked without decoding.
bool begins_with_first_word(std::string_view text, std::string_view phrase) {
  // For "copy text" n is 4, so "copying it" also passes here. This is only a cheap filter;
  // match_phrase makes the decision.
  std::size_t n = phrase.find(' ');
  if (n == std::string_view::npos) n = phrase.size();
  return text.size() >= n && equals_ascii_case_insensitive(text.substr(0, n), phrase.substr(0, n));
}

// Either phrase begins with the whole other one, word by word. Both are normalised
// (single spaces, no openers); the first-word test passes over almost every pair cheaply.
bool overlaps(std::string_view a, std::string_view b) {
  return (begins_with_first_word(a, b) && match_phrase(a, b).has_value()) ||
         (begins_with_first_word(b, a) && match_phrase(b, a).has_value());
}

}  // namespace

bool supported_custom_action(std::string_view action) {
  for (auto a : builtin_actions)
    if (a == action) return true;
  return false;
}

// The byte limit applies to the raw phrase, before spaces are joined or openers dropped, while the
// word limit counts what remains afterwards.
std::expected<std::string, std::string> normalized_custom_phrase(std::string_view phrase) {
  if (phrase.size() > 120) return std::unexpected("Keep each voice phrase within 120 bytes.");
  std::string text;
  text.reserve(phrase.size());
  for (std::size_t i = 0; i < phrase.size();) {
    auto ch = decode_at(phrase, i);
    i += ch.size;
    char32_t c = ch.code == 0x2019 ? U'\'' : ch.code;
    // The c < 0x80 test must come before the cast: U+0161 cut down to one byte would be 0x61, the
    // letter "a".
    bool ok = (c < 0x80 && (ascii_letter(static_cast<char>(c)) || c == '\'' || c == '-')) || is_white_space(c);
    if (!ok) return std::unexpected("Use English words, spaces, apostrophes, or hyphens in a voice phrase.");
    // Non-ASCII white space is a separator like any other: write a plain space.
    text.push_back(c >= 0x80 ? ' ' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  std::string joined;
  for (auto w : split_white_space(text)) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(w);
  }
  // Openers go before the words are counted, so they cannot help a one-word command reach the
  // minimum of two.
  std::string normalized = joined.substr(command_start(joined));
  auto words = split_white_space(normalized);
  bool words_ok = words.size() >= 2 && words.size() <= 12;
  for (auto w : words) {
    // A word made up only of hyphens or apostrophes has no letter and makes the whole phrase fail.
    bool letter = false;
    for (char c : w) letter = letter || ascii_letter(c);
    words_ok = words_ok && letter;
  }
  if (!words_ok) return std::unexpected("Use 2 to 12 words for a custom voice phrase.");
  bool forbidden = leading_rejection(normalized) != no_rejection || explicit_cancellation(normalized);
  for (auto w : words) forbidden = forbidden || forbidden_word(w);
  if (forbidden) return std::unexpected(std::string(direct_message));
  return normalized;
}

std::expected<std::vector<std::string>, std::string> validate_custom_phrases(
    const std::vector<VoiceCommandPhrase>& phrases) {
  if (phrases.size() > max_custom_phrases) return std::unexpected("You can save up to 64 custom voice phrases.");
  std::vector<std::string> accepted;
  accepted.reserve(phrases.size());
  for (const auto& entry : phrases) {
    if (!supported_custom_action(entry.action))
      return std::unexpected("Choose a supported action for every voice phrase.");
    auto normalized = normalized_custom_phrase(entry.phrase);
    if (!normalized) return std::unexpected(normalized.error());
    const std::string& p = *normalized;
    // Equal text is refused even for the same action. An overlap matters only between different
    // actions, since with one action either match gives the same command.
    auto conflict = [&](std::string_view other, std::string_view other_action) -> std::optional<std::string> {
      // Built-in rows spell the word "I" in capitals; normalised phrases are lower case.
      if (equals_ascii_case_insensitive(p, other))
        return fmt::format("The phrase ‘{}’ already exists (including spelling and spacing equivalents).",
                           entry.phrase);
      if (other_action == entry.action) return std::nullopt;
      if (overlaps(p, other))
        return fmt::format("The phrase ‘{}’ overlaps a phrase for a different action. Choose a distinct phrase.",
                           entry.phrase);
      return std::nullopt;
    };
    // A phrase that repeats a built-in row with the same action is accepted; without this flag,
    // conflict would refuse it as a duplicate.
    bool identical_builtin = false;
    // Same text and overlaps both need the same first letter: only that part of the table is compared.
    const auto& rows = builtin_rows_starting_with(static_cast<unsigned char>(p[0]));
    for (const auto* row_ptr : rows)
      identical_builtin =
          identical_builtin || (row_ptr->action == entry.action && equals_ascii_case_insensitive(row_ptr->phrase, p));
    if (!identical_builtin) {
      // Rows for the bookmark action are passed over for these phrases, so a longer wording that
      // starts with "bookmark " can belong to another action without being refused as an overlap
      // with them.
      bool skip_bookmarks = p.starts_with("bookmark ");
      for (const auto* row_ptr : rows) {
        const auto& row = *row_ptr;
        if (skip_bookmarks && row.action == "bookmark") continue;
        if (auto message = conflict(row.phrase, row.action)) return std::unexpected(*message);
      }
    }
    // Each earlier pass either returned or pushed one phrase, so accepted[i] and phrases[i]
    // describe the same entry. The message therefore names the later of two clashing phrases.
    for (std::size_t i = 0; i < accepted.size(); ++i)
      if (auto message = conflict(accepted[i], phrases[i].action)) return std::unexpected(*message);
    accepted.push_back(p);
  }
  return accepted;
}

json::Result<void> decode(const json::Value& v, VoiceCommandPhrase& out) {
  // Reads the shape only; validate_custom_phrases judges the action and the wording.
  return json::Fields("struct VoiceCommandPhrase")
      .required("phrase", out.phrase)
      .required("action", out.action)
      .read(v);
}

}  // namespace quorbit::core::voice_commands
