// Local commands; see local_command.h.
#include "core/intent/local_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/annotation/handles.h"
#include "core/intent/vocabulary.h"
#include "core/regex/text.h"

namespace quorbit::core::intent {

namespace {

using vocabulary::is_one_of;
using vocabulary::WordSet;

// Turns a short request into one command by fixed word rules, and a command into the effect it has
// on the current annotations. LocalCommand::parse lowers and splits the text, drops fillers, then
// tries label edits, cancelling and, once each remaining word is known, verb_rules. A request that
// doesn't fit gives nullopt rather than a partial reading. effect then works out the outcome from
// the command and the context, changing copies of annotations and returning them or a reply, so
// the caller has to carry it out.
constexpr std::string_view kFillers[] = {
    "please", "can", "you", "could",    "just",  "now",  "ok",   "okay", "so",   "um", "uh",  "lets",
    "let",    "us",  "i",   "want",     "would", "like", "the",  "that", "this", "it", "one", "thing",
    "shape",  "a",   "an",  "actually", "maybe", "to",   "into", "of",   "for",  "is", "be",  "s"};
// The words a cancel request may hold besides numbers. Any other word stops it from being read as
// a cancel.
constexpr std::string_view kCancelWords[] = {
    "r",      "all",    "stop",   "mind",   "them",   "both",    "last",     "abort",     "never",     "first",
    "cancel", "latest", "newest", "recent", "oldest", "request", "requests", "nevermind", "everything"};
// A colour change is accepted only if each word left is in this list, so a size or direction word
// beside a colour rules it out.
constexpr std::string_view kRecolorWords[] = {"red",    "set",    "use",    "blue",    "pink",    "cyan",    "teal",
                                              "gray",   "grey",   "make",   "turn",    "green",   "white",   "black",
                                              "brown",  "paint",  "color",  "orange",  "yellow",  "purple",  "violet",
                                              "change", "colour", "update", "recolor", "restyle", "recolour"};
// The position gives the value: "three" at index 2 stands for 3. Keep the order.
constexpr std::string_view kCountWords[] = {"one", "two",   "three", "four", "five",
                                            "six", "seven", "eight", "nine", "ten"};

// Words that mark a request for a new drawing: the kind words of the vocabulary plus drawing verbs
// and places. The set is built on first use and then kept.
const WordSet& drawing_words() {
  static const WordSet set = [] {
    WordSet s;
    for (const auto& row : vocabulary::kind_words())
      for (auto w : row.words) s.emplace(w);
    for (std::string_view w : {"add", "around", "between", "create", "draw", "here", "mark", "place", "point", "put",
                               "there", "underline"}) {
      s.emplace(w);
    }
    return s;
  }();
  return set;
}

// The full vocabulary for verb_rules. A word added to a rule there must be added here too, or
// parse refuses the request before the rule is reached.
const WordSet& command_words() {
  static const WordSet set = {
      "delete",   "discard",    "erase",  "remove",      "scrap",      "get",     "rid",     "clear",    "reset",
      "start",    "wipe",       "over",   "annotations", "everything", "markup",  "all",     "undo",     "make",
      "turn",     "change",     "paint",  "use",         "color",      "colour",  "recolor", "recolour", "restyle",
      "set",      "update",     "bigger", "larger",      "grow",       "smaller", "shrink",  "move",     "nudge",
      "relocate", "reposition", "shift",  "left",        "right",      "up",      "down",    "bit",      "little",
      "slightly", "touch",      "tad",    "lot",         "lots",       "loads",   "much",    "way",      "red",
      "orange",   "yellow",     "green",  "blue",        "purple",     "violet",  "white",   "black",    "pink",
      "cyan",     "teal",       "gray",   "grey",        "brown"};
  return set;
}

// Turns 0-255 channels into fractions with full opacity: 128 becomes about 0.502. Values above 255
// are capped at 1.
annotation::AnnotationRgba exact(int r, int g, int b) {
  return {std::min(r / 255.0, 1.0), std::min(g / 255.0, 1.0), std::min(b / 255.0, 1.0), 1.0};
}

// Names with a preset become Recolor, "violet" sharing the purple one. The others become Repaint
// with an exact colour, since AnnotationColor is not used for them.
std::optional<LocalCommand> color_command(std::string_view w) {
  using C = AnnotationColor;
  static constexpr std::pair<std::string_view, C> presets[] = {
      {"red", C::red},     {"orange", C::orange}, {"yellow", C::yellow}, {"green", C::green},  {"blue", C::blue},
      {"white", C::white}, {"black", C::black},   {"purple", C::purple}, {"violet", C::purple}};
  for (const auto& [name, color] : presets)
    if (name == w) return LocalCommand{LocalCommand::Recolor{color}};
  if (w == "pink") return LocalCommand{LocalCommand::Repaint{exact(255, 192, 203)}};
  if (w == "cyan") return LocalCommand{LocalCommand::Repaint{exact(0, 255, 255)}};
  if (w == "teal") return LocalCommand{LocalCommand::Repaint{exact(0, 128, 128)}};
  if (w == "gray" || w == "grey") return LocalCommand{LocalCommand::Repaint{exact(128, 128, 128)}};
  if (w == "brown") return LocalCommand{LocalCommand::Repaint{exact(165, 42, 42)}};
  return std::nullopt;
}

bool has(const std::vector<std::string>& words, std::initializer_list<std::string_view> any) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return is_one_of(w, any); });
}

