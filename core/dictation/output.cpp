// Model answer clean-up and bounds; see output.h.
#include "core/dictation/output.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "core/dictation/number_words.h"
#include "core/dictation/protect.h"
#include "core/dictation/unicode.h"

namespace quorbit::core::dictation {
namespace {

// Turns a model's raw answer into usable text and judges whether it is still close enough to what
// was sent. Clean-up peels off an outer code fence first and quotes second, each step handing a
// view to the next. The two bound checks stand alone: a rewrite is held to a length limit only,
// while a polish must also keep its placeholders and enough of the dictated words. Word comparison
// works on the lower-cased lists from words_of, so the cue and filler lists must be lower case
// too.
constexpr std::array<std::string_view, 5> kCodeWords{"code", "fence", "backtick", "markdown", "snippet"};
constexpr std::array<std::string_view, 5> kQuoteWords{"quote", "quotation", "quotes", "quoted", "inverted comma"};
constexpr std::size_t kMaxTagChars = 20;
constexpr std::string_view kFence = "```";

// Correction cues as word sequences, tested in this order before the filler phrase.
const std::vector<std::vector<std::string_view>> kCues{{"actually", "no"}, {"no", "sorry"}, {"sorry", "i", "mean"},
                                                       {"no", "wait"},     {"wait", "no"},  {"scratch", "that"},
                                                       {"or", "rather"},   {"i", "mean"}};
constexpr std::array<std::string_view, 2> kFillerPhrase{"you", "know"};
constexpr std::array<std::string_view, 8> kFillerWords{"like", "um", "uh", "er", "umm", "uhh", "erm", "hmm"};
// Every spoken correction excuses the loss of this many characters, since the corrected words are
// meant to disappear.
constexpr std::size_t kCueAllowanceChars = 24;
constexpr std::size_t kRewriteBaseChars = 2000;
constexpr std::size_t kRewriteMaxChars = 64000;

// Matches substrings, so "codes" or "quoting marks" need no exact word: "code" is found inside
// "codes". A hit only turns a clean-up step off.
template <std::size_t N>
bool mentions_any(std::string_view lower, const std::array<std::string_view, N>& words) {
  return std::ranges::any_of(words, [&](std::string_view w) { return lower.find(w) != std::string_view::npos; });
}

bool is_tag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '+' ||
         c == '-' || c == '.' || c == '_';
}

// Decides whether the line after the opening fence may be dropped. An empty line may. A word that
// was in the sent text may not, as it is probably content: with "python" dictated, a first line
// "python" stays.
bool is_language_tag(std::string_view line, const std::vector<std::string>& sent_words) {
  if (line.empty()) return true;
  if (unicode::char_count(line) > kMaxTagChars) return false;
  if (!std::ranges::all_of(line, is_tag_char)) return false;
  return std::ranges::find(sent_words, unicode::to_lower(line)) == sent_words.end();
}

std::string_view strip_fence(std::string_view answer, std::string_view sent, std::string& storage) {
  // The length test comes first because a lone run of three to five backticks both starts and ends
  // with the fence, and the size subtraction below would wrap around.
  if (answer.size() < 2 * kFence.size() || !answer.starts_with(kFence) || !answer.ends_with(kFence)) return answer;
  std::string_view content = answer.substr(kFence.size(), answer.size() - 2 * kFence.size());
  // Without a line break there is no tag line to judge, and all the text between the fences is
  // kept.
  if (auto newline = content.find('\n'); newline != std::string_view::npos) {
    std::string_view first_line = unicode::trim(content.substr(0, newline));
    if (is_language_tag(first_line, words_of(sent))) content = content.substr(newline + 1);
  }
  // The returned view points into the caller's storage, which must outlive it.
  storage = std::string(unicode::trim(content));
  return storage;
}

std::string_view strip_quotes(std::string_view answer, std::string& storage) {
  const std::array<std::pair<std::string_view, std::string_view>, 2> pairs{{{"\"", "\""}, {"\u201C", "\u201D"}}};
  // A single quote character would otherwise count as both the opening and the closing one.
  if (unicode::char_count(answer) < 2) return answer;
  for (const auto& [open, close] : pairs) {
    if (!answer.starts_with(open) || !answer.ends_with(close)) continue;
    if (answer.size() < open.size() + close.size()) continue;
    std::string_view inner = answer.substr(open.size(), answer.size() - open.size() - close.size());
    // Quotes inside mean the outer two may not belong together: "Yes" and "no" begins and ends
    // with a quote, yet stripping would damage it.
    if (inner.find(open) != std::string_view::npos || inner.find(close) != std::string_view::npos) continue;
    storage = std::string(unicode::trim(inner));
    return storage;
  }
  return answer;
}

template <class List>
bool starts_at(const std::vector<std::string>& words, std::size_t i, const List& seq) {
  if (i + seq.size() > words.size()) return false;
  for (std::size_t k = 0; k < seq.size(); ++k) {
    if (words[i + k] != seq[k]) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  for (auto span = unicode::next_word(text, 0); span; span = unicode::next_word(text, span->second))
    words.push_back(unicode::to_lower(text.substr(span->first, span->second - span->first)));
  return words;
}

std::string clean_model_output(std::string_view raw, std::string_view sent,
                               std::optional<std::string_view> instruction) {
  bool wants_code = false;
  bool wants_quotes = false;
  if (instruction) {
    std::string lower = unicode::to_lower(*instruction);
    wants_code = mentions_any(lower, kCodeWords);
    wants_quotes = mentions_any(lower, kQuoteWords);
  }
  std::string fence_storage;
  std::string quote_storage;
  std::string_view answer = unicode::trim(raw);
  // The fence goes before the quotes, so a quoted text inside a fence loses both. Each step has
  // its own buffer, because the answer may already be a view into the first one.
  if (!wants_code && !unicode::trim_start(sent).starts_with(kFence)) answer = strip_fence(answer, sent, fence_storage);
  std::string_view sent_trimmed = unicode::trim(sent);
  if (!wants_quotes && !sent_trimmed.starts_with('"') && !sent_trimmed.starts_with("\u201C"))
    answer = strip_quotes(answer, quote_storage);
  return std::string(answer);
}

bool rewrite_output_is_bounded(std::string_view selection, std::string_view answer) {
  if (unicode::trim(answer).empty()) return false;
  std::size_t selected = unicode::char_count(selection);
  // Saturating: a selection this long is bounded by the cap anyway.
  std::size_t bound =
      selected > kRewriteMaxChars ? kRewriteMaxChars : std::min(8 * selected + kRewriteBaseChars, kRewriteMaxChars);
  return unicode::char_count(answer) <= bound;
}

bool polish_output_is_bounded(std::string_view dictated, std::string_view answer) {
  std::string_view trimmed = unicode::trim(answer);
  if (trimmed.empty()) return false;
  // Equal counts are required, so a dropped placeholder and an added one are both refused.
  if (unicode::count_occurrences(answer, kPrivacyTag) != unicode::count_occurrences(dictated, kPrivacyTag))
    return false;
  // Counts bytes: 50 dictated bytes allow an answer of 200. The constant leaves room for very
  // short dictations.
  if (answer.size() > 2 * dictated.size() + 100) return false;

  auto words = words_of(dictated);
  std::vector<std::string> kept;
  std::size_t cues = 0;
  for (std::size_t i = 0; i < words.size();) {
    // Every cue and the filler phrase have at least two words, so the last word skips these tests.
    // Cues are tried first and consumed whole.
    if (words.size() - i >= 2) {
      auto cue = std::ranges::find_if(kCues, [&](const auto& seq) { return starts_at(words, i, seq); });
      if (cue != kCues.end()) {
        ++cues;
        i += cue->size();
        continue;
      }
      if (starts_at(words, i, kFillerPhrase)) {
        i += kFillerPhrase.size();
        continue;
      }
    }
    if (std::ranges::find(kFillerWords, words[i]) == kFillerWords.end()) kept.push_back(words[i]);
    ++i;
  }
  std::vector<std::string> content;
  for (auto& word : kept) {
    // Numbers are left out of the comparison because "twenty" may rightly come back as "20", which
    // would not match as a word.
    if (std::ranges::find(kNumberWords, word) != kNumberWords.end() || has_ascii_digit(word)) continue;
    content.push_back(std::move(word));
  }

  // Length of the content words as if joined by single spaces, hence one less than their number.
  std::size_t content_chars = content.empty() ? 0 : content.size() - 1;
  for (const auto& word : content) content_chars += unicode::char_count(word);
  std::size_t allowance = kCueAllowanceChars * cues;
  std::size_t needed = content_chars > allowance ? content_chars - allowance : 0;
  // The answer needs at least half of the remaining length. With 60 content characters and one
  // cue, 36 are needed and 18 suffice.
  if (2 * unicode::char_count(trimmed) < needed) return false;
  // Each cue excuses two words. Returning here also covers empty content and keeps the subtraction
  // at the end from wrapping below zero.
  if (content.size() <= 2 * cues) return true;

  std::unordered_map<std::string, std::size_t> available;
  for (auto& word : words_of(answer)) ++available[std::move(word)];
  std::size_t matches = 0;
  for (const auto& word : content) {
    auto it = available.find(word);
    if (it != available.end() && it->second > 0) {
      // Uses up one occurrence per match, so a word said twice must also be answered twice to
      // count twice.
      --it->second;
      ++matches;
    }
  }
  // Three fifths in whole numbers: ten content words with one cue leave eight, 5 × matches must
  // reach 24, and five matches are enough.
  return 5 * matches >= 3 * (content.size() - 2 * cues);
}

}  // namespace quorbit::core::dictation
