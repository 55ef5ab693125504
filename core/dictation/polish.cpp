// Transcript normalisation and local polish; see polish.h.
#include "core/dictation/polish.h"

#include <algorithm>
#include <array>

#include "core/dictation/number_words.h"
#include "core/dictation/protect.h"
#include "core/dictation/regex.h"
#include "core/dictation/unicode.h"

namespace quorbit::core::dictation {
namespace {

// Tidies transcripts and polishes simple passages without a model. The normalising functions
// rewrite text by pattern and return a string in every case. polish_locally instead splits the
// trimmed passage into words with their surroundings, gives up with nullopt at the first sign of a
// correction, command, list or filler, and otherwise adds at most a capital, a period and the
// vocabulary spellings. Declining is the cautious result throughout: a doubtful word stops the
// local polish instead of being edited.
constexpr std::string_view kNonSpeechTags =
    R"((?i)\[(?:blank_audio|music|silence|noise|applause|laughter|inaudible)\]|\((?:music|silence|noise|applause|laughter|inaudible)\))";
// Finds a correction that the transcript split off as its own sentence. Replacing the match with "
// no sorry " turns "Meet at five. No, sorry, six" into "Meet at five no sorry six", so both halves
// stand in one sentence around a plain cue.
constexpr std::string_view kCorrectionBoundary =
    R"((?i)[.!?]\s+(?:actually\s*,\s*no\s*,|no\s*,\s*sorry\s*,|sorry\s*,\s*i\s+mean)\s+)";
// Spliced twice into the pattern below and undefined right after. "six" stands before "sixteen",
// but the white space or word boundary required behind each group makes the matcher go on to the
// longer word.
#define QUORBIT_NUM                                                                                             \
  "[-+]?[0-9]+(?:[.,][0-9]+)?|zero|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|"    \
  "fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety|" \
  "hundred|thousand"
constexpr std::string_view kSpokenNumberCorrection =
    "(?i)\\b(" QUORBIT_NUM ")\\s+actually\\s+no\\s+(" QUORBIT_NUM ")\\b";
#undef QUORBIT_NUM

// Fixed patterns are compiled once; one that failed to compile leaves its step out.
const std::optional<Regex>& non_speech_tags() {
  static const std::optional<Regex> pattern = Regex::compile(kNonSpeechTags);
  return pattern;
}
const std::optional<Regex>& correction_boundary() {
  static const std::optional<Regex> pattern = Regex::compile(kCorrectionBoundary);
  return pattern;
}
const std::optional<Regex>& spoken_number_correction() {
  static const std::optional<Regex> pattern = Regex::compile(kSpokenNumberCorrection);
  return pattern;
}

template <std::size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::ranges::find(list, word) != list.end();
}

// Tested against the first word only: a passage that opens like a question but has no question
// mark is declined.
constexpr std::array<std::string_view, 22> kQuestionWords{
    "who",   "why",   "how",   "can",  "may",  "did",  "are",    "was",   "were", "have", "where",
    "which", "could", "would", "what", "when", "will", "should", "shall", "do",   "does", "is"};
constexpr std::array<std::string_view, 13> kFillers{"um",  "uh",  "er",  "ah",  "eh",  "hm", "mm",
                                                    "umm", "uhh", "uhm", "erm", "hmm", "mhm"};
// One of these anywhere is enough to decline, because it may be a spoken instruction or correction
// and not text to keep.
constexpr std::array<std::string_view, 31> kCommandWords{
    "wait",        "mean",      "sorry",      "actually", "rather",    "scratch", "meant",   "correction",
    "oops",        "instead",   "rephrase",   "newline",  "paragraph", "bullet",  "bullets", "comma",
    "period",      "semicolon", "colon",      "hyphen",   "dash",      "quote",   "unquote", "parenthesis",
    "parentheses", "bracket",   "underscore", "ellipsis", "hashtag",   "emoji",   "caps"};
// Compared with two neighbouring words, whatever punctuation stands between them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kPairs{{
    {"you", "know"},
    {"never", "mind"},
    {"make", "that"},
    {"strike", "that"},
    {"delete", "that"},
    {"change", "that"},
    {"new", "line"},
    {"next", "line"},
    {"full", "stop"},
    {"question", "mark"},
    {"exclamation", "mark"},
    {"exclamation", "point"},
    {"open", "paren"},
    {"close", "paren"},
    {"at", "sign"},
    {"dot", "com"},
}};
constexpr std::array<std::string_view, 33> kLikeVerbBefore{
    "i",    "you",   "we",     "they",    "i'd",    "you'd",  "we'd",  "they'd", "he'd",  "she'd",     "would",
    "do",   "don't", "didn't", "doesn't", "really", "also",   "still", "might",  "will",  "won't",     "to",
    "feel", "feels", "felt",   "look",    "looks",  "looked", "sound", "sounds", "seems", "something", "nothing"};
