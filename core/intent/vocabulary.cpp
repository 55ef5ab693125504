// Request words and kind vocabulary; see vocabulary.h.
#include "core/intent/vocabulary.h"

#include <algorithm>
#include <unordered_map>

#include "core/intent/number_marker.h"
#include "core/regex/regex.h"
#include "core/regex/text.h"

namespace quorbit::core::intent::vocabulary {

namespace {

// The ASCII part of this class must stay equal to is_ascii_word_character, because ordered_words
// sends only non-ASCII runs here. The underscore is in neither, so "save_as" is two words.
const regex::Regex& word_pattern() {
  static const regex::Regex pattern = regex::static_pattern(R"([\p{Alphabetic}\p{N}\p{M}]+)");
  return pattern;
}

// Matches every subject the pattern engine accepts, that is every valid UTF-8 text.
const regex::Regex& any_text() {
  static const regex::Regex pattern = regex::static_pattern("");
  return pattern;
}

// Capitals are left out because the caller has already lower-cased the text.
bool is_ascii_word_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

// Matching is exact against lower-cased words, so entries must be lower-case and each inflected
// form needs its own entry: "boxes" names nothing. The views point at string literals and stay
// valid for the whole run, which the look-up map built from them relies on.
const std::vector<KindWords>& kind_words() {
  static const std::vector<KindWords> table = {
      {AnnotationKind::arrow, {"arrow"}},
      {AnnotationKind::box, {"border", "box", "frame", "outline", "outlined", "rectangle"}},
      {AnnotationKind::ellipse, {"circle", "circled", "ellipse", "oval", "ring"}},
      {AnnotationKind::triangle, {"triangle", "triangular"}},
      {AnnotationKind::line,
       {"connect", "connected", "connector", "line", "underline", "underlined", "underscore", "underscored"}},
      {AnnotationKind::freehand, {"freehand", "scribble", "sketch"}},
      {AnnotationKind::text, {"caption", "insert", "label", "note", "text", "type", "write"}},
      {AnnotationKind::highlight,
       {"accent", "emphasise", "emphasised", "emphasize", "emphasized", "highlight", "highlighted"}},
      {AnnotationKind::redact,
       {"block", "blocked", "blocking", "censor", "censored", "conceal", "concealed", "cover", "covered", "hide",
        "hidden", "mask", "masked", "obscure", "obscured", "redact", "redacted", "redaction"}},
      {AnnotationKind::pixelate,
       {"blur", "blurred", "blurredness", "blurring", "blurriness", "blurry", "fuzzy", "mosaic", "mosaicked",
        "pixelate", "pixelated", "pixelation", "unreadable"}},
      {AnnotationKind::number, {"badge", "counter", "marker", "number", "numbered", "step"}},
  };
  return table;
}

// Entries must be lower-case with single spaces, since they are compared with the request's words
// joined by one space each.
const std::vector<KindPhrases>& kind_phrases() {
  static const std::vector<KindPhrases> table = {
      {AnnotationKind::redact, {"black out", "block out", "cover up"}},
      {AnnotationKind::pixelate, {"make fuzzy", "make unreadable"}},
      {AnnotationKind::box, {"draw a border", "put a border"}},
  };
  return table;
}

const std::vector<std::string_view>& action_verbs() {
  static const std::vector<std::string_view> verbs = {
      "add",      "create",  "draw",  "place",  "put",    "write", "change", "convert",  "make",       "recolor",
      "recolour", "restyle", "set",   "turn",   "update", "move",  "nudge",  "relocate", "reposition", "shift",
      "delete",   "discard", "erase", "remove", "scrap",  "clear", "reset",  "wipe"};
  return verbs;
}

const std::vector<std::string_view>& clear_phrases() {
  static const std::vector<std::string_view> phrases = {
      "clear all",        "clear everything",  "delete all", "erase all", "remove all",     "reset all",
      "reset the canvas", "reset the drawing", "start over", "wipe all",  "wipe everything"};
  return phrases;
}

bool is_utf8(std::string_view text) { return any_text().is_match(text); }

// The words are the runs of word_pattern in the lower-cased text. Asking the pattern for
// every word costs a match call per word, which dominated the classification of long
// requests; ASCII letters and digits are word characters and every other ASCII
// character is not, so only the runs of non-ASCII characters go to the pattern, and a
// word that crosses from one kind of run into the other is joined back together.
std::vector<std::string> ordered_words(std::string_view text) {
  // Lower-casing can change the length, as İ grows from two bytes to three, so every offset below
  // refers to the lowered copy and not to text.
  const std::string lowered = core::text::to_lower(text);
  std::vector<std::string> out;
  // One check of the whole text is enough for the runs cut from it later.
  if (!is_utf8(lowered)) return out;
  bool open = false;  // the last character was a word character: the next one continues out.back()
  std::size_t i = 0;
  while (i < lowered.size()) {
    const char c = lowered[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (!is_ascii_word_character(c)) {
        // A space, mark or underscore ends the word, so the next word character starts a new
        // entry.
        open = false;
      } else {
        if (!open) out.emplace_back();
        out.back().push_back(c);
        open = true;
      }
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < lowered.size() && static_cast<unsigned char>(lowered[end]) >= 0x80) ++end;
    // Cut at ASCII bytes, the run is itself valid UTF-8.
    const std::string_view run(lowered.data() + i, end - i);
    // Remembered before the reset, because only a match at the very start of the run can continue
    // the ASCII word before it.
    const bool continues = open;
    // A run without any word character, such as a dash, must leave the word closed. The last match
    // in the loop opens it again if it reaches the end of the run.
    open = false;
    for (const auto& m : word_pattern().find_all(run)) {
      const regex::Span span = m.span();
      // In "naïveté" the bytes "na" open a word and the match on "ï" starts at 0, so it is
      // appended. After "日本語、" the match on "テスト" starts later in the same run and gets an entry
      // of its own.
      if (!(continues && span.start == 0)) out.emplace_back();
      out.back().append(run.substr(span.start, span.end - span.start));
      // Decides whether following ASCII letters belong to this word: "テスト。ok" ends its run with a
      // mark, so "ok" stands alone.
      open = span.end == run.size();
    }
    i = end;
  }
  return out;
}

WordSet words(std::string_view text) {
  auto list = ordered_words(text);
  // The strings are moved out of the local list, and the set drops repeats and the spoken order.
  return WordSet(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
}

// WordSet compares through std::less<>, so a view is looked up without building a string. An empty
// set or list gives false.
bool mentions_any(const WordSet& set, std::span<const std::string_view> list) {
  for (auto w : list)
    if (set.contains(w)) return true;
  return false;
}

bool mentions_any(const WordSet& set, std::initializer_list<std::string_view> list) {
  // The span is named explicitly to reach the other overload. It points into the initializer list,
  // which lives until the call ends.
  return mentions_any(set, std::span<const std::string_view>(list.begin(), list.size()));
}

bool is_one_of(std::string_view word, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> list) {
  return is_one_of(word, std::span<const std::string_view>(list.begin(), list.size()));
}

// A set, so "write", which is both a kind word and a verb, is held once.
WordSet all_action_words() {
  WordSet out;
  for (const auto& row : kind_words())
    for (auto w : row.words) out.emplace(w);
  for (auto w : action_verbs()) out.emplace(w);
  return out;
}

bool has_clear_intent(std::string_view text, const WordSet& set) {
  const std::string lowered = core::text::to_lower(text);
  // The phrases come first because some, such as "start over", hold no word that the second test
  // knows.
  for (auto phrase : clear_phrases())
    if (lowered.find(phrase) != std::string::npos) return true;
  if (set.empty()) return false;
  // The two words may stand anywhere and in any order, so "erase it all" counts although "erase
  // all" is not in it.
  return mentions_any(set, {"all", "everything"}) &&
         mentions_any(set, {"clear", "reset", "wipe", "delete", "discard", "erase", "remove", "scrap"});
}

bool has_underline_intent(std::string_view text) { return mentions_any(words(text), kUnderlineWords); }

std::vector<AnnotationKind> kinds_treating_circle_as_freehand(std::string_view text, bool circle_as_freehand) {
  // The number marker is parsed from the raw text, not from the words.
  return kinds_treating_circle_as_freehand(ordered_words(text), NumberMarkerIntent::parse(text).has_value(),
                                           circle_as_freehand);
}

std::vector<AnnotationKind> kinds_treating_circle_as_freehand(const std::vector<std::string>& list,
                                                              bool names_number_marker, bool circle_as_freehand) {
  // Every word gets a space on both sides, as in " black out it ", so a phrase wrapped in spaces
  // matches whole words only, also at either end of the request.
  std::string padded(1, ' ');
  for (const auto& w : list) {
    padded.append(w);
    padded.push_back(' ');
  }

  // The kinds each word names, in kind order: one look-up per word of a long request.
  static const auto kinds_by_word = [] {
    std::unordered_map<std::string_view, std::vector<AnnotationKind>> map;
    for (const auto& row : kind_words())
      for (auto w : row.words) map[w].push_back(row.kind);
    return map;
  }();
  std::vector<std::pair<std::size_t, AnnotationKind>> records;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto named = kinds_by_word.find(list[i]);
    if (named == kinds_by_word.end()) continue;
    for (const auto kind : named->second) {
      // Only these two words are skipped; "oval", "ring" and "ellipse" still name the ellipse.
      if (circle_as_freehand && kind == AnnotationKind::ellipse && (list[i] == "circle" || list[i] == "circled")) {
        continue;
      }
      records.emplace_back(i, kind);
    }
  }
  for (const auto& row : kind_phrases()) {
    for (auto phrase : row.phrases) {
      std::string needle(1, ' ');
      needle.append(phrase);
      needle.push_back(' ');
      // The first place is enough, since a kind counts from its first mention. In " now black out
      // it " the match is at 4, two spaces lie at or before it, and less one that gives word
      // position 1.
      const auto at = padded.find(needle);
      if (at == std::string::npos) continue;
      // Words before the match: the spaces before it, less the leading one.
      const auto before = static_cast<std::size_t>(std::count(padded.begin(), padded.begin() + at + 1, ' ')) - 1;
      records.emplace_back(before, row.kind);
    }
  }
  // Placed one past the last word, so it sorts behind every word and phrase and adds nothing when
  // a word has already named the kind.
  if (names_number_marker) records.emplace_back(list.size(), AnnotationKind::number);

  // Phrase records were appended after all word records, so the positions are out of order here. A
  // stable sort keeps records at the same position in the order they were added.
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<AnnotationKind> out;
  for (const auto& [position, kind] : records) {
    // The first mention fixes a kind's place. The search stays short because out holds each kind
    // at most once.
    if (std::find(out.begin(), out.end(), kind) == out.end()) out.push_back(kind);
  }
  return out;
}

}  // namespace quorbit::core::intent::vocabulary
