// Planning execution: one editor annotation request from the command plan_annotations to
// the reply the editor page applies. The request is checked and registered under its
// window, logged as an activity entry, and run on a blocking task: answered by the
// editing rules where they suffice (undo, cancel, crop, the steps, callout and local
// routes), otherwise grounded in what the image shows and planned by a thinking model
// (the local model server through the admission queue and the model runtime, or the
// system model through its helper), then applied to the drawing as one change.
//
// PlanResponse (the command's answer), keys in this order:
//   "annotations"  [WireAnnotation]  the whole drawing after the request
//   "reply"        string            text for the user, may be empty
//   "action"       string            "undo", "cancel_all", "cancel_latest" or "crop"; only when set
//
// Activity details of an entry, in the order they can occur: "Instruction with
// pointing", "Pointer analysis", "route", "model", "route", "Object detection",
// "grounding", "Grounding candidates", "Apple Intelligence", "Apple Intelligence
// generation", "Thinking model stage" (Queued for the local model / Generating /
// Generated), "Thinking model queue wait", "Thinking model generation", "inference",
// "dropped actions", "rejected changes", "repaired changes", "reply".
//
// Every failure is a sentence and leaves the page's drawing as it was. The request's flag
// (and the model runtime's shutdown flag) is polled before every step that waits, by the
// admission queue and inside the model request; a cancelled request ends "Cancelled."
// with its entry cancelled.
//
// Threading: plan_annotations blocks a task-pool thread while its blocking task runs;
// execute runs on that blocking task.
#pragma once

#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/activity/log.h"
#include "core/annotation/trail.h"
#include "core/editor/session.h"
#include "core/grounding/platform.h"
#include "core/tasks/tasks.h"
#include "desktop/planning/request.h"
#include "desktop/records/capture_context.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::planning {

struct PlanResponse {
  std::vector<core::annotation::Annotation> annotations;
  std::string reply;
  std::optional<std::string> action;

  json::Value to_json() const;
};

struct ExecutionContext {
  window_shell::AppHandle app;
  std::string window;  // the calling editor's label
  PlanRequest request;
  core::CancelFlag flag;  // the request's, from the registry
  std::string entry;      // the activity entry's id
};

[[nodiscard]] std::expected<PlanResponse, std::string> execute(ExecutionContext& context);

std::expected<json::Value, std::string> plan_annotations(const window_shell::AppHandle& app, const std::string& window,
                                                         const PlanRequest& request);

// A cheap preview of execute's routing: "local" when the editing rules will answer.
core::activity::Kind activity_kind(const PlanRequest& request, const core::grounding::GroundingPlatform& platform);
core::editor::EditorSession session_for_request(const PlanRequest& request, double width, double height);
// The pointer trail clamped to the image, analysed, and narrowed to what it and the
// selection point at unless the request draws freehand or names a drawn-arrow colour.
core::trail::TrailAnalysis analysis_for_request(const PlanRequest& request, const core::editor::EditorSession& editor);
// A capture's remembered context narrowed to the crop shown in an image of the given size.
[[nodiscard]] std::expected<records::CaptureMetadata, std::string> cropped_capture_metadata(
    double width, double height, records::CaptureMetadata metadata, const std::optional<Selection>& crop);

}  // namespace quorbit::desktop::planning