constexpr std::array<std::string_view, 8> kOrdinals{"first",   "second",   "third",   "fourth",
                                                    "firstly", "secondly", "thirdly", "lastly"};

// Longer passages are declined, and so are passages above the lower limit below that contain no
// punctuation at all.
constexpr std::size_t kMaxWords = 40;
constexpr std::size_t kMaxUnpunctuatedWords = 12;

// One word of the passage with what surrounds it. The view points into the passage, which must
// outlive the list.
struct Spoken {
  std::string lower;         // lower-cased, U+2019 read as an ASCII apostrophe
  std::string_view written;  // as it stands in the passage
  std::size_t start = 0;     // byte offsets in the trimmed passage
  std::size_t end = 0;
  bool sentence_start = false;
  bool break_before = false;
  bool break_after = false;
};

bool gap_has_sentence_end(std::string_view gap) { return gap.find_first_of(".!?") != std::string_view::npos; }

// The two long dashes take several bytes in UTF-8, so they are searched as whole strings; a search
// for single characters would match their separate bytes.
bool gap_has_break(std::string_view gap) {
  return gap.find_first_of(",-:;") != std::string_view::npos || gap.find("\u2013") != std::string_view::npos ||
         gap.find("\u2014") != std::string_view::npos;
}

std::string lower_word(std::string_view written) {
  std::string lower = unicode::to_lower(written);
  std::string out;
  for (std::size_t i = 0; i < lower.size();) {
    auto c = unicode::char_at(lower, i);
    // Lets a typographic "don’t" match the list entries, which are written with the plain
    // apostrophe.
    if (c.code == U'\u2019')
      out += '\'';
    else
      out.append(lower, i, c.size);
    i += c.size;
  }
  return out;
}

std::vector<Spoken> spoken_words(std::string_view passage) {
  std::vector<Spoken> words;
  for (auto span = unicode::next_word(passage, 0); span; span = unicode::next_word(passage, span->second)) {
    Spoken word;
    word.written = passage.substr(span->first, span->second - span->first);
    word.lower = lower_word(word.written);
    word.start = span->first;
    word.end = span->second;
    words.push_back(std::move(word));
  }
  // A second pass, since each word needs the start of the one after it. The gap between two words
  // serves both: in "no, wait" the comma is a break after "no" and before "wait". The outer gaps
  // reach to the ends of the passage.
  for (std::size_t w = 0; w < words.size(); ++w) {
    std::size_t gap_start = w == 0 ? 0 : words[w - 1].end;
    std::string_view before = passage.substr(gap_start, words[w].start - gap_start);
    std::size_t gap_end = w + 1 < words.size() ? words[w + 1].start : passage.size();
    std::string_view after = passage.substr(words[w].end, gap_end - words[w].end);
    words[w].sentence_start = w == 0 || gap_has_sentence_end(before);
    words[w].break_before = gap_has_break(before);
    words[w].break_after = gap_has_break(after);
  }
  return words;
}

bool is_number_like(const Spoken& word) { return in(kNumberWords, word.lower) || has_ascii_digit(word.lower); }

// A neighbour of "no" written with a capital mid-sentence is probably a name being
// corrected ("send it to Alex no Maria").
bool is_capitalised_name(const Spoken& word) {
  // A capital proves nothing for "I" or at the start of a sentence.
  if (word.lower == "i" || word.sentence_start) return false;
  return unicode::is_uppercase(unicode::char_at(word.written, 0).code);
}

// "at five no six" is a correction through its numbers and "there is no time" is not. The sentence
// start is tested first, so the opening word of "No, thanks" stays an ordinary answer despite its
// comma.
bool no_is_correction(const std::vector<Spoken>& words, std::size_t i) {
  const Spoken& word = words[i];
  if (word.sentence_start) return false;
  if (i > 0 && (is_number_like(words[i - 1]) || is_capitalised_name(words[i - 1]))) return true;
  if (i + 1 < words.size() && (is_number_like(words[i + 1]) || is_capitalised_name(words[i + 1]))) return true;
  return word.break_before || word.break_after;
}

