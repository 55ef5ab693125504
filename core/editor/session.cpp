// The editing session: focus, small edits, numbering and planning requests; see session.h.
// The local paths live in local_edits.cpp, steps.cpp and callout.cpp, plan application in apply.cpp.
#include "core/editor/session.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace quorbit::core::editor {

namespace {

// Reads a marker's text as an integer, or gives nullopt when any part of it is not one. from_chars
// takes no leading plus, so one is stripped first: "+7" gives 7, while "7a", "" and "-" give
// nullopt.
std::optional<std::int64_t> whole_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text == "-") return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character it cannot use, so the end pointer must be
  // compared too. A value too large for 64 bits is reported through ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Whether the outline counts as closed is left to trail::analyze, which needs timed samples. The
// points carry no times, so evenly spaced ones are made up for it.
trail::TrailAnalysis CanvasSelection::targeting_analysis(double width, double height) const {
  trail::TrailAnalysis out;
  if (points.size() < 2) {
    out.regions.push_back({1, bounds, 0});
    return out;
  }
  // Two points are 0.15 s apart and four are 0.05 s apart, so a short outline spans 0.15 s in
  // total. From ten points on the gap stays at 1/60 s, and 31 points span 0.5 s. The early return
  // above keeps the divisor at 1 or more.
  const double g = std::fmax(0.15 / static_cast<double>(points.size() - 1), 1.0 / 60);
  for (std::size_t i = 0; i < points.size(); ++i) {
    out.samples.push_back({points[i].x, points[i].y, static_cast<double>(i) * g});
  }
  const auto analysis = trail::analyze(out.samples, width, height);
  // Only the fact that a region was found is used; its rectangle is replaced by the selection's
  // own bounds.
  if (!analysis.regions.empty()) {
    out.regions.push_back({1, bounds, 0});
    return out;
  }
  trail::StrokeGesture stroke;
  stroke.number = 1;
  // The analysis may find neither region nor stroke, in which case the outline is passed on as a
  // plain line.
  stroke.shape = analysis.strokes.empty() ? trail::StrokeShape::Line : analysis.strokes[0].shape;
  stroke.points = points;
  stroke.rect = bounds;
  stroke.start = points.front();
  stroke.end = points.back();
  stroke.time = 0;
  out.strokes.push_back(std::move(stroke));
  return out;
}

std::string_view provider_label(VisionProvider provider) {
  switch (provider) {
    case VisionProvider::SystemModel:
      return "Apple Intelligence (System Model)";
    case VisionProvider::LocalModel:
      return "Local Model (llama.cpp)";
    case VisionProvider::RemoteService:
      return "Cloudflare Workers AI";
  }
  return {};
}

// The provider follows from the model name alone. Vision mode is reachable only for a remote model
// with local_grounding off; the on-device providers ignore that flag, and their description leaves
// out the effort.
PlannerSelection PlannerSelection::make(std::string model, std::string effort, bool local_grounding) {
  PlannerSelection s;
  std::string mode_text = "local grounding; no screenshot";
  std::string suffix = ", on-device";
  if (model == "apple-intelligence") {
    s.provider = VisionProvider::SystemModel;
  } else if (model.size() >= 6 && model.starts_with("local/")) {
    s.provider = VisionProvider::LocalModel;
  } else {
    s.provider = VisionProvider::RemoteService;
    if (!local_grounding) {
      s.mode = PlanningMode::Vision;
      mode_text = "vision";
    }
    suffix = ", effort " + effort;
  }
  // Has to run before model is moved into the selection below, as it still reads it.
  s.description = fmt::format("{} \u00b7 {} ({}{})", provider_label(s.provider), model, mode_text, suffix);
  s.model = std::move(model);
  s.effort = std::move(effort);
  return s;
}

EditorSession::EditorSession(capture::Shot shot, const Clock& clock) : history_(clock) { document_.shot = shot; }

// An unknown id leaves the current focus as it is rather than clearing it.
void EditorSession::select(std::string_view id) {
  const auto& list = document_.annotations;
  if (std::any_of(list.begin(), list.end(), [&](const Annotation& a) { return a.id == id; })) {
    set_focus(AnnotationFocus{std::string(id)});
  }
}

void EditorSession::select_region(CanvasSelection selection) { set_focus(std::move(selection)); }

// A real change of focus closes the history's current run, so edits on either side of it are kept
// apart. Setting the same focus again leaves the run open.
void EditorSession::set_focus(std::optional<Focus> focus) {
  // Exact comparison: equal points and bounds mean the same region.
  if (!(focus == focus_)) history_.close_run();
  focus_ = std::move(focus);
}

// The pointer leads into the document's annotation vector, so it must not be kept across a change
// to the document. A region focus, or an id no longer present, gives nullptr.
const Annotation* EditorSession::selected_annotation() const {
  if (!focus_) return nullptr;
  const auto* f = std::get_if<AnnotationFocus>(&*focus_);
  if (!f) return nullptr;
  for (const auto& a : document_.annotations)
    if (a.id == f->id) return &a;
  return nullptr;
}

