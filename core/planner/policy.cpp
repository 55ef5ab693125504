// The intent policy and its prompt lines; see policy.h.
#include "core/planner/policy.h"

#include <algorithm>
#include <cmath>
#include <compare>

#include <fmt/format.h>

#include "core/intent/vocabulary.h"
#include "core/regex/regex.h"
#include "core/regex/text.h"

namespace quorbit::core::planner {

namespace {

using grounding::CandidateSource;
using intent::vocabulary::mentions_any;
using intent::vocabulary::WordSet;

// Linear lookup that returns the first match, so with duplicate ids the earlier candidate wins.
// The pointer refers into the caller's vector and is valid only while that vector is neither
// changed nor destroyed. Callers handle null for an id that has no candidate.
const GroundingCandidate* find(const std::vector<GroundingCandidate>& cs, std::string_view id) {
  for (const auto& c : cs)
    if (c.id == id) return &c;
  return nullptr;
}

bool has_rect(const GroundingCandidate& c) { return c.rect.has_value(); }
// Precondition: the candidate has a rect, since the optional is dereferenced without a check.
// Callers filter on rect before they score or sort by area.
double area_of(const GroundingCandidate& c) { return grounding::area(*c.rect); }

// A negating phrase ("do not ", "never " …) counts only where a word starts, so
// "whenever you can, box the logo" is a request, not a negation.
std::optional<std::size_t> phrase_at_word_start(std::string_view text, std::string_view phrase) {
  for (auto at = text.find(phrase); at != std::string_view::npos; at = text.find(phrase, at + 1)) {
    if (at == 0) return at;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the preceding
    // character, so that a multi-byte letter is tested whole. In "whenever " the phrase "never "
    // is found at index 3, the character before it is the letter "e", and the search goes on from
    // index 4.
    std::size_t k = at - 1;
    while (k > 0 && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
    std::size_t probe = k;
    const char32_t before = core::text::next_code_point(text, probe);
    static const regex::Regex word_char = regex::static_pattern(R"(^[\p{Alphabetic}\p{N}\p{M}]$)");
    std::string one;
    core::text::append_utf8(one, before);
    if (!word_char.is_match(one)) return at;
  }
  return std::nullopt;
}

// Returns the first token after a marker word that is neither another marker nor a filler: "badge
// number 7" skips "number" and gives "7". Comparison uses lower case, but the token is returned as
// the user typed it.
std::optional<std::string> number_label_text(std::string_view request) {
  static const regex::Regex token = regex::static_pattern(R"([\p{Alphabetic}\p{N}]+)");
  const auto tokens = token.find_all(request);
  static constexpr std::string_view markers[] = {"badge", "marker", "number", "counter", "numbered", "step"};
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!intent::vocabulary::is_one_of(core::text::to_lower(*tokens[i].text(0)), markers)) continue;
    for (std::size_t k = i + 1; k < tokens.size(); ++k) {
      const std::string lowered = core::text::to_lower(*tokens[k].text(0));
      if (intent::vocabulary::is_one_of(lowered, markers) || lowered == "saying" || lowered == "with") continue;
      return std::string(*tokens[k].text(0));
    }
    // Tokens after a later marker are a subset of those just scanned, so trying the next marker
    // could find nothing new.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// The enum value is the index into the table, so the names must stay in the order of ActionCase. A
// new case needs an entry here, otherwise the lookup reads past the end.
std::string_view action_name(ActionCase c) {
  static constexpr std::string_view names[] = {"rectangle", "segment", "label", "edit", "move", "delete", "clear"};
  return names[static_cast<std::size_t>(c)];
}

// Repeats of one kind still count as unique: two arrows give arrow, while an arrow and a line give
// nothing. An unset result leaves the kind open, and prompt_lines then omits its "must use kind"
// line.
std::optional<AnnotationKind> unique_kind(const std::vector<AnnotationKind>& kinds) {
  if (kinds.empty()) return std::nullopt;
  for (auto k : kinds)
    if (k != kinds.front()) return std::nullopt;
  return kinds.front();
}

// Picks the candidate that best fits the request text among those the filter admits; an unset
// filter admits all of them. A sole eligible candidate wins whatever its score. With several, a
// top score of zero or less normally gives no answer, because the text favours none of them.
std::optional<std::string> preferred_target(const std::vector<GroundingCandidate>& candidates,
                                            const std::optional<IdSet>& filter, std::string_view request,
                                            bool require_rectangle) {
  std::vector<std::pair<std::int64_t, const GroundingCandidate*>> eligible;
  for (const auto& c : candidates) {
    if (filter && !filter->contains(c.id)) continue;
    if (require_rectangle && !c.rect) continue;
    eligible.emplace_back(grounding::text_match::relevance(c, request, candidates), &c);
  }
  if (eligible.empty()) return std::nullopt;
  if (eligible.size() == 1) return eligible[0].second->id;
  // The stable sort keeps candidate order among equal scores, which makes the choice on a tie
  // repeatable.
  std::stable_sort(eligible.begin(), eligible.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (eligible[0].first <= 0 && !(filter && filter->size() == 1)) return std::nullopt;
  return eligible[0].second->id;
}

// Builds a replacement for an existing annotation, carrying over whatever the request did not
// change. Returns nothing when the id is unknown or the candidate carries no annotation.
std::optional<GroundedOperation> editing_operation(std::string_view id, const std::vector<GroundingCandidate>& cs,
                                                   std::optional<AnnotationColor> color,
                                                   std::optional<AnnotationKind> kind) {
  const auto* c = find(cs, id);
  if (!c || !c->annotation) return std::nullopt;
  GroundedOperation op;
  op.replaces = std::string(id);
  op.kind = kind.value_or(c->annotation->kind);
  // An explicit colour wins. Without one, converting to redact forces black, so a red box turned
  // into a redaction does not stay red; in other cases the old colour is kept. The test is on the
  // requested kind, so an annotation that is already a redaction keeps its colour when no kind is
  // given.
  op.color = color ? *color : (kind == AnnotationKind::redact ? AnnotationColor::black : c->annotation->color);
  op.stroke_width = c->annotation->stroke_width;
  op.font_size = c->annotation->font_size;
  op.text = c->annotation->text;
  op.padding = 0;
  return op;
}

// Copies the annotation's look unchanged and sets only where it goes. The destination id is not
// looked up here, so an operation is returned even if no candidate has that id.
std::optional<GroundedOperation> moving_operation(std::string_view id, std::string_view destination,
                                                  const std::vector<GroundingCandidate>& cs) {
  const auto* c = find(cs, id);
  if (!c || !c->annotation) return std::nullopt;
  GroundedOperation op;
  op.replaces = std::string(id);
  op.target = std::string(destination);
  op.kind = c->annotation->kind;
  op.color = c->annotation->color;
  op.stroke_width = c->annotation->stroke_width;
  op.font_size = c->annotation->font_size;
  op.text = c->annotation->text;
  return op;
}

// Derives the policy in numbered steps that feed each other: kinds and annotation references
// decide the allowed actions, and targets are then narrowed step by step. For the optional target
// sets, unset means no restriction, while an empty set means nothing is valid. Keep that
// difference when changing a step.
IntentPolicy intent_policy(std::string_view request, const intent::RequestIntent& intent,
                           const std::vector<GroundingCandidate>& cs, const std::optional<std::string>& selected) {
  using K = AnnotationKind;
  IntentPolicy policy;
  const std::string lowered = core::text::to_lower(core::text::trim(request));
  const WordSet words = intent::vocabulary::words(request);
  const auto has = [&](std::initializer_list<std::string_view> list) { return mentions_any(words, list); };
  const auto named = grounding::ordered_candidate_ids(request, cs);
  // The vector keeps its order, which later decides the segment pair, the first label target and
  // the move destination; the set serves membership tests.
  const IdSet named_set(named.begin(), named.end());

  // 1. Kinds and colour.
  const bool freehand_word = has({"freehand", "scribble", "sketch"});
  std::vector<K> kinds = intent::vocabulary::kinds_treating_circle_as_freehand(request, freehand_word);
  // The text kind is dropped and put back below only when the request supplies the content to
  // write, so a mere mention of text does not demand a label. A number marker takes precedence
  // over inserted text.
  std::erase(kinds, K::text);
  if (intent.number_marker) {
    kinds.push_back(K::number);
  } else if (intent.text_insertion && intent.text_insertion->content) {
    kinds.push_back(K::text);
  }
  const bool underline = intent::vocabulary::has_underline_intent(request);
  std::vector<K> rect_kinds, segment_kinds, label_kinds;
  for (auto k : kinds) {
    // An underline is handled as a rectangle action of kind line, so line is kept out of both the
    // rectangle and segment lists here and added to the rectangle list once below. Freehand goes
    // into none of the three lists.
    if (k != K::arrow && k != K::line && k != K::freehand && k != K::text && k != K::number) rect_kinds.push_back(k);
    if (k == K::arrow || (k == K::line && !underline)) segment_kinds.push_back(k);
    if (k == K::text || k == K::number) label_kinds.push_back(k);
  }
  if (underline) rect_kinds.push_back(K::line);
  std::vector<AnnotationColor> colors;
  for (std::size_t i = 0; i < annotation::kColorNames.size(); ++i)
    if (words.contains(annotation::kColorNames[i])) colors.push_back(static_cast<AnnotationColor>(i));
  // With two colours, as in "change the red box to blue", it is not clear which one is wanted, so
  // the colour stays unset. Naming them still counts as a style change in section 4.
  if (colors.size() == 1) policy.color = colors[0];
  const bool colour_named = !colors.empty();

  // 2. Pointer pairs and the annotation reference.
  std::vector<std::pair<std::string, std::string>> pairs;
  // Resolves each named pointer to the annotation under it or near it, so that "this" at a pointer
  // can mean an existing annotation. Pointers with no annotation close by produce no pair.
  for (const auto& id : named) {
    const auto* p = find(cs, id);
    if (!p || p->source != CandidateSource::PointerPause || !p->point) continue;
    std::vector<std::pair<double, const GroundingCandidate*>> scored;
    for (const auto& a : cs) {
      if (a.source != CandidateSource::ExistingAnnotation) continue;
      if (a.rect && grounding::contains(*a.rect, *p->point)) {
        // Lowest score wins. Containing rects score by area, so the innermost of nested boxes is
        // chosen: 2400 beats 120000. Annotations matched by their point, up to 32 away, score by
        // distance in the same list.
        scored.emplace_back(area_of(a), &a);
      } else if (a.point && a.point->distance_to(*p->point) <= 32) {
        scored.emplace_back(a.point->distance_to(*p->point), &a);
      }
    }
    // strong_order is a total order over doubles, NaN included, which the sort's comparator needs;
    // a plain less-than would not give that.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return std::is_lt(std::strong_order(a.first, b.first)); });
    if (!scored.empty()) pairs.emplace_back(id, scored[0].second->id);
  }
  // Two pointers on the same annotation yield one entry here, in order of first mention, while
  // pairs keeps both pointers.
  std::vector<std::string> pointed;
  for (const auto& [pointer, a] : pairs)
    if (std::find(pointed.begin(), pointed.end(), a) == pointed.end()) pointed.push_back(a);
  const auto is_existing = [&](const std::string& id) {
    const auto* c = find(cs, id);
    return c && c->source == CandidateSource::ExistingAnnotation;
  };
  const bool named_annotation = std::any_of(named.begin(), named.end(), is_existing);
  const bool annotation_reference = selected.has_value() || !pointed.empty() || named_annotation;

  // 3. Negation, deletion and clearing.
  bool negated = false;
  const auto action_words = intent::vocabulary::all_action_words();
  for (std::string_view phrase : {"do not ", "don't ", "don’t ", "never "}) {
    const auto at = phrase_at_word_start(lowered, phrase);
    if (!at) continue;
    const std::string_view rest = std::string_view(lowered).substr(*at + phrase.size());
    const auto rest_words = intent::vocabulary::words(rest);
    const bool acts = std::any_of(rest_words.begin(), rest_words.end(),
                                  [&](const std::string& w) { return action_words.contains(w); });
    // The phrase alone is not enough: the text after it must name an annotation kind or an action
    // word. "Never mind" therefore does not by itself turn the request into a refusal to act.
    if (!intent::vocabulary::kinds_treating_circle_as_freehand(rest, false).empty() || acts) {
      negated = true;
      break;
    }
  }
  if (!negated) {
    for (std::string_view w : {"clearing", "deleting", "erasing", "removing"})
      negated = negated || lowered.find(fmt::format("without {}", w)) != std::string::npos;
  }
  bool clear = false, del = false;
  // A negated request authorises neither clearing nor deleting. Clearing is decided first and
  // suppresses deletion, so the two are not both set.
  if (!negated) {
    clear = intent::vocabulary::has_clear_intent(request, words);
    del = has({"delete", "discard", "erase", "remove", "scrap"}) && !clear;
  }

  // 4. Moving and editing.
  bool move = false, edit = false;
  if (!words.empty()) {
    move = has({"move", "nudge", "relocate", "reposition", "shift"});
    const bool style = colour_named || has({"thicker", "thinner", "stroke", "font", "text", "wording"});
    if (has({"change", "convert", "make", "recolor", "recolour", "restyle", "set", "turn", "update"}) &&
        annotation_reference) {
      // Takes the last kind. A number or text kind was appended last in section 1, so it wins over
      // kinds found earlier. Edit also needs a kind or a style word: "make this nicer" sets no
      // edit.
      if (!kinds.empty()) policy.edit_kind = kinds.back();
      edit = policy.edit_kind.has_value() || style;
    }
  }

  // 5. Annotation-only requests.
  const bool add_word = has({"add", "create", "draw", "place", "put", "write"});
  // Looks for a drawing kind in any part after the first " and ". "move this and draw an arrow"
  // splits at index 9, and the second piece, "draw an arrow", names a kind, so new drawing stays
  // allowed beside the move.
  bool later_kinds = false;
  {
    std::string_view rest = lowered;
    bool first = true;
    for (;;) {
      const auto at = rest.find(" and ");
      const std::string_view piece = rest.substr(0, at);
      if (!first && !intent::vocabulary::kinds_treating_circle_as_freehand(piece, false).empty()) later_kinds = true;
      first = false;
      if (at == std::string_view::npos) break;
      rest = rest.substr(at + 5);
    }
  }
  // In "make the box red" with an annotation selected, "box" describes what exists rather than
  // something to draw. This flag keeps such kinds from authorising new shapes; a word such as
  // "add" switches it off.
  const bool annotation_only = annotation_reference && !later_kinds && !add_word && (edit || move || del);

  // 6. Questions.
  bool question = has({"why", "which", "whether", "explain"});
  // These are substring tests, so the trailing spaces matter: "do i" without one would also match
  // "do it" and turn a command into a question.
  for (std::string_view q :
       {"what happens", "what would", "what will", "what can you do", "what is ", "what's ", "whats ", "how do",
        "how does", "how would", "should i", "can i ", "could i", "do i ", "is it ", "would it", "tell me whether"}) {
    question = question || lowered.find(q) != std::string::npos;
  }

  // 7. Allowed actions.
  if (!annotation_only) {
    if (!rect_kinds.empty()) policy.allowed_actions.insert(ActionCase::rectangle);
    if (!segment_kinds.empty()) policy.allowed_actions.insert(ActionCase::segment);
    if (!label_kinds.empty()) policy.allowed_actions.insert(ActionCase::label);
  }
  if (edit) policy.allowed_actions.insert(ActionCase::edit);
  if (move) policy.allowed_actions.insert(ActionCase::move);
  if (del) policy.allowed_actions.insert(ActionCase::delete_);
  if (clear) policy.allowed_actions.insert(ActionCase::clear);
  const bool incomplete_text = !intent.number_marker && intent.text_insertion && !intent.text_insertion->content;
  // A request that names no known action still gets the three drawing actions, but not edit, move,
  // delete or clear, which need their own words. A negated request can reach this too;
  // zero_actions is what stops it.
  if (policy.allowed_actions.empty() && !question && !freehand_word && !incomplete_text) {
    policy.allowed_actions = {ActionCase::rectangle, ActionCase::segment, ActionCase::label};
  }

  // 8. Rectangle targets.
  std::vector<const GroundingCandidate*> pool;
  // Records that a target type was named even when its pool is empty. The target set then becomes
  // empty rather than unset, and prompt_lines reports that no valid target exists. The branches
  // below are ordered: "text in the window" selects recognized text, not windows.
  bool target_word = false;
  const auto pool_of = [&](std::initializer_list<CandidateSource> sources) {
    std::vector<const GroundingCandidate*> out;
    for (const auto& c : cs)
      if (has_rect(c) && std::find(sources.begin(), sources.end(), c.source) != sources.end()) out.push_back(&c);
    return out;
  };
  if (has({"button", "control"})) {
    target_word = true;
    pool = pool_of({CandidateSource::AccessibilityElement});
    if (pool.empty()) pool = pool_of({CandidateSource::DetectedRectangle});
  } else if (has({"word", "text"})) {
    target_word = true;
    pool = pool_of({CandidateSource::RecognizedText});
  } else if (has({"lasso", "region"})) {
    target_word = true;
    pool = pool_of({CandidateSource::Lasso});
  } else if (has({"window"})) {
    target_word = true;
    pool = pool_of({CandidateSource::Window});
  } else if (has({"area", "modal", "panel", "section"})) {
    target_word = true;
    pool = pool_of({CandidateSource::AccessibilityElement, CandidateSource::DetectedRectangle,
                    CandidateSource::SalientObject, CandidateSource::Window});
  }
  const auto ids_of = [](const std::vector<const GroundingCandidate*>& list) {
    IdSet s;
    for (const auto* c : list) s.insert(c->id);
    return s;
  };
  std::vector<const GroundingCandidate*> named_with_rect;
  std::vector<Point> named_points;
  for (const auto& id : named) {
    const auto* c = find(cs, id);
    if (!c) continue;
    if (c->rect) named_with_rect.push_back(c);
    if (c->point) named_points.push_back(*c->point);
  }
  if (named.empty()) {
    if (target_word) policy.rectangle_targets = ids_of(pool);
  } else if (!named_with_rect.empty()) {
    // Explicitly named candidates with rects override the pool of a target word. The branch after
    // this one applies when the named ids offer no rect, so rects have to be found around their
    // points.
    policy.rectangle_targets = ids_of(named_with_rect);
  } else {
    std::vector<const GroundingCandidate*> containing;
    for (const auto& c : cs) {
      if (!c.rect) continue;
      if (std::any_of(named_points.begin(), named_points.end(),
                      [&](const Point& p) { return grounding::contains(*c.rect, p); })) {
        containing.push_back(&c);
      }
    }
    std::vector<const GroundingCandidate*> list;
    if (target_word) {
      // Named points also serve as segment endpoints in section 9, so with a segment kind the pool
      // is not required to contain them. Otherwise a pool member must lie under a named point.
      if (!segment_kinds.empty()) {
        list = pool;
      } else {
        for (const auto* c : containing)
          if (std::find(pool.begin(), pool.end(), c) != pool.end()) list.push_back(c);
      }
    } else {
      // Without a target word, interface elements and detected rectangles come first; lassos,
      // recognized text and salient objects are used only if none of those contains a point.
      // Windows and existing annotations are not picked here.
      for (const auto* c : containing)
        if (c->source == CandidateSource::AccessibilityElement || c->source == CandidateSource::DetectedRectangle) {
          list.push_back(c);
        }
      if (list.empty()) {
        for (const auto* c : containing)
          if (c->source == CandidateSource::Lasso || c->source == CandidateSource::RecognizedText ||
              c->source == CandidateSource::SalientObject) {
            list.push_back(c);
          }
      }
    }
    // Smallest first, so a button of 80 by 30 is preferred to the panel around it. The panel stays
    // in the valid set, and the text match at the end of this section can still replace the
    // preferred target.
    std::stable_sort(list.begin(), list.end(), [](const auto* a, const auto* b) { return area_of(*a) < area_of(*b); });
    if (!list.empty()) policy.rectangle_target = list.front()->id;
    policy.rectangle_targets = ids_of(list);
  }
  {
    std::vector<std::pair<std::int64_t, const GroundingCandidate*>> eligible;
    for (const auto& c : cs) {
      if (!c.rect || (policy.rectangle_targets && !policy.rectangle_targets->contains(c.id))) continue;
      eligible.emplace_back(grounding::text_match::relevance(c, request, cs), &c);
    }
    std::int64_t best = 0;
    for (const auto& [s, c] : eligible) best = std::max(best, s);
    // Narrows to the best text matches and keeps ties: scores 3, 3 and 1 leave the two 3s. If
    // nothing scores at least 1 the set is left as it was, and an unset one stays unset.
    if (best >= 1) {
      IdSet narrowed;
      for (const auto& [s, c] : eligible)
        if (s == best) narrowed.insert(c->id);
      policy.rectangle_targets = narrowed;
    }
  }
  {
    const GroundingCandidate* g = nullptr;
    for (const auto& c : cs) {
      if (c.source != CandidateSource::GestureBounds || !c.rect) continue;
      // With named points, the gesture must enclose all of them to count; with none, the first
      // gesture that has a rect is taken.
      if (!named_points.empty() && !std::all_of(named_points.begin(), named_points.end(),
                                                [&](const Point& p) { return grounding::contains(*c.rect, p); })) {
        continue;
      }
      g = &c;
      break;
    }
    if (g) {
      const bool scribble = g->label.find("scribble") != std::string::npos;
      if (scribble) {
        const bool only_lassos = std::all_of(named_with_rect.begin(), named_with_rect.end(),
                                             [](const auto* c) { return c->source == CandidateSource::Lasso; });
        // A scribble becomes the sole rectangle target when nothing else says what to box. The
        // all_of above is true for an empty list, so naming no rect at all also qualifies.
        if (rect_kinds.empty() && !target_word && only_lassos) {
          policy.rectangle_targets = IdSet{g->id};
          policy.rectangle_target = g->id;
        }
      } else if (underline || std::find(rect_kinds.begin(), rect_kinds.end(), K::highlight) != rect_kinds.end()) {
        // A drawn line stays a target for underlines and highlights.
      } else if (policy.rectangle_targets) {
        policy.rectangle_targets->erase(g->id);
      } else {
        // An unset set would still permit the gesture's bounds. Excluding them requires listing
        // every other candidate with a rect.
        IdSet all;
        for (const auto& c : cs)
          if (c.rect && c.source != CandidateSource::GestureBounds) all.insert(c.id);
        policy.rectangle_targets = all;
      }
    }
  }
  // Runs last, against the final set. When it gives no answer, the target chosen earlier in this
  // section stands.
  if (auto preferred = preferred_target(cs, policy.rectangle_targets, request, true)) {
    policy.rectangle_target = preferred;
  }

  // 9. Segment endpoints and the segment pair.
  if (!named.empty()) {
    policy.segment_endpoints = named_set;
    policy.label_targets = named_set;
  }
  if (named.size() >= 2) policy.segment_pair = std::pair{named[0], named[1]};
  if (!segment_kinds.empty()) {
    for (const auto& c : cs) {
      if (c.source != CandidateSource::GestureBounds || c.label.find("line gesture") == std::string::npos) continue;
      // A drawn line overrides the named ids when both of its end candidates exist: gesture G1
      // needs G1S and G1E. The pair runs from S to E. The search stops at the first line gesture
      // even if its ends are absent.
      if (find(cs, c.id + "S") && find(cs, c.id + "E")) {
        policy.segment_endpoints = IdSet{c.id + "S", c.id + "E"};
        policy.segment_pair = std::pair{c.id + "S", c.id + "E"};
      }
      break;
    }
  }

  // 10. Existing annotations.
  std::vector<std::string> annotation_list;
  for (const auto& id : named)
    if (is_existing(id)) annotation_list.push_back(id);
  // For a move, only the first pointed annotation is a subject, since the next pointer may mark
  // the destination. In "move P1 to P2", with P1 on A1 and P2 on A2, just A1 becomes a target.
  for (std::size_t i = 0; i < pointed.size() && (!move || i < 1); ++i) annotation_list.push_back(pointed[i]);
  if (!annotation_list.empty()) {
    policy.annotation_targets = IdSet(annotation_list.begin(), annotation_list.end());
    policy.annotation_target = annotation_list.front();
  } else if (selected) {
    policy.annotation_targets = IdSet{*selected};
    policy.annotation_target = *selected;
  }

  // 11. Move destinations.
  IdSet excluded = policy.annotation_targets.value_or(IdSet{});
  // The pointer that picked out the annotation must not double as its destination. In the P1 to P2
  // example P1 is excluded and P2 remains. If the annotation was named directly, the pointer is
  // free to be the destination.
  if (move && !named_annotation && !pairs.empty()) excluded.insert(pairs.front().first);
  IdSet destinations;
  for (const auto& id : named_set)
    if (!excluded.contains(id)) destinations.insert(id);
  if (!destinations.empty()) policy.move_destinations = destinations;
  for (const auto& id : named) {
    if (policy.move_destinations && policy.move_destinations->contains(id)) {
      policy.move_destination = id;
      break;
    }
  }
  // With no named destination left, the request text has to single one out; otherwise the
  // destination stays unset.
  if (!policy.move_destination && move)
    policy.move_destination = preferred_target(cs, policy.move_destinations, request, false);

  // 12. Label target and label text.
  const GroundingCandidate* lasso = nullptr;
  // A named lasso takes precedence over a scribble gesture, and either one outranks the other
  // named ids as the place for the label.
  for (const auto& c : cs)
    if (c.source == CandidateSource::Lasso && named_set.contains(c.id)) {
      lasso = &c;
      break;
    }
  if (!lasso) {
    for (const auto& c : cs)
      if (c.source == CandidateSource::GestureBounds && c.label.find("scribble") != std::string::npos) {
        lasso = &c;
        break;
      }
  }
  if (lasso) {
    if (!label_kinds.empty()) {
      // With nothing named, the set must be created before the insert, which also restricts labels
      // to this one area.
      if (!policy.label_targets) policy.label_targets = IdSet{};
      policy.label_targets->insert(lasso->id);
    }
    policy.label_target = lasso->id;
  } else if (!named.empty()) {
    policy.label_target = named.front();
  } else {
    policy.label_target = preferred_target(cs, policy.label_targets, request, false);
  }
  policy.label_kind = unique_kind(label_kinds);
  if (policy.label_kind == K::text) {
    if (intent.text_insertion) policy.label_text = intent.text_insertion->content;
  } else if (policy.label_kind == K::number) {
    policy.label_text = intent.number_marker ? std::optional(intent.number_marker->text) : number_label_text(request);
  }

  // 13. Remaining fields.
  policy.rectangle_kind = unique_kind(rect_kinds);
  policy.segment_kind = unique_kind(segment_kinds);
  if (policy.allowed_actions.empty() && incomplete_text) {
    policy.incomplete_reply = "Say what text to add and point where it should go.";
  }
  // This flag does not empty allowed_actions, so a reader of the policy must test it first, as
  // prompt_lines does. A missing text blocks everything only when no other action was allowed.
  policy.zero_actions = core::text::trim(request).empty() || negated || freehand_word || question ||
                        (policy.allowed_actions.empty() && incomplete_text);
  if (!words.empty()) {
    policy.stroke_width_requested = has({"thicker", "thinner", "stroke", "width"});
    policy.text_requested = has({"caption", "label", "note", "read", "say", "text", "wording", "write"});
    policy.font_size_requested = has({"font", "size"});
    policy.padding_requested = has({"padding", "inset", "outset", "tightly"});
  }
  if (clear) {
    policy.max_actions = 1;
  } else {
    // Leaves two spare actions on top of what was asked for, up to six. "Delete A1 and draw an
    // arrow" gives 2 + 1 + 1 = 4.
    const std::size_t total = 2 + del + edit + move + rect_kinds.size() + segment_kinds.size() + label_kinds.size();
    policy.max_actions = static_cast<unsigned>(std::min<std::size_t>(6, total));
  }
  return policy;
}

// Turns the policy into instructions for the model, with unset fields producing no line. Zero
// actions returns early, so the model is not also told of actions or targets it could use.
std::vector<std::string> IntentPolicy::prompt_lines() const {
  std::vector<std::string> lines;
  if (zero_actions) {
    lines.emplace_back("Return zero actions.");
    if (incomplete_reply) lines.push_back(fmt::format("The request is incomplete; reply with: {}", *incomplete_reply));
    return lines;
  }
  IdSet cases;
  for (auto c : allowed_actions) cases.insert(std::string(action_name(c)));
  lines.push_back(fmt::format("Allowed action cases: {}.", grounding::sorted(cases)));
  lines.push_back(fmt::format("Return no more than {} action(s) and never duplicate an action.", max_actions));
  // Line enters the rectangle kinds only through an underline, so this value identifies one. It
  // gets its own wording because the model returns a rectangle rather than a line.
  if (rectangle_kind == AnnotationKind::line) {
    lines.emplace_back(
        "For underline, return one rectangle action targeting what is underlined; the app converts its lower edge "
        "into a line locally.");
  } else if (rectangle_kind) {
    lines.push_back(fmt::format("Every rectangle action must use kind {}.", annotation::wire_name(*rectangle_kind)));
  }
  if (segment_kind)
    lines.push_back(fmt::format("Every segment action must use kind {}.", annotation::wire_name(*segment_kind)));
  if (label_kind)
    lines.push_back(fmt::format("Every label action must use kind {}.", annotation::wire_name(*label_kind)));
  if (color) lines.push_back(fmt::format("Use explicit requested color {}.", annotation::wire_name(*color)));
  if (rectangle_targets) {
    // An empty set needs its own sentence, as an empty list of ids would not tell the model to
    // return no rectangles.
    if (rectangle_targets->empty()) {
      lines.emplace_back("No valid rectangle target exists; return zero rectangle actions.");
    } else {
      lines.push_back(fmt::format("Valid rectangle targets: {}.", grounding::sorted(*rectangle_targets)));
    }
  }
  if (rectangle_target && allows(ActionCase::rectangle)) {
    lines.push_back(fmt::format("Use rectangle target {}, never a P-ID that merely points to it.", *rectangle_target));
  }
  if (segment_endpoints)
    lines.push_back(fmt::format("Valid segment endpoints: {}.", grounding::sorted(*segment_endpoints)));
  if (label_targets) lines.push_back(fmt::format("Valid label targets: {}.", grounding::sorted(*label_targets)));
  if (label_target && allows(ActionCase::label)) {
    lines.push_back(fmt::format("Use label target {}; it is the user's drawn placement area.", *label_target));
  }
  if (annotation_targets) {
    lines.push_back(fmt::format("Valid existing annotation targets: {}.", grounding::sorted(*annotation_targets)));
    lines.emplace_back("For edit, move, or delete, use those A-IDs; never use a P-ID that merely points to them.");
  }
  if (move_destinations)
    lines.push_back(fmt::format("Valid move destinations: {}.", grounding::sorted(*move_destinations)));
  if (edit_kind)
    lines.push_back(fmt::format("Every edit action must produce kind {}.", annotation::wire_name(*edit_kind)));
  if (!allows(ActionCase::delete_)) lines.emplace_back("Deletion is not authorized.");
  if (!allows(ActionCase::clear)) lines.emplace_back("Clearing all annotations is not authorized.");
  return lines;
}

}  // namespace quorbit::core::planner
