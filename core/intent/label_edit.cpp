// Label edits and canvas-selection actions; see label_edit.h.
#include "core/intent/label_edit.h"

#include <algorithm>
#include <cctype>

#include "core/annotation/handles.h"
#include "core/intent/vocabulary.h"
#include "core/regex/text.h"

namespace quorbit::core::intent {

namespace {

using vocabulary::is_one_of;
using vocabulary::mentions_any;

// Reads two kinds of short request with constant word lists: size and colour changes to labels,
// and one action on a region dragged on the canvas. LabelEditIntent::parse turns away questions
// and negations, needs a change word and a label word, then gathers a scale and the colours
// role_color finds near role words; applying puts them on a copy of one annotation.
// CanvasSelectionAction::parse_words strips fillers and accepts a request when the words left fit
// one action. Both give nullopt for a request they don't recognise.
std::optional<AnnotationColor> color_of(std::string_view w) {
  // The index is cast straight to AnnotationColor, so the names must stand in the order of its
  // enumerators: "yellow" at index 2 has to be the value 2.
  static constexpr std::string_view names[] = {"red", "orange", "yellow", "green", "blue", "purple", "white", "black"};
  for (std::size_t i = 0; i < std::size(names); ++i)
    if (names[i] == w) return static_cast<AnnotationColor>(i);
  if (w == "violet") return AnnotationColor::purple;
  return std::nullopt;
}

// A question or a negation is not an order. Guards count only where a word starts, so
// "whenever you …" is not read as "never …".
bool has_question_guard(std::string_view lowered) {
  // Apart from "what happens", the guards end in a space so that their last word must be whole:
  // "how do " does not match "how does". They must be lower case, like the text they are compared
  // with.
  static constexpr std::string_view guards[] = {"can i ",       "could i ", "do not ",  "don't ",
                                                "don’t ",       "how do ",  "never ",   "should i ",
                                                "what happens", "what if ", "would it "};
  for (auto guard : guards) {
    for (auto at = lowered.find(guard); at != std::string_view::npos; at = lowered.find(guard, at + 1)) {
      if (at == 0) return true;
      // isalnum needs an unsigned value, hence the cast. A byte of 0x80 or more belongs to a
      // non-ASCII character and counts as part of a word.
      const unsigned char before = static_cast<unsigned char>(lowered[at - 1]);
      if (!(std::isalnum(before) || before >= 0x80)) return true;
    }
  }
  return false;
}

}  // namespace

namespace label_edit {

std::optional<AnnotationColor> role_color(const std::vector<std::string>& words,
                                          std::initializer_list<std::string_view> roles) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!is_one_of(words[i], roles)) continue;
    // The words before the role win over those after: in "red background white text" the
    // background gets red although white is just as near, and the text gets white. The test d <= i
    // keeps i - d from wrapping below zero.
    for (std::size_t d = 1; d <= 3 && d <= i; ++d)
      if (auto c = color_of(words[i - d])) return c;
    for (std::size_t d = 1; d <= 3 && i + d < words.size(); ++d)
      if (auto c = color_of(words[i + d])) return c;
  }
  return std::nullopt;
}

}  // namespace label_edit

std::optional<LabelEditIntent> LabelEditIntent::parse(std::string_view request) {
  return parse(vocabulary::Worded(std::string(request)));
}

std::optional<LabelEditIntent> LabelEditIntent::parse(const vocabulary::Worded& request) {
  const std::string lowered = core::text::to_lower(core::text::trim(request.text));
  if (has_question_guard(lowered)) return std::nullopt;
  const auto& words = request.words;
  const vocabulary::WordSet set(words.begin(), words.end());
  if (words.empty()) return std::nullopt;
  // Size words count as the verb too, so "labels smaller" passes without "make".
  const bool verb =
      mentions_any(set, {"change", "convert", "make", "recolor", "recolour", "restyle", "set", "turn", "update"}) ||
      mentions_any(set, {"decrease", "enlarge", "grow", "increase", "reduce", "resize", "shrink", "smaller", "larger",
                         "bigger"});
  if (!verb || !mentions_any(set, {"badge", "badges", "label", "labels", "marker", "markers", "number", "numbered",
                                   "numbers", "text"})) {
    return std::nullopt;
  }
  LabelEditIntent intent;
  intent.all = mentions_any(set, {"all", "every"});
  double amount = 1.0;
  if (mentions_any(set, {"bit", "little", "slightly", "tad", "touch"})) {
    amount = 0.45;
  } else if (mentions_any(set, {"loads", "lot", "lots", "much", "way"})) {
    amount = 2.2;
  }
  if (mentions_any(set, {"decrease", "reduce", "shrink", "smaller"})) {
    // Shrink words are tested first and win over grow words. Plain gives 0.75, "a bit" 1 - 0.25 *
    // 0.45 = 0.8875 and "a lot" 1 - 0.25 * 2.2 = 0.45; the floor keeps the factor positive if the
    // amounts are raised.
    intent.scale = std::max(1 - 0.25 * amount, 0.2);
  } else if (mentions_any(set, {"bigger", "enlarge", "grow", "increase", "larger"})) {
    intent.scale = 1 + 0.3 * amount;
  }
  intent.fill_color = label_edit::role_color(words, {"background", "backdrop", "fill"});
  intent.text_color = label_edit::role_color(words, {"foreground", "letter", "letters", "text", "wording"});
  // With neither a size nor a colour there is nothing to apply, so LocalCommand::parse goes on to
  // its other rules.
  if (!intent.scale && !intent.fill_color && !intent.text_color) return std::nullopt;
  return intent;
}