void EditorSession::delete_selection() {
  const Annotation* selected = selected_annotation();
  if (!selected) return;
  // Copied because the erase below destroys the annotation that selected points to.
  const std::string id = selected->id;
  history_.perform_coalescing(document_, std::nullopt, [&](EditorDocument& d) {
    std::erase_if(d.annotations, [&](const Annotation& a) { return a.id == id; });
  });
  deselect();
  reply_ = "Deleted.";
}

void EditorSession::clear_all() {
  // Returning here keeps an empty document from gaining an undo step and leaves the previous reply
  // standing.
  if (document_.annotations.empty()) return;
  history_.perform_coalescing(document_, std::nullopt, [](EditorDocument& d) { d.annotations.clear(); });
  reply_ = "Cleared.";
}

bool EditorSession::undo() {
  if (!history_.undo(document_)) return false;
  // The restored document may not contain the focused annotation, so the focus is dropped.
  deselect();
  reply_ = "Undone.";
  return true;
}

// Markers whose text is not a whole number are skipped. Gaps are not filled: markers 2 and 7 give
// 8, and no markers give 1.
std::optional<std::int64_t> EditorSession::next_number() const {
  std::optional<std::int64_t> largest;
  for (const auto& a : document_.annotations) {
    if (a.kind != AnnotationKind::number || !a.text) continue;
    if (auto n = whole_number(*a.text)) largest = std::max(largest.value_or(*n), *n);
  }
  if (!largest) return 1;
  if (*largest >= 99) return std::nullopt;  // 99 is taken: no number is left to hand out
  return *largest + 1;
}

// Merges a focused region into the trail, ahead of the marks drawn during the request. Without a
// region focus the trail comes back unchanged. Pauses are kept from the trail, but samples are
// replaced when the selection has its own.
trail::TrailAnalysis EditorSession::targeting_analysis(const trail::TrailAnalysis& t) const {
  if (!focus_ || !std::holds_alternative<CanvasSelection>(*focus_)) return t;
  const auto s = std::get<CanvasSelection>(*focus_).targeting_analysis(document_.shot.width, document_.shot.height);
  trail::TrailAnalysis out = t;
  if (!s.samples.empty()) out.samples = s.samples;
  unsigned region = 0, stroke = 0;
  for (const auto& r : t.regions) region = std::max(region, r.number);
  for (const auto& g : t.strokes) stroke = std::max(stroke, g.number);
  std::vector<trail::TrailRegion> regions;
  for (auto r : s.regions) {
    // Numbering continues after the trail's largest so that numbers from the two sources do not
    // clash. With trail regions 1 and 2 the selection becomes 3, yet stands first in the list with
    // time 0.
    r.number = ++region;
    r.time = 0;
    regions.push_back(r);
  }
  regions.insert(regions.end(), t.regions.begin(), t.regions.end());
  out.regions = std::move(regions);
  std::vector<trail::StrokeGesture> strokes;
  for (auto g : s.strokes) {
    g.number = ++stroke;
    g.time = 0;
    strokes.push_back(g);
  }
  strokes.insert(strokes.end(), t.strokes.begin(), t.strokes.end());
  out.strokes = std::move(strokes);
  return out;
}

PlanningRequest EditorSession::planning_request(std::string instruction, trail::TrailAnalysis trail,
                                                PlannerSelection selection) const {
  PlanningRequest request;
  request.annotations = document_.annotations;
  // Labels are written to the request's copy only, and follow the order of the annotations at this
  // moment.
  for (std::size_t i = 0; i < request.annotations.size(); ++i) request.annotations[i].label = fmt::format("A{}", i + 1);
  if (focus_) {
    if (const auto* f = std::get_if<AnnotationFocus>(&*focus_)) {
      for (const auto& a : request.annotations)
        if (a.id == f->id) request.selected_label = a.label;
    }
  }
  // Classified before the instruction is moved into the request two lines down.
  request.intent = intent::RequestIntent::classify(instruction);
  request.shot = document_.shot;
  request.instruction = std::move(instruction);
  request.trail = std::move(trail);
  request.selection = std::move(selection);
  return request;
}

void EditorSession::append_and_select(Annotation annotation, bool coalescing) {
  const std::string id = annotation.id;
  const auto change = [&](EditorDocument& d) { d.annotations.push_back(annotation); };
  if (coalescing) {
    history_.perform_coalescing(document_, std::nullopt, change);
  } else {
    history_.perform(document_, change);
  }
  // Selecting must follow the change, because select ignores an id that is not yet in the
  // document.
  select(id);
}

Annotation label(std::string text, AnnotationColor color, double font_size, double x, double y) {
  Annotation a = Annotation::with_geometry(AnnotationKind::text, annotation::Anchor{{x, y}});
  a.text = std::move(text);
  a.color = color;
  a.font_size = font_size;
  return a;
}

}  // namespace quorbit::core::editor
