// The editing session of one capture while one spoken editing request is carried out:
// its shot and annotations, the undo history, the focus (an annotation or a drawn
// region), marker numbering, and the requests it builds for a planner. The local paths
// that settle a request without a model (multi-step requests, callouts, local edits)
// and the application of a planner's plan are session operations too.
//
// A session belongs to the one task that carries out its request: not thread-safe, and
// it needs no lock. Every change goes through the history; a failed or declined request
// leaves the document as it was.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/annotation/plan.h"
#include "core/annotation/trail.h"
#include "core/editor/history.h"
#include "core/grounding/analyzer.h"
#include "core/intent/request.h"
#include "core/intent/sensitive.h"
#include "core/tasks/tasks.h"

namespace quorbit::core::editor {

using annotation::Annotation;
using annotation::AnnotationColor;
using annotation::AnnotationKind;
using geometry::Point;
using geometry::Rect;
using history::EditorDocument;
using history::EditorHistory;

// An area the user drew or dragged on the canvas.
struct CanvasSelection {
  std::vector<Point> points;  // may be empty: a region given as a rectangle
  Rect bounds;

  // The selection as a pointer trail: one region when closed (or without points), else one stroke.
  trail::TrailAnalysis targeting_analysis(double width, double height) const;
  friend bool operator==(const CanvasSelection&, const CanvasSelection&) = default;
};

struct AnnotationFocus {
  std::string id;
  friend bool operator==(const AnnotationFocus&, const AnnotationFocus&) = default;
};
using Focus = std::variant<AnnotationFocus, CanvasSelection>;

enum class PlanningMode { LocalGrounding, Vision };
enum class VisionProvider { SystemModel, LocalModel, RemoteService };

struct PlannerSelection {
  std::string model;
  std::string effort;
  std::string description;  // "Local Model (llama.cpp) · local/x (local grounding; no screenshot, on-device)"
  PlanningMode mode = PlanningMode::LocalGrounding;
  VisionProvider provider = VisionProvider::LocalModel;

  static PlannerSelection make(std::string model, std::string effort, bool local_grounding);
};
std::string_view provider_label(VisionProvider provider);

struct PlanningRequest {
  capture::Shot shot;
  intent::RequestIntent intent;
  std::string instruction;
  trail::TrailAnalysis trail;
  std::vector<Annotation> annotations;  // labelled "A1", "A2", … by position
  PlannerSelection selection;
  std::optional<std::string> selected_label;
};

// The result of the local edits: settled, left for a planner, or a cancel command.
struct LocalOutcome {
  enum class Kind { Handled, NotHandled, Cancel };
  Kind kind = Kind::NotHandled;
  intent::CancelTarget cancel;  // for Cancel
};

// What a planner returned for a request, in the planner's image coordinates.
struct PlanningOutcome {
  std::optional<Rect> target;  // the area the request was grounded on
  std::vector<Point> path;     // the pointer path of the request
  annotation::AnnotationPlan plan;
  std::set<std::string> markers;  // internal candidate names shown to the planner
  double scale = 1;               // planner image → session image
};

struct ApplyResult {
  std::vector<Annotation> annotations;
  std::vector<std::string> rejected;  // one line per planned change not carried out
  std::vector<std::string> repaired;  // one line per planned annotation whose geometry was repaired
};

// What sensitive-data steps need to read the screen text.
struct RequestContext {
  std::optional<std::span<const std::uint8_t>> png;  // the request's image
  grounding::LocalGroundingAnalyzer* analyzer = nullptr;
  std::mutex* analyzer_mutex = nullptr;  // guards analyzer
};

class EditorSession {
 public:
  explicit EditorSession(capture::Shot shot, const Clock& clock = system_clock());

  const capture::Shot& shot() const { return document_.shot; }
  const std::vector<Annotation>& annotations() const { return document_.annotations; }
  void set_annotations(std::vector<Annotation> annotations) { document_.annotations = std::move(annotations); }
  const std::string& reply() const { return reply_; }
  const std::optional<Focus>& focus() const { return focus_; }
  const EditorHistory& history() const { return history_; }