// Filler is the default here; only a listed word before it speaks for the verb. Even then a break
// beside it decides for filler, as in "I, like, agree".
bool like_is_filler(const std::vector<Spoken>& words, std::size_t i) {
  if (i == 0) return true;
  if (!in(kLikeVerbBefore, words[i - 1].lower)) return true;
  return words[i].break_before || words[i].break_after;
}

bool word_declines(const std::vector<Spoken>& words, std::size_t i) {
  const Spoken& word = words[i];
  if (in(kFillers, word.lower) || in(kCommandWords, word.lower)) return true;
  if (i + 1 < words.size()) {
    const std::string& next = words[i + 1].lower;
    if (std::ranges::any_of(kPairs, [&](const auto& p) { return p.first == word.lower && p.second == next; }))
      return true;
    if (word.lower == "number" && is_number_like(words[i + 1])) return true;
  }
  // An immediate repeat such as "the the" may be a stumble, and whether to drop one is not decided
  // here.
  if (i > 0 && word.lower == words[i - 1].lower) return true;
  if (word.lower == "no" && no_is_correction(words, i)) return true;
  if (word.lower == "like" && like_is_filler(words, i)) return true;
  return false;
}

bool passage_declines(std::string_view passage, const std::vector<Spoken>& words) {
  // Must come first, because the question test below reads the first word.
  if (words.empty() || words.size() > kMaxWords) return true;
  if (words.size() > kMaxUnpunctuatedWords && passage.find_first_of("!,.:;?") == std::string_view::npos) return true;
  if (in(kQuestionWords, words.front().lower) && passage.find('?') == std::string_view::npos) return true;
  // A passage that ends on one of these looks cut off, so no period is put behind it.
  for (std::string_view ending : {",", "-", ":", ";", "\u2013", "\u2014"}) {
    if (passage.ends_with(ending)) return true;
  }
  std::size_t ordinals = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (word_declines(words, i)) return true;
    if (in(kOrdinals, words[i].lower)) ++ordinals;
  }
  // Two ordinals suggest a spoken list, which needs more layout than this polish gives; a single
  // "first" passes.
  return ordinals > 1;
}

// Ranges are half-open byte offsets into the untrimmed text, so a position in the trimmed passage
// needs the leading white space added before it is passed in.
bool in_ranges(const std::vector<KeptRange>& ranges, std::size_t offset) {
  return std::ranges::any_of(ranges, [&](const KeptRange& r) { return offset >= r.first && offset < r.second; });
}

// A word with a capital inside, such as "macOS", fails here and keeps its spelling at the start of
// a sentence.
bool all_lowercase(std::string_view word) {
  for (std::size_t i = 0; i < word.size();) {
    auto c = unicode::char_at(word, i);
    if (!unicode::is_lowercase(c.code)) return false;
    i += c.size;
  }
  return true;
}

bool whole_word_at(std::string_view text, std::size_t start, std::size_t end) {
  if (start > 0 && is_word_constituent_at(text, unicode::previous_boundary(text, start))) return false;
  return !is_word_constituent_at(text, end);
}

// Writes each vocabulary term's spelling over whole-word matches of it; nullopt to
// decline.
std::optional<std::string> apply_vocabulary(std::string text, bool has_ranges, const std::vector<std::string>& terms) {
  // Each term works on the result of the one before, so the order of the list can matter.
  for (const auto& term : terms) {
    std::string lower_term = unicode::to_lower(term);
    if (lower_term.empty()) continue;
    // A plain search first spares compiling a pattern for terms that do not occur.
    if (unicode::to_lower(text).find(lower_term) == std::string::npos) continue;
    // Escaping makes signs in a term literal, so the pluses of "C++" are not read as repetition.
    auto pattern = Regex::compile(Regex::escape(term), Regex::caseless | Regex::interpreted);
    if (!pattern) return std::nullopt;
    std::string rewritten;
    std::size_t last = 0;
    for (const auto& m : pattern->find_all(text)) {
      if (!whole_word_at(text, m.start, m.end)) continue;
      // An occurrence that is already spelt right changes nothing and so does not trip the range
      // test below.
      if (std::string_view(text).substr(m.start, m.end - m.start) == term) continue;
      // The replacement ranges would no longer point at the replacement output.
      if (has_ranges) return std::nullopt;
      rewritten.append(text, last, m.start - last);
      rewritten += term;
      last = m.end;
    }
    rewritten.append(text, last);
    text = std::move(rewritten);

    // Counts again on the rewritten text. With the term "PIN", "the pin is spinning" becomes "the
    // PIN is spinning": one exact whole word against two occurrences in lower case, so the passage
    // is declined.
    std::size_t exact = 0;
    for (const auto& m : pattern->find_all(text)) {
      if (whole_word_at(text, m.start, m.end) && std::string_view(text).substr(m.start, m.end - m.start) == term)
        ++exact;
    }
    // The term also occurs inside other words; respelling could not be told apart.
    if (exact < unicode::count_occurrences(unicode::to_lower(text), lower_term)) return std::nullopt;
  }
  return text;
}

}  // namespace