// The first rule that fits wins, so the order matters: undo, clear, delete, colour, size, move.
// The caller has already checked that each word is in command_words.
std::optional<LocalCommand> verb_rules(const std::vector<std::string>& words, bool single_word) {
  if (has(words, {"undo"})) return LocalCommand{LocalCommand::Undo{}};
  std::string joined;
  for (const auto& w : words) joined += (joined.empty() ? "" : " ") + w;
  const WordSet set(words.begin(), words.end());
  // Clearing is tested before deleting because "erase everything" also holds a delete word and
  // would otherwise end as a Delete of the selection alone.
  if (vocabulary::has_clear_intent(joined, set)) return LocalCommand{LocalCommand::Clear{}};
  if (has(words, {"delete", "discard", "erase", "remove", "scrap"}) || (set.contains("get") && set.contains("rid"))) {
    return LocalCommand{LocalCommand::Delete{}};
  }
  std::vector<LocalCommand> colors;
  for (const auto& w : words)
    if (auto c = color_command(w)) colors.push_back(*c);
  // A lone colour word counts only when it was the entire request: "red" recolours, but "the red
  // one" also shrinks to "red" once its fillers are gone, and single_word tells them apart.
  if (colors.size() == 1 && (words.size() >= 2 || single_word) &&
      std::all_of(words.begin(), words.end(), [](const std::string& w) { return is_one_of(w, kRecolorWords); })) {
    return colors[0];
  }
  // A colour that didn't make a recolour ends the rules here, so "make it bigger red" is refused
  // instead of being resized with the colour ignored.
  if (!colors.empty()) return std::nullopt;
  double amount = 1.0;
  if (has(words, {"bit", "little", "slightly", "touch", "tad"})) {
    amount = 0.45;
  } else if (has(words, {"lot", "much", "way", "lots", "loads"})) {
    amount = 2.2;
  }
  // Plain gives 1.3, "a bit bigger" 1 + 0.3 * 0.45 = 1.135 and "a lot bigger" 1 + 0.3 * 2.2 =
  // 1.66. The shrink factors are 0.75, 0.8875 and 0.45.
  if (has(words, {"bigger", "larger", "grow"})) return LocalCommand{LocalCommand::Resize{1 + 0.3 * amount}};
  if (has(words, {"smaller", "shrink"})) return LocalCommand{LocalCommand::Resize{1 - 0.25 * amount}};
  if (has(words, {"move", "nudge", "relocate", "reposition", "shift"})) {
    // The step is a share of LocalContext::move_unit, which effect multiplies in: 0.03 plain,
    // 0.0135 for "a bit", 0.066 for "a lot". Up is negative y. A move word without a direction
    // falls through to nullopt.
    const double d = 0.03 * amount;
    if (has(words, {"left"})) return LocalCommand{LocalCommand::Move{-d, 0}};
    if (has(words, {"right"})) return LocalCommand{LocalCommand::Move{d, 0}};
    if (has(words, {"up"})) return LocalCommand{LocalCommand::Move{0, -d}};
    if (has(words, {"down"})) return LocalCommand{LocalCommand::Move{0, d}};
  }
  return std::nullopt;
}