  void select(std::string_view id);
  void select_region(CanvasSelection selection);
  void deselect() { set_focus(std::nullopt); }
  void set_focus(std::optional<Focus> focus);
  const Annotation* selected_annotation() const;
  void delete_selection();
  void clear_all();
  bool undo();
  // The next free marker number (largest present + 1), or nullopt once 99 is in use:
  // markers never repeat a number.
  std::optional<std::int64_t> next_number() const;
  trail::TrailAnalysis targeting_analysis(const trail::TrailAnalysis& trail) const;
  PlanningRequest planning_request(std::string instruction, trail::TrailAnalysis trail,
                                   PlannerSelection selection) const;

  // The local paths, tried in this order by the planning service.
  bool dispatch_steps(std::string_view request, const trail::TrailAnalysis& trail,
                      grounding::GroundingPlatform& platform, const RequestContext& context);
  bool dispatch_callout(const intent::RequestIntent& intent, const trail::TrailAnalysis& trail,
                        const grounding::GroundingPlatform& platform);
  LocalOutcome dispatch_locally(const intent::RequestIntent& intent, const trail::TrailAnalysis& trail,
                                bool requests_active);

  // Normalises and applies a planner's outcome as one undo step; nullopt when cancelled.
  std::optional<ApplyResult> apply_planning_outcome_measured(const PlanningRequest& request,
                                                             const PlanningOutcome& outcome, const CancelFlag& cancel,
                                                             const grounding::GroundingPlatform& platform);

  // Step actions of multi-step requests: append without history; success text or failure text.
  struct StepResult {
    bool ok = false;
    std::string text;
  };
  StepResult add_drawn(intent::DrawnAction action, const trail::TrailAnalysis& target);
  StepResult add_counter(const intent::StepCounterIntent& counter, const trail::TrailAnalysis& leftover);
  StepResult add_captions(const intent::CaptionsIntent& captions, const trail::TrailAnalysis& leftover,
                          const grounding::GroundingPlatform& platform);

 private:
  void append_and_select(Annotation annotation, bool coalescing);
  LocalOutcome run_local(const intent::RequestIntent& intent, const trail::TrailAnalysis& trail, bool requests_active,
                         bool in_steps);

  EditorDocument document_;  // shot and annotations
  EditorHistory history_;
  std::string reply_;
  std::optional<Focus> focus_;
};

// The point the user pointed at after drawing the target, outside the target's surroundings.
std::optional<Point> label_hint(const trail::TrailAnalysis& trail, const Rect& target, double time, double width,
                                double height);
// The rectangle an annotation occupies when drawn.
std::optional<Rect> placement_footprint(const Annotation& annotation, const grounding::GroundingPlatform& platform);
// A text annotation anchored at (x, y).
Annotation label(std::string text, AnnotationColor color, double font_size, double x, double y);

// The label map of plan application: label → identifier.
std::map<std::string, std::string> label_map(const std::vector<Annotation>& annotations);
// Applies a normalised plan to the current annotations, repairing or refusing what cannot be drawn.
ApplyResult apply(const annotation::AnnotationPlan& plan, const std::vector<Annotation>& current,
                  const std::map<std::string, std::string>& labels, const PlanningOutcome& outcome, double scale);
annotation::AnnotationPlan normalized_plan(const PlanningRequest& request, const PlanningOutcome& outcome);

namespace steps {
// One clause of a multi-step request.
struct Step {
  enum class Kind { Callout, Drawn, Captions, Counter, Sensitive, Local };
  Kind kind;
  std::optional<intent::RequestIntent> intent;  // Callout, Local
  intent::DrawnAction drawn = intent::DrawnAction::Circle;
  std::optional<intent::CaptionsIntent> captions;
  std::optional<intent::StepCounterIntent> counter;
  std::optional<intent::SensitiveIntent> sensitive;

  static std::optional<Step> parse(std::string_view clause);
};
std::optional<std::vector<Step>> steps(std::string_view text);
std::vector<trail::TrailAnalysis> single_targets(const trail::TrailAnalysis& trail, const std::optional<Rect>& region);
}  // namespace steps

}  // namespace quorbit::core::editor
