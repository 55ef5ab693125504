// The custom voice-phrase check and its replaceable seam; see custom_phrases.h.
#include "core/settings/custom_phrases.h"

#include <algorithm>
#include <array>
#include <expected>
#include <set>
#include <sstream>

#include <fmt/format.h>

namespace quorbit::core::voice_command {
namespace {

constexpr std::array<std::string_view, 28> kRefusedWords = {
    "not",  "don't", "never",  "cancel", "stop",     "abort",   "actually", "instead",   "if",   "unless",
    "when", "after", "before", "later",  "tomorrow", "and",     "then",     "or",        "also", "because",
    "for",  "is",    "was",    "means",  "says",     "example", "label",    "don\u2019t"};

// The wording rules of one phrase; the normalised phrase or the sentence.
std::expected<std::string, std::string> normalized_custom_phrase(const std::string& phrase) {
  if (phrase.size() > 120) return std::unexpected("Keep each voice phrase within 120 bytes.");
  std::string s;
  for (std::size_t i = 0; i < phrase.size(); ++i) {
    if (phrase.compare(i, 3, "\u2019") == 0) {
      s += '\'';
      i += 2;
      continue;
    }
    const char c = phrase[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool space = c == ' ' || (c >= '\t' && c <= '\r');
    if (!letter && !space && c != '\'' && c != '-') {
      return std::unexpected("Use English words, spaces, apostrophes, or hyphens in a voice phrase.");
    }
    s += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  std::istringstream words_in(s);
  std::vector<std::string> words;
  for (std::string w; words_in >> w;) words.push_back(w);
  const bool letters_everywhere = std::all_of(words.begin(), words.end(), [](const std::string& w) {
    return std::any_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  });
  if (words.size() < 2 || words.size() > 12 || !letters_everywhere) {
    return std::unexpected("Use 2 to 12 words for a custom voice phrase.");
  }
  for (const auto& w : words) {
    if (std::find(kRefusedWords.begin(), kRefusedWords.end(), w) != kRefusedWords.end()) {
      return std::unexpected(
          "Use one direct command phrase without cancellation, conditions, explanations, or extra actions.");
    }
  }
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::optional<std::string> builtin_check(const std::vector<settings::VoiceCommandPhrase>& phrases) {
  if (phrases.size() > 64) return "You can save up to 64 custom voice phrases.";
  std::set<std::string> seen;
  for (const auto& p : phrases) {
    if (std::find(settings::kPhraseActions.begin(), settings::kPhraseActions.end(), p.action) ==
        settings::kPhraseActions.end()) {
      return "Choose a supported action for every voice phrase.";
    }
    auto normalized = normalized_custom_phrase(p.phrase);
    if (!normalized) return normalized.error();
    if (!seen.insert(*normalized).second) {
      return fmt::format("The phrase \u2018{}\u2019 already exists (including spelling and spacing equivalents).",
                         p.phrase);
    }
  }
  return std::nullopt;
}

CustomPhraseValidator& installed() {
  static CustomPhraseValidator validator;
  return validator;
}

}  // namespace

std::optional<std::string> validate_custom_phrases(const std::vector<settings::VoiceCommandPhrase>& phrases) {
  const auto& v = installed();
  return v ? v(phrases) : builtin_check(phrases);
}

void set_custom_phrase_validator(CustomPhraseValidator validator) { installed() = std::move(validator); }

}  // namespace quorbit::core::voice_command