// Every character other than a-z, 0-9 and the space made one space.
std::string ascii_words_only(std::string_view lowered) {
  std::string out;
  out.reserve(lowered.size());
  std::size_t i = 0;
  while (i < lowered.size()) {
    // next_code_point moves i past the whole character, so the three bytes of a curly apostrophe
    // give one space and "let’s" becomes "let s".
    const char32_t c = core::text::next_code_point(lowered, i);
    const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
    out.push_back(kept ? static_cast<char>(c) : ' ');
  }
  return out;
}

std::optional<std::int64_t> read_integer(std::string_view text) {
  // from_chars accepts a leading minus but no plus, so the plus is taken off first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || (text.size() == 1 && text.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number that fits 64 bits: "12x" and an overflowing value both give
  // nullopt.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Returns a pointer into the context's annotations, so it must not outlive them. It is null when
// nothing is selected or when the selected id is not in the list.
const Annotation* selected_annotation(const LocalContext& c) {
  if (!c.selected) return nullptr;
  for (const auto& a : c.annotations)
    if (a.id == *c.selected) return &a;
  return nullptr;
}

}  // namespace

namespace local_command {

// Accepts a count word, an integer or an integer after "r": "three" gives 3 and "r12" gives 12. A
// bare "r" gives nullopt.
std::optional<std::int64_t> request_number(std::string_view word) {
  for (std::size_t i = 0; i < std::size(kCountWords); ++i)
    if (kCountWords[i] == word) return static_cast<std::int64_t>(i + 1);
  if (auto n = read_integer(word)) return n;
  if (word.size() > 1 && word.front() == 'r') return read_integer(word.substr(1));
  return std::nullopt;
}

// Tells whether a changed copy can still replace the original: it needs a geometry, and then a
// rectangle with some size, a segment, a list of two or more points, or else non-empty text.
bool is_usable(const Annotation& a) {
  const auto g = a.geometry();
  if (!g) return false;
  if (const auto* r = std::get_if<geometry::Rect>(&*g)) {
    // NaN compares unequal to 0 and would pass the first two tests, so it is checked separately.
    return r->width != 0 && r->height != 0 && !std::isnan(r->width) && !std::isnan(r->height);
  }
  if (std::holds_alternative<annotation::Segment>(*g)) return true;
  if (const auto* p = std::get_if<annotation::PointList>(&*g)) return p->size() >= 2;
  return a.text && !a.text->empty();
}

}  // namespace local_command

std::optional<LocalCommand> LocalCommand::parse(std::string_view request) {
  return parse(vocabulary::Worded(std::string(request)));
}

