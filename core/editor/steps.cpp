// Multi-step requests: a request that chains several edits runs clause by clause and is
// committed as one undo step, or, when a step fails, rolled back with that step's message.
#include <algorithm>
#include <cmath>
#include <compare>

#include <fmt/format.h>

#include "core/annotation/callout.h"
#include "core/editor/session.h"
#include "core/ids/ids.h"
#include "core/intent/drawn.h"
#include "core/regex/regex.h"
#include "core/regex/text.h"

namespace quorbit::core::editor {

namespace steps {

namespace {

// Compiled once, on first use. The joiners with "then", "also" or "after that" are listed before
// the bare "and", so that those words are consumed with the separator instead of opening the next
// clause. A comma alone does not split, and a full stop does so only before white space, so "2.5"
// stays whole.
const regex::Regex& separator() {
  static const regex::Regex p = regex::static_pattern(
      R"((?i)\s*(?:,\s*(?:and\s+)?(?:then|also|after\s+that)\s*,?\s+|\s+and\s+(?:then|also)\s+|\s+(?:then|also|after\s+that)\s*,?\s+|,\s*and\s+|\s+and\s+|;\s*|[.!?]\s+))");
  return p;
}

// Delete, clear, undo and cancel cannot be links of a chain. While a chain runs, the session's
// real history is set aside, so an undo there could not reach earlier edits.
bool is_chainable_local(const intent::LocalCommand& c) {
  using L = intent::LocalCommand;
  return !std::holds_alternative<L::Delete>(c.command) && !std::holds_alternative<L::Clear>(c.command) &&
         !std::holds_alternative<L::Undo>(c.command) && !std::holds_alternative<L::Cancel>(c.command);
}

}  // namespace

// The order of the tests decides a clause that fits several kinds: captions and sensitive data are
// tried on the raw text before the general classification, then callout, counter, drawn action and
// local command. nullopt tells steps() that the clause does not stand on its own.
std::optional<Step> Step::parse(std::string_view clause) {
  if (auto captions = intent::CaptionsIntent::parse(clause)) {
    Step s{Kind::Captions, {}, {}, captions, {}, {}};
    return s;
  }
  if (auto sensitive = intent::SensitiveIntent::parse(clause)) return Step{Kind::Sensitive, {}, {}, {}, {}, sensitive};
  auto intent = intent::RequestIntent::classify(clause);
  if (intent.callout) return Step{Kind::Callout, intent, {}, {}, {}, {}};
  if (intent.step_counter) return Step{Kind::Counter, {}, {}, {}, intent.step_counter, {}};
  if (auto drawn = intent.drawn_action()) return Step{Kind::Drawn, {}, *drawn, {}, {}, {}};
  if (intent.parsed_local_command && is_chainable_local(*intent.parsed_local_command)) {
    return Step{Kind::Local, intent, {}, {}, {}, {}};
  }
  return std::nullopt;
}

// Splits at every separator, then glues back pieces that mean nothing alone. For "a and b" where
// "b" does not parse, the entry for "a" grows to "a and b" and is parsed again as a whole. The
// result is nullopt if some entry still has no step, and an empty list for blank text.
std::optional<std::vector<Step>> steps(std::string_view text) {
  struct Entry {
    std::size_t start, end;
    std::optional<Step> step;
  };
  std::vector<Entry> entries;
  // The trimmed view must point into text itself, because the loop below recovers a piece's offset
  // from its data pointer.
  const auto trimmed = [&](std::size_t a, std::size_t b) { return core::text::trim(text.substr(a, b - a)); };
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  std::size_t last = 0;
  for (const auto& m : separator().find_all(text)) {
    pieces.emplace_back(last, m.span().start);
    last = m.span().end;
  }
  pieces.emplace_back(last, text.size());
  for (auto [a, b] : pieces) {
    const auto piece = trimmed(a, b);
    if (piece.empty()) continue;
    // Keep the piece's own offsets without its surrounding white space.
    a = static_cast<std::size_t>(piece.data() - text.data());
    b = a + piece.size();
    // After a sensitive-data step the longer clause is tried first, so a list of things to cover
    // joined by "and" stays one step. Only when the joined text is no longer a sensitive step is
    // the piece looked at alone.
    if (!entries.empty() && entries.back().step && entries.back().step->kind == Step::Kind::Sensitive) {
      auto joined = Step::parse(trimmed(entries.back().start, b));
      if (joined && joined->kind == Step::Kind::Sensitive) {
        entries.back().step = joined;
        entries.back().end = b;
        continue;
      }
    }
    auto step = Step::parse(piece);
    // Reparsing may also turn a good entry into one without a step; a later piece that does not
    // parse alone can still extend it. An unparsed first piece has nothing to join, so it opens an
    // entry of its own.
    if (!step && !entries.empty()) {
      entries.back().end = b;
      entries.back().step = Step::parse(trimmed(entries.back().start, b));
    } else {
      entries.push_back({a, b, step});
    }
  }
  std::vector<Step> out;
  for (auto& e : entries) {
    // One clause that was not understood refuses the whole request, so a chain is not carried out
    // in part.
    if (!e.step) return std::nullopt;
    out.push_back(std::move(*e.step));
  }
  return out;
}

// Builds one small trail per target, in drawing order. Regions come first; without them a lone
// scribble counts, and failing that the focused region passed in. With none of these the list is
// empty.
std::vector<trail::TrailAnalysis> single_targets(const trail::TrailAnalysis& t, const std::optional<Rect>& region) {
  std::vector<std::pair<double, trail::TrailAnalysis>> targets;
  if (!t.regions.empty()) {
    auto regions = t.regions;
    // strong_order gives a total order even for NaN, which a plain less-than would not, and the
    // sort needs one. Being stable, it leaves regions with equal times in their original order.
    std::stable_sort(regions.begin(), regions.end(),
                     [](const auto& a, const auto& b) { return std::is_lt(std::strong_order(a.time, b.time)); });
    for (const auto& r : regions) {
      trail::TrailAnalysis target;
      target.regions.push_back(r);
      targets.emplace_back(r.time, std::move(target));
    }
  } else if (t.strokes.size() == 1 && t.strokes[0].shape == trail::StrokeShape::Scribble) {
    trail::TrailAnalysis target;
    target.strokes.push_back(t.strokes[0]);
    targets.emplace_back(t.strokes[0].time, std::move(target));
  } else if (region) {
    trail::TrailAnalysis target;
    target.regions.push_back({1, *region, 0});
    targets.emplace_back(0.0, std::move(target));
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const double start = targets[i].first;
    const bool last = i + 1 == targets.size();
    const double next = last ? 0 : targets[i + 1].first;
    // Each target owns the time from its start up to the next target's start. With regions at 1.0
    // and 2.5, a sample at 2.0 goes to the first and one at 2.5 to the second; a sample at 0.5
    // goes to neither. The last window has no end.
    const auto within = [&](double time) { return start <= time && (last || time < next); };
    for (const auto& s : t.samples)
      if (within(s.time)) targets[i].second.samples.push_back(s);
    for (const auto& p : t.pauses)
      if (within(p.time)) targets[i].second.pauses.push_back(p);
  }
  std::vector<trail::TrailAnalysis> out;
  for (auto& [start, target] : targets) out.push_back(std::move(target));
  return out;
}

}  // namespace steps

namespace {

using steps::Step;

struct Drawn {
  AnnotationKind kind;
  AnnotationColor color;
  const char* reply;
};

Drawn drawn_kind(intent::DrawnAction action) {
  using D = intent::DrawnAction;
  switch (action) {
    case D::Circle:
      return {AnnotationKind::ellipse, AnnotationColor::red, "Circled the drawn area."};
    case D::Box:
      return {AnnotationKind::box, AnnotationColor::red, "Boxed the drawn area."};
    case D::Blur:
      return {AnnotationKind::pixelate, AnnotationColor::black, "Blurred the drawn area."};
    case D::Hide:
      return {AnnotationKind::redact, AnnotationColor::black, "Hid the drawn area."};
    case D::Highlight:
      return {AnnotationKind::highlight, AnnotationColor::yellow, "Highlighted the drawn area."};
    case D::Underline:
      return {AnnotationKind::line, AnnotationColor::red, "Underlined the drawn line."};
  }
  // Reached only by a value without a case above. Its empty reply is left out of the joined reply
  // of a chain.
  return {AnnotationKind::box, AnnotationColor::red, ""};
}

}  // namespace

// Appends straight to the document without touching the history; dispatch_steps turns the whole
// chain into one undo step afterwards. On failure nothing has been added.
EditorSession::StepResult EditorSession::add_drawn(intent::DrawnAction action, const trail::TrailAnalysis& target) {
  trail::TrailAnalysis copy = target;
  // Pauses are removed so that the geometry comes from what was drawn, not from where the pointer
  // rested.
  copy.pauses.clear();
  auto g = intent::drawn_geometry(action, copy, document_.shot.width, document_.shot.height);
  if (!g) return {false, "Circle each thing while you ask, one loop per step."};
  const Drawn d = drawn_kind(action);
  Annotation a = Annotation::with_geometry(d.kind, std::move(*g));
  a.color = d.color;
  // The id is read before the annotation is moved into the document on the next line.
  focus_ = AnnotationFocus{a.id};
  document_.annotations.push_back(std::move(a));
  return {true, d.reply};
}

// Both checks come before the first badge is added, so a refused counter leaves the document as it
// was.
EditorSession::StepResult EditorSession::add_counter(const intent::StepCounterIntent& counter,
                                                     const trail::TrailAnalysis& leftover) {
  const auto places = counter.locations(leftover);
  const std::size_t n = places.size();
  if (n < 2) return {false, "Point to or circle at least two places while asking me to number them."};
  std::optional<std::int64_t> start = counter.start ? std::optional<std::int64_t>(*counter.start) : next_number();
  // The last number has to fit as well: five places starting at 95 end at 99 and pass, while
  // starting at 96 they would reach 100 and fail. start is also empty when next_number has nothing
  // left to give.
  if (!start || *start < 0 || *start + static_cast<std::int64_t>(n) - 1 > 99) {
    return {false, "Numbered markers must stay between 0 and 99."};
  }
  const double w = document_.shot.width, h = document_.shot.height;
  // The font is 2.5 % of the shorter side, held between 24 and 72. A 1600 by 1000 shot gives 25
  // and so a margin r of 22, while an 800 by 600 one would give 15 and is raised to 24.
  const double f = std::clamp(std::fmin(w, h) * 0.025, 24.0, 72.0);
  const double r = 0.8 * f + 2;
  for (std::size_t k = 0; k < n; ++k) {
    Annotation badge = Annotation::make(AnnotationKind::number);
    badge.color = counter.color;
    badge.text = std::to_string(*start + static_cast<std::int64_t>(k));
    badge.font_size = f;
    // Keeps the badge's centre at least r from the edges. The fmax stops the upper bound from
    // falling below the lower one on a very small image, which std::clamp does not allow.
    badge.x = std::clamp(places[k].x, r, std::fmax(r, w - r));
    badge.y = std::clamp(places[k].y, r, std::fmax(r, h - r));
    document_.annotations.push_back(std::move(badge));
  }
  return {true, fmt::format("Added {} numbered steps.", n)};
}

// Pairs the captions with pointed places in order, the first label with the first place. Numbered
// captions get a badge with the text beside it; plain labels are centred on their place.
EditorSession::StepResult EditorSession::add_captions(const intent::CaptionsIntent& captions,
                                                      const trail::TrailAnalysis& leftover,
                                                      const grounding::GroundingPlatform& platform) {
  const std::size_t k = captions.labels.size();
  const AnnotationColor c = captions.color.value_or(AnnotationColor::red);
  // Built only to reuse the counter's way of finding places, with the number of labels as the
  // expected count.
  const intent::StepCounterIntent counter{std::nullopt, static_cast<unsigned>(k), c};
  const auto places = counter.locations(leftover);
  const std::size_t m = places.size();
  if (m < k) {
    return {false, fmt::format("Point to {} places, one for each {}, while you say them. I found {}.", k,
                               captions.numbered ? "step" : "label", m)};
  }
  const double w = document_.shot.width, h = document_.shot.height;
  // Shifts a text box back into the image. A box larger than the image ends up at 0, so its left
  // and top stay visible and the rest runs over.
  const auto inside = [&](double& left, double& top, double bw, double bh) {
    left = std::fmin(std::fmax(left, 0.0), std::fmax(w - bw, 0.0));
    top = std::fmin(std::fmax(top, 0.0), std::fmax(h - bh, 0.0));
  };
  std::string last_id;
  if (captions.numbered) {
    const auto next = next_number();
    std::optional<std::vector<Annotation>> badges;
    if (next) badges = counter.annotations(places, *next, w, h);
    // Covers two cases with one message: no next number is left, or the counter itself declined to
    // make the badges.
    if (!badges) return {false, "Numbered markers must stay between 0 and 99."};
    for (std::size_t i = 0; i < badges->size() && i < k; ++i) {
      const Annotation& badge = (*badges)[i];
      // The badge's radius, by the same 0.8 factor as in add_counter; 19.2 is that factor applied
      // to a font size of 24.
      const double rho = badge.font_size ? 0.8 * *badge.font_size : 19.2;
      const double f = std::round(rho);
      const auto size = platform.measure_text(captions.labels[i], f);
      const double pad = std::fmax(0.35 * f, 4), bw = size.width + 2 * pad, bh = size.height + pad, g = 0.4 * f;
      const double x = badge.x.value_or(0), y = badge.y.value_or(0);
      double left = x + rho + 2 + g, top = y - bh / 2;
      // The caption goes to the right of its badge, or to the left if it would cross the edge.
      // With a badge font of 24 the offset is 19.2 + 2 + 7.6 = 28.8. In a shot 1000 wide, a box of
      // 150 at x = 900 would end at 1078.8, so it starts at 721.2 instead.
      if (left + bw > w) left = x - rho - 2 - g - bw;
      inside(left, top, bw, bh);
      document_.annotations.push_back(badge);
      Annotation text = label(captions.labels[i], c, f, left, top);
      last_id = text.id;
      document_.annotations.push_back(std::move(text));
    }
  } else {
    const double f = annotation::callout::CalloutMetrics::for_image(w, h).label_font_size;
    const double pad = std::fmax(0.35 * f, 4);
    for (std::size_t i = 0; i < k; ++i) {
      const auto size = platform.measure_text(captions.labels[i], f);
      const double bw = size.width + 2 * pad, bh = size.height + pad;
      double left = places[i].x - bw / 2, top = places[i].y - bh / 2;
      inside(left, top, bw, bh);
      Annotation text = label(captions.labels[i], c, f, left, top);
      last_id = text.id;
      document_.annotations.push_back(std::move(text));
    }
  }
  // The last caption added takes the focus; with no labels the focus stays as it was.
  if (!last_id.empty()) focus_ = AnnotationFocus{last_id};
  return {true, captions.numbered ? fmt::format("Added {} numbered steps with captions.", k)
                                  : fmt::format("Added {} labels.", k)};
}

// False means the request was declined with the session unchanged, so another path can try it.
// True means it was answered, which includes a failed step: the document is then rolled back and
// the reply says why.
bool EditorSession::dispatch_steps(std::string_view request, const trail::TrailAnalysis& t,
                                   grounding::GroundingPlatform& platform, const RequestContext& context) {
  const auto list = steps::steps(intent::marker_sanitizer::removing_injected_syntax(request));
  if (!list || list->empty()) return false;
  // A single step is no chain and is left to the other paths, except captions and sensitive data,
  // which are carried out here even when alone.
  if (list->size() == 1 && list->front().kind != Step::Kind::Captions && list->front().kind != Step::Kind::Sensitive) {
    return false;
  }
  std::size_t targeted = 0, placing = 0;
  for (const auto& s : *list) {
    targeted += s.kind == Step::Kind::Callout || s.kind == Step::Kind::Drawn;
    placing += s.kind == Step::Kind::Captions || s.kind == Step::Kind::Counter;
  }
  std::optional<Rect> region;
  if (focus_ && std::holds_alternative<CanvasSelection>(*focus_)) region = std::get<CanvasSelection>(*focus_).bounds;
  const auto targets = steps::single_targets(t, region);
  // Captions and counters both take their places from the same leftover marks, so only one such
  // step can be served. Each callout or drawn step needs a target of its own.
  if (placing > 1 || targets.size() < targeted) return false;

  // The marks that remain for a counter or captions: all pauses, and the regions not claimed by a
  // targeted step. With regions 1, 2 and 3 drawn in that order and one circle step, region 1 is
  // used and 2 and 3 are left.
  trail::TrailAnalysis leftover;
  leftover.pauses = t.pauses;
  for (const auto& r : t.regions) {
    bool used = false;
    for (std::size_t i = 0; i < targeted; ++i)
      for (const auto& tr : targets[i].regions) used = used || tr.number == r.number;
    if (!used) leftover.regions.push_back(r);
  }

  const EditorDocument before = document_;
  // The real history is set aside and the steps run against a fresh one, so whatever callouts and
  // local edits record on the way does not become separate undo steps.
  EditorHistory own = std::move(history_);
  history_ = EditorHistory();
  std::vector<std::string> replies;
  std::optional<std::string> failure;
  std::size_t next_target = 0;
  for (const auto& step : *list) {
    StepResult result;
    const trail::TrailAnalysis empty;
    const bool is_targeted = step.kind == Step::Kind::Callout || step.kind == Step::Kind::Drawn;
    const trail::TrailAnalysis& target = is_targeted && next_target < targets.size() ? targets[next_target] : empty;
    // Targets are handed out in the order of the clauses: the first callout or drawn step gets the
    // earliest region, the next one the second.
    if (is_targeted) ++next_target;
    switch (step.kind) {
      case Step::Kind::Callout:
        result = dispatch_callout(*step.intent, target, platform)
                     ? StepResult{true, reply_}
                     : StepResult{false, "Circle the thing to label while you ask."};
        break;
      case Step::Kind::Drawn:
        result = add_drawn(step.drawn, target);
        break;
      case Step::Kind::Counter:
        result = add_counter(*step.counter, leftover);
        break;
      case Step::Kind::Captions:
        result = add_captions(*step.captions, leftover, platform);
        break;
      case Step::Kind::Sensitive: {
        std::vector<intent::ScreenText> words;
        // Without the image, the analyzer or its mutex the word list stays empty, and the step is
        // still run with it.
        if (context.png && context.analyzer && context.analyzer_mutex) {
          // The lock is held until the words have been copied out of the analyzer's result.
          std::lock_guard lock(*context.analyzer_mutex);
          const std::string_view bytes(reinterpret_cast<const char*>(context.png->data()), context.png->size());
          if (auto vision = context.analyzer->cached_vision(sha256_hex(bytes), platform, *context.png)) {
            for (const auto& c : vision->text)
              if (c.rect) words.push_back({c.label, *c.rect});
          }
        }
        auto [covers, text] = step.sensitive->covers(words, document_.shot.width, document_.shot.height);
        for (auto& a : covers) document_.annotations.push_back(std::move(a));
        // This step does not fail a chain; its text tells the user what came of it.
        result = {true, text};
        break;
      }
      case Step::Kind::Local: {
        // A crop inside a chain changes nothing, so it can never count as a success.
        if (step.intent->canvas_selection &&
            step.intent->canvas_selection->kind == intent::CanvasSelectionAction::Kind::Crop) {
          result = {false, "Crop on its own, not as part of a longer request."};
          break;
        }
        // Local edits get an empty trail, so they cannot use up marks meant for other steps. Any
        // outcome but Handled, a cancel included, fails the chain.
        const auto outcome = run_local(*step.intent, empty, false, true);
        result = outcome.kind == LocalOutcome::Kind::Handled ? StepResult{true, reply_}
                                                             : StepResult{false, "Couldn't make that change."};
        break;
      }
    }
    if (!result.ok) {
      failure = result.text;
      break;
    }
    if (!result.text.empty()) replies.push_back(result.text);
  }
  // Put back before either ending, so that the rollback's deselect and the commit below act on the
  // real history.
  history_ = std::move(own);
  if (failure) {
    // Undoes the steps that had already succeeded. The focus is dropped as well, since it may name
    // an annotation that went with them.
    document_ = before;
    deselect();
    reply_ = *failure;
    return true;
  }
  EditorDocument produced = document_;
  // The old document is restored first so that perform sees the change from before to produced as
  // a single edit. One undo then takes back the whole chain.
  document_ = before;
  history_.perform(document_, [&](EditorDocument& d) { d = produced; });
  std::string joined;
  for (const auto& r : replies) joined += (joined.empty() ? "" : " ") + r;
  reply_ = joined;
  return true;
}

}  // namespace quorbit::core::editor
