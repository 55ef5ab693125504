// The words of spoken editing requests: how request text is cut into lower-case words
// (runs of letters, digits and combining marks after full Unicode lower-casing), the
// words and phrases that name each annotation kind, the action verbs, the phrases that
// mean "clear everything", and the kinds a request names in spoken order.
//
// All matching is English, exact and whole-word; nothing is fuzzy. Pure functions;
// the patterns are compiled once and shared read-only.
//
// Every function here is linear in the length of its text: a request may be 32,000
// bytes long, and RequestIntent::classify cuts it into words once (Worded) and hands
// those to the parsers instead of letting each cut it again.
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/annotation/annotation.h"

namespace quorbit::core::intent::vocabulary {

using annotation::AnnotationKind;
using WordSet = std::set<std::string, std::less<>>;

struct KindWords {
  AnnotationKind kind;
  std::vector<std::string_view> words;
};
// The eleven kinds in kind order, each with the words that name it (76 words).
const std::vector<KindWords>& kind_words();
struct KindPhrases {
  AnnotationKind kind;
  std::vector<std::string_view> phrases;
};
const std::vector<KindPhrases>& kind_phrases();
// The 28 action verbs: creating, restyling, moving, deleting, clearing.
const std::vector<std::string_view>& action_verbs();
const std::vector<std::string_view>& clear_phrases();
inline constexpr std::string_view kUnderlineWords[] = {"underline", "underlined", "underscore", "underscored"};

// Whether text is valid UTF-8; the patterns find nothing in any other text.
bool is_utf8(std::string_view text);

// The words of the lower-cased text, in order, repeats kept. A text that is not valid
// UTF-8 has no words.
std::vector<std::string> ordered_words(std::string_view text);

// A text together with its ordered words, cut once for every parser that reads both.
struct Worded {
  std::string text;
  std::vector<std::string> words;  // ordered_words(text)

  explicit Worded(std::string t) : text(std::move(t)), words(ordered_words(text)) {}
};
WordSet words(std::string_view text);
bool mentions_any(const WordSet& set, std::span<const std::string_view> list);
bool mentions_any(const WordSet& set, std::initializer_list<std::string_view> list);
// Every kind word (76) and every action verb (28).
WordSet all_action_words();
bool has_clear_intent(std::string_view text, const WordSet& set);
bool has_underline_intent(std::string_view text);
// The kinds the text names, each once, in order of first mention; with the circle flag
// set, "circle" and "circled" do not count as ellipse.
std::vector<AnnotationKind> kinds_treating_circle_as_freehand(std::string_view text, bool circle_as_freehand);
// The same from the text's ordered words; names_number_marker: NumberMarkerIntent::parse
// of the text found a marker (that names the kind number after every word).
std::vector<AnnotationKind> kinds_treating_circle_as_freehand(const std::vector<std::string>& words,
                                                              bool names_number_marker, bool circle_as_freehand);

// Whether word is one of list.
bool is_one_of(std::string_view word, std::span<const std::string_view> list);
bool is_one_of(std::string_view word, std::initializer_list<std::string_view> list);

}  // namespace quorbit::core::intent::vocabulary