std::optional<LocalCommand> LocalCommand::parse(const vocabulary::Worded& request) {
  // Text that is not UTF-8 is left as it is, as the patterns leave it.
  const std::string lowered = core::text::to_lower(request.text);
  const std::string ascii = vocabulary::is_utf8(lowered) ? ascii_words_only(lowered) : lowered;
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at <= ascii.size();) {
    const auto space = ascii.find(' ', at);
    const auto end = space == std::string::npos ? ascii.size() : space;
    // Runs of spaces produce empty pieces, which are skipped. After the last piece, at becomes
    // ascii.size() + 1 and the loop ends.
    if (end > at) pieces.push_back(ascii.substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::string> words;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // "request one" names request 1: the number word stays although "one" is otherwise a filler.
    if (pieces[i] == "one" && i > 0 && pieces[i - 1] == "request") {
      words.push_back("1");
      continue;
    }
    // The apostrophe has become a space by now, so "let's" arrives as "let" and "s", both of them
    // fillers.
    if (!is_one_of(pieces[i], kFillers)) words.push_back(pieces[i]);
  }
  if (words.empty()) return std::nullopt;
  // This works on the request itself, not the reduced words, and comes before the test for "and".
  // So "make the label bigger and the text white" is one label edit with scale 1.3 and white text.
  if (auto edit = LabelEditIntent::parse(request)) return LocalCommand{EditLabels{*edit}};
  if (has(words, {"then", "and"})) return std::nullopt;

  const WordSet set(words.begin(), words.end());
  const bool cancel_trigger =
      has(words, {"cancel", "stop", "abort", "nevermind"}) || (set.contains("never") && set.contains("mind"));
  // Each word must belong to a cancel request, not just the trigger. "stop the circle" holds
  // "circle", so it is not a cancel and goes on to the rules below.
  if (cancel_trigger && std::all_of(words.begin(), words.end(), [](const std::string& w) {
        return is_one_of(w, kCancelWords) || local_command::request_number(w).has_value();
      })) {
    CancelTarget target;
    std::optional<std::int64_t> numbered;
    for (const auto& w : words) {
      if (!is_one_of(w, kCancelWords) || w == "r") {
        // The first number wins: "cancel 2 3" aims at request 2. In "cancel r 3" the bare "r"
        // yields nothing and the loop goes on to the 3.
        if (auto n = local_command::request_number(w)) {
          numbered = n;
          break;
        }
      }
    }
    // A word for all outranks a number, and a number outranks "first". Plain "cancel" and "cancel
    // the last" leave the target at its default.
    if (has(words, {"all", "everything", "them", "both"})) {
      target.kind = CancelTarget::Kind::All;
    } else if (numbered) {
      target = CancelTarget{CancelTarget::Kind::Request, *numbered};
    } else if (has(words, {"first", "oldest"})) {
      target.kind = CancelTarget::Kind::Oldest;
    }
    return LocalCommand{Cancel{target}};
  }
  // One drawing word is enough to refuse, even beside a known command word: "draw it bigger" asks
  // for something new, not for a resize of the selection.
  if (std::any_of(words.begin(), words.end(), [](const std::string& w) { return drawing_words().contains(w); })) {
    return std::nullopt;
  }
  // One unknown word refuses the request. This keeps "don't delete it" from deleting: it splits
  // into "don", "t" and "delete", and the first two are not in the vocabulary.
  if (!std::all_of(words.begin(), words.end(), [](const std::string& w) { return command_words().contains(w); })) {
    return std::nullopt;
  }
  return verb_rules(words, request.words.size() == 1);
}