std::string normalize_phrase(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  bool pending_space = false;
  while (i < text.size()) {
    auto c = unicode::char_at(text, i);
    if (unicode::is_whitespace(c.code)) {
      // A space is only noted here and written before the next visible character. Leading white
      // space is dropped because the output is still empty, trailing white space because nothing
      // follows: "  a \n b " gives "a b".
      pending_space = !out.empty();
    } else {
      if (pending_space) out += ' ';
      pending_space = false;
      out.append(text.substr(i, c.size));
    }
    i += c.size;
  }
  return out;
}

std::string normalize_transcript(std::string_view text) {
  const auto& tags = non_speech_tags();
  if (!tags) return normalize_phrase(text);
  // The tag becomes a space, so "hello[music]there" does not run together; doubled spaces are
  // folded afterwards.
  return normalize_phrase(tags->replace_all(text, " "));
}

std::string normalize_correction_boundaries(std::string_view text) {
  std::string out(text);
  if (const auto& boundary = correction_boundary()) out = boundary->replace_all(out, " no sorry ");
  // Handles the form without punctuation: "five actually no six" becomes "five no sorry six", the
  // same cue as above.
  if (const auto& number = spoken_number_correction()) out = number->replace_all(out, "${1} no sorry ${2}");
  return out;
}

std::optional<std::string> polish_locally(const ReplacedText& replaced, AppCategory category,
                                          const std::vector<std::string>& terms) {
  std::string_view untrimmed = replaced.text;
  std::string_view passage = unicode::trim(untrimmed);
  // Bytes of leading white space, by which offsets in the passage differ from those in the
  // replacement ranges.
  const std::size_t lead = unicode::trim_start(untrimmed).data() - untrimmed.data();
  auto words = spoken_words(passage);
  // Also guarantees at least one word, which front() and back() below require.
  if (passage_declines(passage, words)) return std::nullopt;

  const bool shapes_sentences = category != AppCategory::CodeEditor && category != AppCategory::Terminal;
  const Spoken& first = words.front();
  const Spoken& last = words.back();

  // Only a passage that begins directly with a word is capitalised, not one that opens with a
  // quote or bracket, and text that came from a replacement keeps its case.
  bool capitalise = shapes_sentences && first.start == 0 && all_lowercase(first.written) &&
                    !in_ranges(replaced.ranges, first.start + lead);

  std::size_t token_start = 0;
  // Walks back from the last word to the white space before it, because a word stops at
  // punctuation: in "see example.com" the last word is "com", but the token holds the dot. Without
  // white space the token starts at 0.
  for (std::size_t i = last.start; i > 0;) {
    std::size_t prev = unicode::previous_boundary(passage, i);
    if (unicode::is_whitespace(unicode::char_at(passage, prev).code)) {
      token_start = prev;
      break;
    }
    i = prev;
  }
  std::string_view last_token = passage.substr(token_start);
  // Adds a period only when the passage ends in a word, so existing end marks are not doubled, and
  // not behind something like an address, path or file name, where it could be read as part of it.
  bool add_period = shapes_sentences && last.end == passage.size() &&
                    last_token.find_first_of("./@\\_") == std::string_view::npos &&
                    !in_ranges(replaced.ranges, passage.size() - 1 + lead);

  std::string text;
  if (capitalise) {
    auto c = unicode::char_at(passage, 0);
    // Upper-cases one whole character, which may be several bytes long.
    text = unicode::to_upper(passage.substr(0, c.size));
    text.append(passage.substr(c.size));
  } else {
    text = std::string(passage);
  }
  if (add_period) text += '.';
  // Runs last so that a term's own spelling wins over the sentence capital: "macos is here"
  // becomes "Macos is here." and, with the term "macOS", ends as "macOS is here."
  return apply_vocabulary(std::move(text), !replaced.ranges.empty(), terms);
}

}  // namespace quorbit::core::dictation
