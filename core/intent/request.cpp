// Request intent; see request.h.
#include "core/intent/request.h"

#include <algorithm>

#include "core/intent/vocabulary.h"

namespace quorbit::core::intent {

namespace {
using vocabulary::is_one_of;

// Runs each rule parser once over a cleaned request and answers later questions from the stored
// results. classify fills the RequestIntent, and the const methods read it without parsing again.
// drawn_action and drawn_arrow_color accept a request only if each of its words is in a short
// allowed list, so an extra detail makes them return nullopt. local_command instead checks the
// stored command against the current selection and annotations.
bool all_words_in(const std::vector<std::string>& words, std::initializer_list<std::string_view> allowed) {
  return std::all_of(words.begin(), words.end(), [&](const std::string& w) { return is_one_of(w, allowed); });
}
// Counts occurrences, not distinct words, so "circle the circle" counts 2 and fails a test for
// exactly one.
std::size_t count_of(const std::vector<std::string>& words, std::initializer_list<std::string_view> any) {
  return static_cast<std::size_t>(
      std::count_if(words.begin(), words.end(), [&](const std::string& w) { return is_one_of(w, any); }));
}
}  // namespace

// The text is cut into words once here and every parser gets the pieces it reads, so a
// long request costs a few passes over it rather than one per parser.
RequestIntent RequestIntent::classify(std::string_view request) {
  vocabulary::Worded text(marker_sanitizer::removing_injected_syntax(request));
  // Parsers given a request remove injected markers themselves. On a text already
  // cleaned that rarely changes anything, but one removal can join the pieces of a new
  // marker ("[[P1]P2]"), so the cleaned-again text is what those parsers read.
  std::optional<vocabulary::Worded> cleaned_again;
  if (auto again = marker_sanitizer::removing_injected_syntax(text.text); again != text.text)
    cleaned_again.emplace(std::move(again));
  // May refer to text itself, so text has to stay intact until the last parser has run; its
  // members are moved out at the end for that reason.
  const vocabulary::Worded& cleaned = cleaned_again ? *cleaned_again : text;

  RequestIntent r;
  // Must come first: text_insertion is tried only without a number marker, and the calls for kinds
  // and canvas_selection take this result as input.
  r.number_marker = NumberMarkerIntent::parse_words(cleaned.words);
  if (!r.number_marker) r.text_insertion = TextInsertionIntent::parse_cleaned(cleaned.text);
  r.compound =
      std::any_of(text.words.begin(), text.words.end(), [](const std::string& w) { return w == "then" || w == "and"; });
  r.kinds = vocabulary::kinds_treating_circle_as_freehand(text.words, r.number_marker.has_value(), false);
  r.freehand = FreehandIntent::parse_words(text.words, r.kinds);
  r.callout = CalloutIntent::parse_cleaned(cleaned.text);
  r.step_counter = StepCounterIntent::parse_cleaned(cleaned);
  r.canvas_selection = CanvasSelectionAction::parse_words(text.words, r.number_marker);
  r.parsed_local_command = LocalCommand::parse(text);
  r.text = std::move(text.text);
  r.words = std::move(text.words);
  return r;
}

std::optional<DrawnAction> RequestIntent::drawn_action() const {
  // The canvas selection verdict goes before the word lists. Its other kinds do not end the search
  // but fall through to them.
  if (canvas_selection) {
    switch (canvas_selection->kind) {
      case CanvasSelectionAction::Kind::Blur:
        return DrawnAction::Blur;
      case CanvasSelectionAction::Kind::Hide:
        return DrawnAction::Hide;
      case CanvasSelectionAction::Kind::Highlight:
        return DrawnAction::Highlight;
      default:
        break;
    }
  }
  if (words.empty()) return std::nullopt;
  // Exactly one shape word and no word outside the list: "circle this area please" is a Circle,
  // while "circle this in red" is not, because "in" and "red" are not listed.
  if (count_of(words, {"oval", "ellipse", "circle"}) == 1 &&
      all_words_in(words,
                   {"a",    "an",   "it",   "me",   "add",   "the",    "can",    "you",    "for",    "oval",   "draw",
                    "this", "that", "here", "area", "could", "circle", "around", "region", "please", "ellipse"})) {
    return DrawnAction::Circle;
  }
  if (count_of(words, {"rectangle", "square", "box"}) == 1 &&
      all_words_in(words,
                   {"a",    "an",   "it",   "me",   "box",   "add",    "the",    "can",    "you",    "for",      "draw",
                    "this", "that", "here", "area", "could", "square", "around", "region", "please", "rectangle"})) {
    return DrawnAction::Box;
  }
  // Repeats of "underline" are accepted here, unlike the shape words above.
  if (count_of(words, {"underline"}) >= 1 &&
      all_words_in(words, {"underline", "it", "to", "this", "that", "here", "from", "there", "please"})) {
    return DrawnAction::Underline;
  }
  return std::nullopt;
}

std::optional<LocalCommand> RequestIntent::local_command(bool has_selection, bool has_annotations) const {
  if (!parsed_local_command) return std::nullopt;
  const bool allowed = std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        // EditLabels can run without a selection when it covers all labels. Types not named in
        // these branches, such as Delete, Resize and Move, reach the last return and need a
        // selection. A new command type would get that rule too.
        if constexpr (std::is_same_v<T, LocalCommand::EditLabels>) return has_selection || c.edit.all;
        if constexpr (std::is_same_v<T, LocalCommand::Clear>) return has_annotations;
        if constexpr (std::is_same_v<T, LocalCommand::Undo> || std::is_same_v<T, LocalCommand::Cancel>) return true;
        return has_selection;
      },
      parsed_local_command->command);
  if (!allowed) return std::nullopt;
  return parsed_local_command;
}

std::optional<AnnotationColor> RequestIntent::drawn_arrow_color() const {
  // The arrow must be the only kind named, and "then" or "and" anywhere rules the request out.
  if (compound || kinds != std::vector<annotation::AnnotationKind>{annotation::AnnotationKind::arrow}) {
    return std::nullopt;
  }
  std::size_t i = 0;
  while (i < words.size() && words[i] == "please") ++i;
  // After any leading "please", the request must open with one of these words, so "from here draw
  // an arrow" is refused although all its words are allowed below.
  if (i >= words.size() || !is_one_of(words[i], {"a", "an", "add", "draw", "arrow"})) return std::nullopt;
  static constexpr std::string_view names[] = {"red", "orange", "yellow", "green", "blue", "purple", "white", "black"};
  std::vector<AnnotationColor> named;
  // Each colour is added once however often it is said, and its index becomes the AnnotationColor,
  // so names must keep the order of the enum.
  for (std::size_t c = 0; c < std::size(names); ++c)
    if (std::find(words.begin(), words.end(), names[c]) != words.end())
      named.push_back(static_cast<AnnotationColor>(c));
  if (named.size() > 1) return std::nullopt;
  // "draw a blue arrow from here to there" passes and gives blue. "draw an arrow to the button"
  // fails on "button", so the target is not silently lost.
  if (!all_words_in(words, {"a",     "an",    "to",     "in",     "add",    "the",    "red",     "draw",
                            "from",  "here",  "this",   "that",   "blue",   "arrow",  "there",   "green",
                            "white", "black", "please", "orange", "yellow", "purple", "pointing"})) {
    return std::nullopt;
  }
  return named.empty() ? AnnotationColor::red : named[0];
}

}  // namespace quorbit::core::intent