// Picks the branch by the command's type at compile time. Resize, Move, Recolor and Repaint share
// the last one, so a new command type needs its own branch before it.
LocalEffect effect(const LocalCommand& command, const LocalContext& context) {
  using E = LocalEffect;
  return std::visit(
      [&](const auto& c) -> LocalEffect {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, LocalCommand::Undo>) {
          return E{E::Undo{}};
        } else if constexpr (std::is_same_v<T, LocalCommand::Clear>) {
          return E{E::Clear{}};
        } else if constexpr (std::is_same_v<T, LocalCommand::Cancel>) {
          return E{E::Cancel{c.target}};
        } else if constexpr (std::is_same_v<T, LocalCommand::Delete>) {
          if (!context.selected) return E{E::Reply{}};
          return E{E::Delete{*context.selected}};
        } else if constexpr (std::is_same_v<T, LocalCommand::EditLabels>) {
          std::vector<const Annotation*> targets;
          // "all" reaches the numbered labels only and needs no selection; without it the target
          // is the selected annotation, if that is a text or a number.
          if (c.edit.all) {
            for (const auto& a : context.annotations)
              if (a.kind == annotation::AnnotationKind::number) targets.push_back(&a);
          } else if (const Annotation* s = selected_annotation(context);
                     s &&
                     (s->kind == annotation::AnnotationKind::text || s->kind == annotation::AnnotationKind::number)) {
            targets.push_back(s);
          }
          if (targets.empty()) {
            return E{E::Reply{c.edit.all ? "There aren't any numbered labels to resize."
                                         : "Select a text label or number first."}};
          }
          // Only labels that really changed are replaced and counted in the reply.
          std::vector<Annotation> changed;
          // Remembered for the reply only: an unusable copy is left out while the other labels are
          // still replaced, and the flag counts when no label changed.
          bool unusable = false;
          for (const Annotation* t : targets) {
            Annotation copy = c.edit.applying(*t);
            if (!local_command::is_usable(copy)) {
              unusable = true;
            } else if (!(copy == *t)) {
              changed.push_back(std::move(copy));
            }
          }
          if (changed.empty()) return E{E::Reply{unusable ? "I couldn't change the labels." : "Nothing changed."}};
          // Built before the return because changed is moved into the effect there and its size is
          // needed here.
          const std::string message =
              changed.size() == 1 ? "Updated the label." : fmt::format("Updated {} labels.", changed.size());
          return E{E::Replace{std::move(changed), message}};
        } else {
          std::string message;
          if constexpr (std::is_same_v<T, LocalCommand::Resize>) {
            message = c.factor > 1 ? "Made it bigger." : "Made it smaller.";
          } else if constexpr (std::is_same_v<T, LocalCommand::Move>) {
            message = "Moved it.";
          } else if constexpr (std::is_same_v<T, LocalCommand::Recolor>) {
            // The "already" reply further down cuts the colour back out of this sentence, so its
            // wording must change together with that one.
            message = fmt::format("Made it {}.", annotation::wire_name(c.color));
          } else {
            message = fmt::format("Made it {}.", annotation::paint_text(c.paint));
          }
          const Annotation* selected = selected_annotation(context);
          if (!selected) return E{E::Reply{"Select an annotation first."}};
          Annotation copy = *selected;
          const bool labelled =
              copy.kind == annotation::AnnotationKind::text || copy.kind == annotation::AnnotationKind::number;
          if constexpr (std::is_same_v<T, LocalCommand::Resize>) {
            copy = annotation::handles::scale(copy, c.factor);
          } else if constexpr (std::is_same_v<T, LocalCommand::Move>) {
            // With a move_unit of 1000, "nudge it left a bit" shifts by -0.0135 * 1000 = -13.5
            // along x.
            copy = annotation::handles::translate(copy, c.dx * context.move_unit, c.dy * context.move_unit);
          } else {
            AnnotationPaint paint;
            if constexpr (std::is_same_v<T, LocalCommand::Recolor>) {
              paint = c.color;
            } else {
              paint = c.paint;
            }
            if (const auto* rgba = std::get_if<annotation::AnnotationRgba>(&paint)) {
              // An exact colour is stored together with its nearest preset, so color keeps a
              // fitting value; a preset clears the exact colour instead.
              copy.color = rgba->nearest_preset();
              copy.custom_color = *rgba;
            } else {
              copy.color = std::get<AnnotationColor>(paint);
              copy.custom_color.reset();
            }
            // Text colours set by an earlier label edit are dropped, so a red label with white
            // text that is made red again counts as changed.
            if (labelled) {
              copy.text_color.reset();
              copy.custom_text_color.reset();
            }
            // Done on the copy before it is compared, so anything altered here also counts as a
            // change.
            annotation::make_redaction_opaque(copy);
          }
          // Never claim a change that did not happen.
          if (!local_command::is_usable(copy)) return E{E::Reply{"I couldn't change that annotation."}};
          if (copy == *selected) {
            if constexpr (std::is_same_v<T, LocalCommand::Recolor> || std::is_same_v<T, LocalCommand::Repaint>) {
              // Drops the 8 characters of "Made it " and the final full stop: "Made it red." has
              // 12 characters, so 12 - 9 = 3 are taken from position 8, giving "red".
              return E{E::Reply{fmt::format("It's already {}.", message.substr(8, message.size() - 9))}};
            } else {
              return E{E::Reply{"Nothing changed."}};
            }
          }
          return E{E::Replace{{std::move(copy)}, message}};
        }
      },
      command.command);
}

}  // namespace quorbit::core::intent