Annotation LabelEditIntent::applying(const Annotation& annotation) const {
  Annotation copy = annotation;
  if (scale) copy = annotation::handles::scale(copy, *scale);
  // The custom colour is cleared with the preset set, so that an exact colour from an earlier
  // repaint does not stay beside it.
  if (fill_color) {
    copy.color = *fill_color;
    copy.custom_color.reset();
  }
  if (text_color &&
      (copy.kind == annotation::AnnotationKind::text || copy.kind == annotation::AnnotationKind::number)) {
    copy.text_color = *text_color;
    copy.custom_text_color.reset();
  }
  return copy;
}

std::optional<CanvasSelectionAction> CanvasSelectionAction::parse(std::string_view request) {
  return parse_words(vocabulary::ordered_words(request), NumberMarkerIntent::parse(request));
}

// Takes the words by value because it joins "black out" and "blank out" into "blackout", which the
// Hide group knows.
std::optional<CanvasSelectionAction> CanvasSelectionAction::parse_words(
    std::vector<std::string> words, const std::optional<NumberMarkerIntent>& number) {
  if (words.size() >= 2) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      if ((words[i] == "black" || words[i] == "blank") && words[i + 1] == "out") {
        words[i] = "blackout";
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        break;
      }
    }
  }
  // A joining word suggests more than one step, and the result can hold just one action.
  if (std::any_of(words.begin(), words.end(), [](const std::string& w) { return w == "then" || w == "and"; })) {
    return std::nullopt;
  }
  static constexpr std::string_view fillers[] = {"a",    "an",    "it",    "me",     "of",     "can",
                                                 "for",  "the",   "you",   "area",   "here",   "that",
                                                 "this", "could", "there", "please", "region", "selection"};
  std::vector<std::string> content;
  for (const auto& w : words)
    if (!is_one_of(w, fillers)) content.push_back(w);
  static constexpr std::string_view marker_words[] = {"step", "badge", "label", "number", "counter"};
  if (number) {
    const bool marker =
        std::any_of(content.begin(), content.end(), [](const std::string& w) { return is_one_of(w, marker_words); });
    // The number is taken when one word is left or a marker word is present; otherwise the groups
    // below decide.
    if (content.size() == 1 || marker) return CanvasSelectionAction{Kind::NumberMarker, number};
  }
  if (content.empty()) return std::nullopt;
  static const std::vector<std::pair<Kind, std::vector<std::string_view>>> groups = {
      {Kind::Counter, {"step", "badge", "label", "number", "counter"}},
      {Kind::Blur, {"blur", "mask", "blurry", "obscure", "pixelate"}},
      {Kind::Hide, {"hide", "block", "cover", "censor", "redact", "blackout"}},
      {Kind::Highlight, {"mark", "emphasize", "highlight"}},
      {Kind::Crop, {"crop", "trim"}},
  };
  for (const auto& [kind, group] : groups) {
    const auto in_group = [&](const std::string& w) { return is_one_of(w, group); };
    if (!std::any_of(content.begin(), content.end(), in_group)) continue;
    // One foreign word refuses the request: "blur this area" leaves "blur" and matches, while
    // "blur the face" leaves "face" as well and gives nullopt.
    if (std::all_of(content.begin(), content.end(), in_group)) return CanvasSelectionAction{kind, std::nullopt};
  }
  return std::nullopt;
}

}  // namespace quorbit::core::intent
