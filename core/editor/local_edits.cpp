// Local edits without a model: traced drawings, drawn arrows, shapes from a drawn
// gesture, actions on a dragged region, step numbering and local commands.
#include <algorithm>

#include <fmt/format.h>

#include "core/annotation/arrow.h"
#include "core/annotation/callout.h"
#include "core/editor/session.h"
#include "core/intent/drawn.h"

namespace quorbit::core::editor {

namespace {

using intent::CanvasSelectionAction;
using intent::DrawnAction;

// Answers a request directly from its intent and the pointer trail, trying the handlers in
// run_local in a fixed order until one returns. A handler that recognises its request but lacks
// what it needs still returns Handled, with the reason in reply_ and the document unchanged.
// NotHandled comes back only when no handler returned and no local command was found. made_by
// supplies the kind, colour and reply for shapes made from a drawn gesture.
struct Made {
  AnnotationKind kind;
  AnnotationColor color;
  const char* reply;
};

Made made_by(DrawnAction action) {
  switch (action) {
    case DrawnAction::Circle:
      return {AnnotationKind::ellipse, AnnotationColor::red, "Circled the drawn area."};
    case DrawnAction::Box:
      return {AnnotationKind::box, AnnotationColor::red, "Boxed the drawn area."};
    case DrawnAction::Blur:
      return {AnnotationKind::pixelate, AnnotationColor::black, "Blurred the drawn area."};
    case DrawnAction::Hide:
      return {AnnotationKind::redact, AnnotationColor::black, "Hid the drawn area."};
    case DrawnAction::Highlight:
      return {AnnotationKind::highlight, AnnotationColor::yellow, "Highlighted the drawn area."};
    case DrawnAction::Underline:
      return {AnnotationKind::line, AnnotationColor::red, "Underlined the drawn line."};
  }
  // Reached only for a value outside the cases above; a new action without its own case would
  // become a red box with an empty reply.
  return {AnnotationKind::box, AnnotationColor::red, ""};
}

}  // namespace

// Runs outside a step sequence, so a crop is held back while requests are active.
LocalOutcome EditorSession::dispatch_locally(const intent::RequestIntent& intent, const trail::TrailAnalysis& trail,
                                             bool requests_active) {
  return run_local(intent, trail, requests_active, false);
}

LocalOutcome EditorSession::run_local(const intent::RequestIntent& intent, const trail::TrailAnalysis& trail,
                                      bool requests_active, bool in_steps) {
  const LocalOutcome handled{LocalOutcome::Kind::Handled, {}};
  const double w = document_.shot.width, h = document_.shot.height;

  // 1. A traced drawing.
  if (intent.freehand) {
    // On failure the result holds a message for the user, which becomes the reply, and nothing is
    // added.
    auto drawn = intent.freehand->annotation(trail.samples, w, h);
    if (!drawn) {
      reply_ = drawn.error();
      return handled;
    }
    append_and_select(std::move(*drawn), false);
    reply_ = "Added the traced drawing.";
    return handled;
  }
  // 2. An arrow drawn with the pointer.
  if (const auto color = intent.drawn_arrow_color()) {
    // Exactly one stroke is needed; two are refused just like none, since nothing says which is
    // the arrow.
    if (trail.strokes.size() != 1) {
      reply_ = "Draw a stroke while asking for an arrow.";
      return handled;
    }
    const auto& stroke = trail.strokes[0];
    Annotation arrow = Annotation::with_geometry(AnnotationKind::arrow, annotation::Segment{stroke.start, stroke.end});
    arrow.color = *color;
    arrow.stroke_width = 7;
    // The arrow keeps the stroke's own direction, start to end, and the curvature is fitted to the
    // same points that are stored with it.
    arrow.arrow_curvature = annotation::arrow::fitted_curvature(stroke.points, stroke.start, stroke.end);
    annotation::PointList points;
    for (const auto& p : stroke.points) points.push_back({p.x, p.y});
    arrow.points = std::move(points);
    append_and_select(std::move(arrow), false);
    reply_ = "Added an arrow.";
    return handled;
  }
  // A focused region takes gesture shapes out of play: step 3 runs only without one, step 4 only
  // with one.
  const bool region_focus = focus_ && std::holds_alternative<CanvasSelection>(*focus_);
  if (!region_focus) {
    // 3. A shape from the drawn gesture.
    if (const auto action = intent.drawn_action()) {
      // If the trail yields no geometry for the action, control falls through to the later steps
      // instead of replying here.
      if (auto g = intent::drawn_geometry(*action, trail, w, h)) {
        const Made m = made_by(*action);
        Annotation a = Annotation::with_geometry(m.kind, std::move(*g));
        a.color = m.color;
        append_and_select(std::move(a), false);
        reply_ = m.reply;
        return handled;
      }
    }
    // Asks for a target only when the trail has no pause, region or stroke and no annotation is
    // selected. Otherwise the request goes on to the later steps.
    if (intent.canvas_selection &&
        (intent.canvas_selection->kind == CanvasSelectionAction::Kind::Blur ||
         intent.canvas_selection->kind == CanvasSelectionAction::Kind::Hide) &&
        trail.pauses.empty() && trail.regions.empty() && trail.strokes.empty() && !selected_annotation()) {
      reply_ = fmt::format("Circle or drag over what to {} while you say it.",
                           intent.canvas_selection->kind == CanvasSelectionAction::Kind::Blur ? "blur" : "hide");
      return handled;
    }
  } else if (intent.canvas_selection) {
    // 4. An action on the dragged region.
    const Rect r = std::get<CanvasSelection>(*focus_).bounds;
    // A drag up or to the left can give negative sizes: (100,80) with width -60 and height -40
    // normalizes to (40,40) with 60 by 40. The anchor and the shape below rely on this form.
    const Rect n = r.normalized();
    using K = CanvasSelectionAction::Kind;
    const auto kind = intent.canvas_selection->kind;
    if (kind == K::Crop) {
      // Within a step sequence the check for active requests is skipped.
      if (requests_active && !in_steps) {
        reply_ = "Wait for active requests to finish before cropping.";
      } else if (!document_.shot.crop_rect(r)) {
        reply_ = "That selection already covers the whole image.";
      } else {
        // The session never crops its shot; cropping belongs to the editor page.
        reply_ = "Could not crop the screenshot.";
      }
      return handled;
    }
    Annotation a;
    std::string phrase;
    if (kind == K::Counter || kind == K::NumberMarker) {
      std::optional<std::string> text;
      // A number the user gave comes first; otherwise the next free one is used, and if there is
      // none the document stays as it is.
      if (intent.canvas_selection->number) text = intent.canvas_selection->number->text;
      if (!text) {
        const auto next = next_number();
        if (!next) {
          reply_ = "Numbered markers must stay between 0 and 99.";
          return handled;
        }
        text = std::to_string(*next);
      }
      a = Annotation::with_geometry(AnnotationKind::number, annotation::Anchor{{n.x, n.y}});
      a.text = *text;
      a.font_size = annotation::text_layout::fitted_number_font_size(r);
      phrase = "Numbered selection.";
    } else {
      // Crop and numbering have been dealt with above, so whatever is neither blur nor hide
      // becomes a highlight.
      const bool blur = kind == K::Blur, hide = kind == K::Hide;
      a = Annotation::with_geometry(blur   ? AnnotationKind::pixelate
                                    : hide ? AnnotationKind::redact
                                           : AnnotationKind::highlight,
                                    n);
      a.color = (blur || hide) ? AnnotationColor::black : AnnotationColor::yellow;
      phrase = blur ? "Blurred selection." : hide ? "Hid selection." : "Highlighted selection.";
    }
    append_and_select(std::move(a), true);
    reply_ = phrase;
    return handled;
  }
  // 5. Step numbering.
  if (intent.step_counter) {
    const auto places = intent.step_counter->locations(trail);
    const std::size_t n = places.size();
    if (n < 2) {
      reply_ = "Point to or circle at least two places while asking me to number them.";
      return handled;
    }
    // Finding fewer places than the user counted changes nothing: asked for 5 with 3 found, no
    // badge is added. Finding more passes this check.
    if (intent.step_counter->count && n < *intent.step_counter->count) {
      reply_ = fmt::format("I found {} of {} numbered locations, so nothing changed.", n, *intent.step_counter->count);
      return handled;
    }
    const auto next = next_number();
    std::optional<std::vector<Annotation>> badges;
    // An explicit start lets this go ahead even when next_number finds nothing, with 0 passed in
    // its place. Badges stay empty either because no number was available or because annotations()
    // gave none, and both lead to the same reply.
    if (intent.step_counter->start || next) badges = intent.step_counter->annotations(places, next.value_or(0), w, h);
    if (!badges) {
      reply_ = "Numbered markers must stay between 0 and 99.";
      return handled;
    }
    const std::string last = badges->empty() ? std::string() : badges->back().id;
    const std::size_t count = badges->size();
    // All badges go in as one undo step. The last one is selected afterwards, as it must be in the
    // document first.
    history_.perform(document_, [&](EditorDocument& d) {
      d.annotations.insert(d.annotations.end(), badges->begin(), badges->end());
    });
    if (!last.empty()) select(last);
    reply_ = fmt::format("Added {} numbered steps.", count);
    return handled;
  }
  // 6. A local command.
  const Annotation* selected = selected_annotation();
  // The command depends on the state as well as the words: whether something is selected and
  // whether there is any annotation at all.
  const auto command = intent.local_command(selected != nullptr, !document_.annotations.empty());
  if (!command) return {LocalOutcome::Kind::NotHandled, {}};
  const auto effect = intent::effect(
      *command, intent::LocalContext{document_.annotations, w, selected ? std::optional(selected->id) : std::nullopt});
  using E = intent::LocalEffect;
  if (std::holds_alternative<E::Undo>(effect.effect)) {
    if (!undo()) reply_ = "There is nothing to undo.";
  } else if (std::holds_alternative<E::Clear>(effect.effect)) {
    clear_all();
  } else if (std::holds_alternative<E::Delete>(effect.effect)) {
    delete_selection();
  } else if (const auto* replace = std::get_if<E::Replace>(&effect.effect)) {
    // Matches by id and overwrites in place, so drawing order is kept and a changed annotation
    // whose id isn't in the document is skipped. All replacements share one undo step.
    history_.perform(document_, [&](EditorDocument& d) {
      for (const auto& changed : replace->annotations) {
        for (auto& a : d.annotations)
          if (a.id == changed.id) a = changed;
      }
    });
    reply_ = replace->reply;
  } else if (const auto* said = std::get_if<E::Reply>(&effect.effect)) {
    // Without a text the previous reply_ stays.
    if (said->text) reply_ = *said->text;
  } else {
    // Cancel is the one alternative left, and std::get throws on any other. A new kind of effect
    // therefore needs its own branch above this one.
    return {LocalOutcome::Kind::Cancel, std::get<E::Cancel>(effect.effect).target};
  }
  return handled;
}

}  // namespace quorbit::core::editor
