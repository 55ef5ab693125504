// Planning execution. See execute.h.
#include "desktop/planning/execute.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/activity/state.h"
#include "core/annotation/handles.h"
#include "core/grounding/analyzer.h"
#include "core/ids/ids.h"
#include "core/intent/drawn.h"
#include "core/intent/request.h"
#include "core/model/chat.h"
#include "core/model/pricing.h"
#include "core/model/runtime.h"
#include "core/planner/prompt.h"
#include "core/planner/route.h"
#include "core/settings/state.h"
#include "desktop/planning/apple_planning.h"
#include "desktop/planning/commands.h"
#include "desktop/planning/raw_diagnostics.h"
#include "desktop/planning/state.h"
#include "desktop/platform/grounding.h"
#include "desktop/platform/image_analysis.h"
#include "desktop/platform/screen_reading.h"
#include "desktop/platform/shell.h"
#include "desktop/ports/capture_metadata.h"

namespace quorbit::desktop::planning {

namespace {

namespace ed = core::editor;
namespace intent = core::intent;
namespace trail = core::trail;
namespace geometry = core::geometry;
using Clock = std::chrono::steady_clock;

// Wording for the page only. plan_annotations decides whether a request was cancelled by asking
// the flags, not by comparing this text.
constexpr std::string_view kCancelled = "Cancelled.";
constexpr std::size_t kWindowLimit = 8;

std::unexpected<std::string> fail(std::string_view sentence) { return std::unexpected(std::string(sentence)); }

void log_line(const std::string& line) { std::fprintf(stderr, "thinking model: %s\n", line.c_str()); }

std::string seconds_since(Clock::time_point start) { return core::activity::seconds_text(Clock::now() - start); }

// The separator is added only once something has been written, so empty parts at the front leave
// no trace: "", "a" and "b" give "a, b".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// Rounded to whole pixels for the log: x 12.6 and y 40.2 read "(13, 40)".
std::string point_text(const geometry::Point& p) { return fmt::format("({:.0f}, {:.0f})", p.x, p.y); }
std::string rect_text(const geometry::Rect& r) {
  return fmt::format("({:.0f}, {:.0f}, {:.0f} × {:.0f})", r.x, r.y, r.width, r.height);
}

// "{n} samples" and the three bracketed lists of the analysis.
std::string pointer_analysis_text(std::size_t samples, const trail::TrailAnalysis& analysis) {
  // Each entry carries a letter and its number from the analysis, such as "P1 (13, 40)" for a
  // pause; strokes also show their shape, start and end.
  std::vector<std::string> anchors, regions, gestures;
  for (const auto& p : analysis.pauses) anchors.push_back(fmt::format("P{} {}", p.number, point_text(p.point)));
  for (const auto& r : analysis.regions) regions.push_back(fmt::format("R{} {}", r.number, rect_text(r.rect)));
  for (const auto& g : analysis.strokes)
    gestures.push_back(
        fmt::format("G{} {} {}→{}", g.number, trail::debug_string(g.shape), point_text(g.start), point_text(g.end)));
  return fmt::format("{} samples\nAnchors: [{}]\nRegions: [{}]\nGestures: [{}]", samples, joined(anchors, ", "),
                     joined(regions, ", "), joined(gestures, ", "));
}

// The editor's text measuring for hit tests, from grounding's platform.
class Measurer final : public core::annotation::TextMeasurer {
 public:
  // Keeps a reference, so the platform must outlive the measurer. run_execute builds it over the
  // grounding held in Run.
  explicit Measurer(const core::grounding::GroundingPlatform& platform) : platform_(platform) {}
  geometry::Size measure(std::string_view text, double font_size) const override {
    return platform_.measure_text(text, font_size);
  }

 private:
  const core::grounding::GroundingPlatform& platform_;
};

// The context execute works in: the activity entry, the flags and the platform's image
// analysis and screen reading.
struct Run {
  ExecutionContext& context;
  // May be null, in which case the request runs without a log; detail and details check for it.
  core::activity::ActivityState* activity;
  std::shared_ptr<PlanningState> planning;
  // May be null as well. Only the local model needs it, and plan_with_model tests it before taking
  // that route.
  std::shared_ptr<core::model::ModelRuntime> runtime;
  std::shared_ptr<platform::ImageAnalysis> image_analysis;
  std::shared_ptr<platform::ScreenReading> screen_reading;
  platform::PlatformGrounding grounding;

  void detail(std::string label, std::string value) const {
    if (activity) activity->detail(context.entry, std::move(label), std::move(value));
  }
  // Details of one moment, saved together: every save of the log flushes it to disk.
  void details(core::activity::ActivityState::Labelled labelled) const {
    if (activity) activity->details(context.entry, std::move(labelled));
  }
  // A request ends through its own flag or through the model runtime shutting down, so the steps
  // between slow calls ask here rather than reading the flag alone.
  bool cancelled() const { return context.flag.is_cancelled() || (runtime && runtime->shutdown_flag().is_cancelled()); }
};

PlanResponse respond(std::vector<core::annotation::Annotation> annotations, std::string reply,
                     std::optional<std::string> action = std::nullopt) {
  return PlanResponse{std::move(annotations), std::move(reply), std::move(action)};
}

// Pulls samples from outside the image onto its edge and keeps their times: in an image 800 wide,
// x -5 becomes 0 and x 810 becomes 800.
std::vector<trail::TrailSample> clamped_samples(const PlanRequest& request, double width, double height) {
  std::vector<trail::TrailSample> out;
  out.reserve(request.samples.size());
  for (const auto& s : request.samples)
    out.push_back({std::clamp(s.x, 0.0, width), std::clamp(s.y, 0.0, height), s.time});
  return out;
}

// The capture's screen region and windows, when they are known.
struct CaptureContextFound {
  // Without a region, ground skips the accessibility reading.
  std::optional<geometry::Rect> region;
  std::vector<core::window::Window> windows;
};

// There are two ways to the metadata. A request that names its capture must find it, or it fails;
// one without a capture id is looked up by the hash of its PNG bytes, and a miss there is
// acceptable.
std::expected<CaptureContextFound, std::string> capture_context(const Run& run, const ImageBytes& image) {
  const auto& request = run.context.request;
  std::optional<records::CaptureMetadata> metadata;
  auto cache = run.context.app.try_state<ports::CaptureMetadataCache>();
  if (request.capture_id) {
    // A missing cache counts as a miss, so it gives the same sentence.
    auto found = cache ? cache->metadata_for_capture(run.context.app, *request.capture_id) : std::nullopt;
    if (!found) return fail("The editor’s image context is unavailable. Close and reopen the image.");
    // The cached metadata describes the whole capture, so it is narrowed to the part the editor
    // shows before region and windows are taken from it.
    auto cropped = cropped_capture_metadata(image.width, image.height, std::move(*found), request.capture_rect);
    if (!cropped) return std::unexpected(cropped.error());
    metadata = std::move(*cropped);
  } else {
    if (cache) metadata = cache->metadata_for_image(run.context.app, core::sha256_hex(image.png));
  }
  CaptureContextFound out;
  // An unknown image is not an error: grounding continues with no windows and no screen region.
  if (!metadata) return out;
  if (metadata->area)
    out.region =
        geometry::Rect::of(metadata->area->x, metadata->area->y, metadata->area->width, metadata->area->height);
  for (const auto& w : metadata->windows)
    out.windows.push_back(
        {w.owner, w.title, geometry::Rect::of(w.bounds.x, w.bounds.y, w.bounds.width, w.bounds.height)});
  return out;
}

// The grounding scene of the request: image analysis, windows, saliency, accessibility.
std::expected<core::grounding::GroundingScene, std::string> ground(Run& run, const ImageBytes& image,
                                                                   const ed::PlanningRequest& planning,
                                                                   const CaptureContextFound& found) {
  const double width = image.width, height = image.height;
  // A view of the bytes in image, not a copy; image has to stay alive while it is in use.
  std::span<const std::uint8_t> png(reinterpret_cast<const std::uint8_t*>(image.png.data()), image.png.size());
  std::expected<core::grounding::VisionObservations, std::string> vision;
  {
    // The analyzer and its cache belong to the shared planning state, so the lock is held for the
    // whole lookup, including an analysis that has to be run. The result is used after the lock is
    // released.
    std::lock_guard lock(run.planning->analyzer_mutex);
    vision = run.planning->analyzer.cached_vision(core::sha256_hex(image.png), run.grounding, png);
  }
  if (!vision) return std::unexpected(vision.error());
  // The analysis may have taken a while, so a cancelled request stops before the platform calls
  // below.
  if (run.cancelled()) return fail(kCancelled);

  std::vector<std::pair<std::string, geometry::Rect>> windows;
  for (auto& placed : core::window::place(found.windows, found.region, kWindowLimit, width, height))
    windows.emplace_back(std::move(placed.label), placed.rect);

  std::vector<core::grounding::GroundingCandidate> salient;
  // Objects are looked for only when the pointer's trail yields a crop; otherwise the list stays
  // empty.
  if (auto crop = core::grounding::saliency_crop(planning.trail, width, height)) {
    auto objects = run.image_analysis->salient_objects(
        image.png, core::geometry::Rect{crop->x, crop->y, crop->width, crop->height});
    if (objects) {
      salient = std::move(*objects);
    } else if (objects.error().kind() != platform::PlatformError::Kind::unsupported) {
      // A platform without this feature is passed over in silence. Other errors are logged and
      // noted on the activity, and the scene is then built without salient objects.
      auto sentence = objects.error().display();
      std::fprintf(stderr, "saliency: %s\n", sentence.c_str());
      run.detail("Object detection", sentence);
    }
  }

  std::vector<core::grounding::GroundingCandidate> accessibility;
  bool accessibility_available = false;
  // Accessibility elements live on the screen, so reading them takes the region the image was
  // captured from.
  if (found.region) {
    // The recognised text is ranked by instruction and trail first, because it helps choose the
    // points to probe.
    auto text = core::grounding::prioritized_ocr(vision->text, planning.instruction, planning.trail, width, height);
    std::vector<records::Point> probes;
    for (const auto& p : core::grounding::accessibility_probe_points(planning.trail, text, planning.instruction))
      probes.push_back({p.x, p.y});
    auto region = found.region->normalized();
    auto seen = run.screen_reading->analyze_accessibility(
        probes, core::geometry::Rect{region.x, region.y, region.width, region.height}, width, height);
    if (seen) {
      accessibility = std::move(seen->elements);
      // Kept apart from the elements, so the scene can tell an empty answer from a reading that
      // was not available.
      accessibility_available = seen->available;
    } else if (seen.error().kind() != platform::PlatformError::Kind::unsupported) {
      std::fprintf(stderr, "accessibility: %s\n", seen.error().display().c_str());
    }
  }

  auto scene = core::grounding::assemble_scene({.request = planning.instruction,
                                                .trail = planning.trail,
                                                .annotations = planning.annotations,
                                                .windows = windows,
                                                .vision = *vision,
                                                .salient_objects = salient,
                                                .accessibility = accessibility,
                                                .width = width,
                                                .height = height,
                                                .selected_annotation = planning.selected_label,
                                                .accessibility_available = accessibility_available});
  // One description per candidate, in scene order, saved in the same step as the count so that the
  // log is flushed once.
  std::vector<std::string> lines;
  for (const auto& c : scene.candidates) lines.push_back(core::planner::compact_description(c));
  run.details({{"grounding", fmt::format("{} candidates; accessibility {}", scene.candidates.size(),
                                         scene.accessibility_available ? "available" : "unavailable")},
               {"Grounding candidates", joined(lines, "\n")}});
  return scene;
}

// What a thinking model planned, before it is resolved against the scene.
struct ModelPlan {
  core::planner::GroundedPlanResult result;
  // Filled from the local model's reply. The system model's route leaves it empty, and a default
  // usage is recorded instead.
  std::optional<core::model::TokenUsage> usage;
};

// Waits for its turn, starts the server, sends one prepared request and decodes the reply. The
// stages are written to the activity along the way, so a request that stops early still shows how
// far it came.
std::expected<ModelPlan, std::string> ask_local_model(Run& run, const std::string& model,
                                                      const ed::PlanningRequest& planning,
                                                      const core::grounding::GroundingScene& scene) {
  run.detail("Thinking model stage", "Queued for the local model");
  auto queued = Clock::now();
  // The wait can be ended by the request's flag. The permit is a local, so it is held until this
  // function returns, on error paths too.
  auto permit = run.runtime->admission().acquire(run.context.flag);
  if (!permit) return fail(kCancelled);
  // The wait watches the request's flag alone; this check also catches a runtime that shut down in
  // the meantime.
  if (run.cancelled()) {
    run.detail("Thinking model queue wait", seconds_since(queued));
    return fail(kCancelled);
  }
  run.details({{"Thinking model queue wait", seconds_since(queued)}, {"Thinking model stage", "Generating"}});
  auto generating = Clock::now();
  auto base = run.runtime->start_request(model);
  if (!base) return std::unexpected(base.error());
  // Whatever happens from here, the server learns that this request is over.
  struct Finish {
    core::model::ModelRuntime& runtime;
    // Locals are destroyed in reverse order, so this runs before the permit goes. If start_request
    // fails, the guard does not exist yet and finish_request is not called.
    ~Finish() { runtime.finish_request(); }
  } finish{*run.runtime};

  // Kept until the reply arrives, because decode_grounded reads the answer against the same
  // preparation.
  auto prepared = core::planner::prepare_local(planning.instruction, planning.intent, scene, planning.selected_label);
  auto request = core::model::local_client::request(*base, prepared.request.system, prepared.request.user,
                                                    prepared.request.response_format_name, prepared.request.schema,
                                                    run.runtime->request_headers());
  if (!request) return std::unexpected(request.error().message);
  auto diagnostics = LocalRawDiagnostics::from_environment();
  diagnostics.request(request->body);

  // Handed to send so that a shutdown can end the call as well as the request's own cancellation.
  auto stop = [&run] { return run.cancelled(); };
  auto reply = run.runtime->send(*request, core::model::RetryPolicy{}, stop, log_line);
  if (!reply) return std::unexpected(reply.error().message);
  diagnostics.response(reply->body);
  core::activity::ActivityState::Labelled generated{{"Thinking model generation", seconds_since(generating)},
                                                    {"Thinking model stage", "Generated"}};
  // Parsed before the status is checked so that timings can be logged, but a parse error is held
  // back. An error status with a body that is not JSON is therefore reported by its status.
  auto body = core::model::json_object(reply->body, core::model::local_client::provider);
  if (body) {
    // Timings are optional: a body without them passes a null pointer, and the activity gets no
    // inference line.
    if (auto timings = core::model::InferenceTimings::from_llama_timings(body->contains("timings") ? &(*body)["timings"]
                                                                                                   : nullptr))
      generated.emplace_back("inference", timings->summary());
  }
  run.details(std::move(generated));
  if (auto ok = core::model::check(reply->status, reply->body, core::model::local_client::provider); !ok)
    return std::unexpected(ok.error().message);
  if (!body) return std::unexpected(body.error().message);
  auto content = core::model::local_client::plan_json(*body);
  if (!content) return std::unexpected(content.error().message);
  auto decoded = core::planner::decode_grounded(prepared, *content, model);
  if (!decoded) return std::unexpected(decoded.error().message);
  ModelPlan out{std::move(*decoded), core::model::TokenUsage::from_chat_completions(*body)};
  return out;
}

// Collects context and settings, grounds the image, asks the chosen model and applies its plan to
// the editor. Cancellation is checked between these stages, and the last step is given the flag
// too, so a late answer does not change the annotations.
std::expected<PlanResponse, std::string> plan_with_model(Run& run, ed::EditorSession& editor, const std::string& text,
                                                         const trail::TrailAnalysis& analysis,
                                                         const ImageBytes& image) {
  auto found = capture_context(run, image);
  if (!found) return std::unexpected(found.error());
  auto settings = run.context.app.try_state<core::settings::SettingsState>();
  if (!settings) return fail("Settings are unavailable.");
  auto snapshot = settings->snapshot();
  if (!snapshot) return std::unexpected(snapshot.error().message);
  // Checked before grounding, so an unsupported model costs no image analysis.
  if (auto model = require_local_thinking_model(snapshot->vision_model); !model) return std::unexpected(model.error());

  auto selection = ed::PlannerSelection::make(snapshot->vision_model, snapshot->vision_reasoning_effort,
                                              snapshot->use_local_grounding);
  // Both supported models ground locally, whatever the setting says.
  selection.mode = ed::PlanningMode::LocalGrounding;
  auto planning = editor.planning_request(text, analysis, selection);
  run.details({{"model", snapshot->vision_model}, {"route", "LocalGrounding"}});

  auto scene = ground(run, image, planning, *found);
  if (!scene) return std::unexpected(scene.error());
  if (run.cancelled()) return fail(kCancelled);
  // Every candidate of the full scene is listed, including those a shortened prompt for the system
  // model left out. The ids travel with the outcome to the editor.
  std::set<std::string> markers;
  for (const auto& c : scene->candidates) markers.insert(c.id);

  ModelPlan planned;
  if (selection.provider == ed::VisionProvider::SystemModel) {
    run.detail("Apple Intelligence", "Generating on this computer");
    auto started = Clock::now();
    auto result =
        quorbit::desktop::apple_planning::complete(run.context.app, text, planning, *scene, run.context.flag, log_line);
    if (!result) return std::unexpected(result.error());
    run.detail("Apple Intelligence generation", seconds_since(started));
    planned.result = std::move(*result);
  } else if (selection.provider == ed::VisionProvider::LocalModel && run.runtime) {
    auto result = ask_local_model(run, snapshot->vision_model, planning, *scene);
    if (!result) return std::unexpected(result.error());
    planned = std::move(*result);
  } else {
    // Reached, for instance, when the local model is chosen but there is no runtime. The empty
    // name makes the check fail and so supplies its sentence.
    return std::unexpected(require_local_thinking_model("").error());
  }
  // Recorded before the plan is resolved, so the tokens are counted even when resolving or
  // applying it fails afterwards.
  if (run.activity)
    run.activity->record_usage(run.context.entry, planned.usage.value_or(core::model::TokenUsage{}),
                               planned.result.model, selection.provider == ed::VisionProvider::SystemModel);
  // A reference into planned, which therefore has to stay in place until the notes are logged.
  const auto& notes = planned.result.diagnostics.notes;
  for (const auto& note : notes) log_line(note);
  if (!notes.empty()) run.detail("dropped actions", joined(notes, "; "));
  auto resolved = planned.result.resolve(*scene, run.grounding);
  if (!resolved) return std::unexpected(resolved.error().message);
  if (run.cancelled()) return fail(kCancelled);

  ed::PlanningOutcome outcome;
  outcome.plan = std::move(*resolved);
  outcome.markers = std::move(markers);
  // The editor gives no detail when it declines the outcome; an empty answer is reported as a
  // cancellation.
  auto applied = editor.apply_planning_outcome_measured(planning, outcome, run.context.flag, run.grounding);
  if (!applied) return fail(kCancelled);
  // Rejected and repaired changes do not fail the request. They go to the activity, and the page
  // receives the annotations as they now stand.
  if (!applied->rejected.empty()) run.detail("rejected changes", joined(applied->rejected, "; "));
  if (!applied->repaired.empty()) run.detail("repaired changes", joined(applied->repaired, "; "));
  return respond(editor.annotations(), editor.reply());
}

// An instruction that did not parse as a local command is not a recolouring here, even if it
// mentions a colour.
bool is_recolouring(const intent::RequestIntent& intent) {
  if (!intent.parsed_local_command) return false;
  const auto& command = intent.parsed_local_command->command;
  return std::holds_alternative<intent::LocalCommand::Recolor>(command) ||
         std::holds_alternative<intent::LocalCommand::Repaint>(command);
}

// The one annotation the pointer rested on or encircled, when there is exactly one.
std::optional<std::string> pointed_annotation(const ed::EditorSession& editor, const trail::TrailAnalysis& analysis,
                                              const Measurer& measurer) {
  // The reach is 4.5% of the image's diagonal: an image of 1200 × 900 has a diagonal of 1500,
  // which gives 67.5 pixels.
  const double radius = 0.045 * std::hypot(editor.shot().width, editor.shot().height);
  std::set<std::string> ids;
  // Only the first hit at a point counts. As ids is a set, resting twice on the same annotation
  // still leaves one entry.
  auto look = [&](const geometry::Point& p) {
    auto hits = core::annotation::handles::annotations_at(editor.annotations(), measurer, p.x, p.y, radius, 1.0);
    if (!hits.empty()) ids.insert(hits.front()->id);
  };
  for (const auto& pause : analysis.pauses) look(pause.point);
  // An encircled region is tested at its centre, since the line drawn around an annotation need
  // not touch it.
  for (const auto& region : analysis.regions) look(region.rect.center());
  // Nothing pointed at and two different annotations pointed at both give no answer, so the caller
  // asks instead of guessing.
  if (ids.size() != 1) return std::nullopt;
  return *ids.begin();
}

// Tries the cheapest route first: commands that need no image, then actions on the current
// selection, then steps, callouts and local commands. The model is asked only when none of these
// has answered, and the first route that answers ends the request.
std::expected<PlanResponse, std::string> run_execute(Run& run) {
  auto& request = run.context.request;
  if (run.context.flag.is_cancelled()) return fail(kCancelled);
  // Undo and cancel are recognised from the bare instruction, before the image is decoded. The
  // annotations go back unchanged and the action tells the page what to do.
  auto first = intent::RequestIntent::classify(request.instruction);
  if (first.parsed_local_command) {
    const auto& command = first.parsed_local_command->command;
    if (std::holds_alternative<intent::LocalCommand::Undo>(command))
      return respond(request.annotations, "", std::string("undo"));
    if (const auto* cancel = std::get_if<intent::LocalCommand::Cancel>(&command))
      return respond(
          request.annotations, "",
          std::string(cancel->target.kind == intent::CancelTarget::Kind::All ? "cancel_all" : "cancel_latest"));
  }

  // The decoded size sets the bounds for the session and for the clamping of pointer samples.
  auto image = image_bytes(request.image_data_url);
  if (!image) return std::unexpected(image.error());
  auto editor = session_for_request(request, image->width, image->height);
  auto analysis = analysis_for_request(request, editor);
  std::string text = request.instruction;
  // Spoken requests have the pointing woven into the transcript with the help of each word's end
  // time. Typed ones keep the instruction as it is.
  if (request.transcript) {
    std::vector<core::planner::TimedWord> words;
    for (const auto& w : request.transcript->words) words.push_back({w.word, w.end});
    text = core::planner::weave(request.transcript->text, words, analysis);
  }
  run.details({{"Instruction with pointing", text},
               {"Pointer analysis", pointer_analysis_text(request.samples.size(), analysis)}});

  // Classified a second time, because the woven text can differ from the instruction read above.
  auto intent = intent::RequestIntent::classify(text);
  // Cropping needs a selected region as the editor's focus; without one, the request goes on to
  // the routes below.
  if (intent.canvas_selection && intent.canvas_selection->kind == intent::CanvasSelectionAction::Kind::Crop &&
      editor.focus() && std::holds_alternative<ed::CanvasSelection>(*editor.focus()))
    return respond(editor.annotations(), "", std::string("crop"));

  Measurer measurer(run.grounding);
  // A colour change needs a target. With nothing selected, the pointed annotation is selected for
  // the routes below; if there is not exactly one, the answer is a reply to the user and counts as
  // a success.
  if (is_recolouring(intent) && !editor.selected_annotation()) {
    auto pointed = pointed_annotation(editor, analysis, measurer);
    if (!pointed) return respond(request.annotations, "Select or point to one annotation to change its color.");
    editor.select(*pointed);
  }

  // Passes the shared analyzer together with its mutex, the same pair that ground uses. The byte
  // view refers to image, which lives until this function returns.
  ed::RequestContext steps_context{
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(image->png.data()), image->png.size()),
      &run.planning->analyzer, &run.planning->analyzer_mutex};
  // The order of the three dispatches decides which one wins when an instruction would suit
  // several.
  if (editor.dispatch_steps(text, analysis, run.grounding, steps_context)) {
    run.detail("route", "Steps run locally · no model required");
    return respond(editor.annotations(), editor.reply());
  }
  if (editor.dispatch_callout(intent, analysis, run.grounding)) {
    run.detail("route", "Local gesture · no model required");
    return respond(editor.annotations(), editor.reply());
  }
  auto local = editor.dispatch_locally(intent, analysis, false);
  if (local.kind == ed::LocalOutcome::Kind::Handled) {
    if (intent.drawn_arrow_color() || intent.drawn_action()) run.detail("route", "Local gesture · no model required");
    return respond(editor.annotations(), editor.reply());
  }
  // What is neither handled nor left to the model is reported as cancelled.
  if (local.kind != ed::LocalOutcome::Kind::NotHandled) return fail(kCancelled);
  return plan_with_model(run, editor, text, analysis, *image);
}

}  // namespace

json::Value PlanResponse::to_json() const {
  json::Value out = json::Value::object();
  out["annotations"] = wire_annotations(annotations);
  out["reply"] = reply;
  // The key is left out when there is no action, rather than sent as null.
  if (action) out["action"] = *action;
  return out;
}

// The platform and the planning state are required. The activity log and the model runtime may be
// absent, since the local routes work without them.
std::expected<PlanResponse, std::string> execute(ExecutionContext& context) {
  auto shell = context.app.try_state<platform::Shell>();
  auto planning = context.app.try_state<PlanningState>();
  if (!shell || !planning) return fail("Requests are unavailable.");
  Run run{context,
          context.app.try_state<core::activity::ActivityState>().get(),
          planning,
          context.app.try_state<core::model::ModelRuntime>(),
          shell->image_analysis,
          shell->screen_reading,
          platform::PlatformGrounding(*shell->image_analysis)};
  return run_execute(run);
}

// Tells ahead of the run whether the request can be done without a model, because the activity
// entry is opened with its kind. The cheap tests on the wording come first; the image is decoded
// only for a drawn action.
core::activity::Kind activity_kind(const PlanRequest& request, const core::grounding::GroundingPlatform& platform) {
  using core::activity::Kind;
  (void)platform;
  auto intent = intent::RequestIntent::classify(request.instruction);
  if (intent.local_command(request.selected_id.has_value(), !request.annotations.empty()) ||
      intent.drawn_arrow_color() || intent.freehand || intent.step_counter)
    return Kind::local;
  // With a region selected, an action on that selection is local and other instructions count as
  // model work.
  if (request.selection) return intent.canvas_selection ? Kind::local : Kind::ai;
  auto drawn = intent.drawn_action();
  if (!drawn) return Kind::ai;
  auto image = image_bytes(request.image_data_url);
  // An unreadable image is no error at this point; execute decodes it again and reports the
  // failure.
  if (!image) return Kind::ai;
  auto editor = session_for_request(request, image->width, image->height);
  auto analysis = analysis_for_request(request, editor);
  // The wording alone is not enough: the trail must also yield a shape for the drawn action, or
  // the request counts as model work.
  return intent::drawn_geometry(*drawn, analysis, image->width, image->height) ? Kind::local : Kind::ai;
}

ed::EditorSession session_for_request(const PlanRequest& request, double width, double height) {
  ed::EditorSession editor(core::capture::Shot::next(width, height));
  // The annotations go in before the selection, which names one of them by id.
  editor.set_annotations(request.annotations);
  if (request.selected_id) editor.select(*request.selected_id);
  if (request.selection) {
    const auto& s = *request.selection;
    editor.select_region(ed::CanvasSelection{{}, geometry::Rect::of(s.x, s.y, s.width, s.height)});
  }
  return editor;
}

trail::TrailAnalysis analysis_for_request(const PlanRequest& request, const ed::EditorSession& editor) {
  const double width = editor.shot().width, height = editor.shot().height;
  auto analysis = trail::analyze(clamped_samples(request, width, height), width, height);
  auto intent = intent::RequestIntent::classify(request.instruction);
  // Pointing is normally adjusted by the session for targeting. For freehand drawing and coloured
  // arrows the trail is itself the drawing, so its analysis is returned untouched.
  if (!intent.freehand && !intent.drawn_arrow_color()) return editor.targeting_analysis(analysis);
  return analysis;
}

// Maps the crop into the screen area by proportion. With a capture of 1000 × 500, an area at (100,
// 50) of 500 × 250 and a crop at (200, 100) of 400 × 200, the new area is at (200, 100) and
// measures 200 × 100.
std::expected<records::CaptureMetadata, std::string> cropped_capture_metadata(double width, double height,
                                                                              records::CaptureMetadata metadata,
                                                                              const std::optional<Selection>& crop) {
  // No crop means the whole capture, so the image must then match the capture's full size.
  Selection c = crop.value_or(Selection{0, 0, metadata.width, metadata.height});
  // A crop dragged backwards has a negative width or height: x 300 with width -200 spans 100 to
  // 300.
  const double min_x = std::fmin(c.x, c.x + c.width), max_x = std::fmax(c.x, c.x + c.width);
  const double min_y = std::fmin(c.y, c.y + c.height), max_y = std::fmax(c.y, c.y + c.height);
  auto finite = [](double v) { return std::isfinite(v); };
  // The positive capture size guards the divisions below, and the finite checks keep NaN and
  // infinity out. The image may differ from the crop by one pixel each way, which leaves room for
  // rounding.
  const bool fits = finite(metadata.width) && finite(metadata.height) && metadata.width > 0 && metadata.height > 0 &&
                    finite(c.width) && finite(c.height) && finite(min_x) && finite(min_y) && finite(width) &&
                    finite(height) && c.width != 0 && c.height != 0 && min_x >= 0 && min_y >= 0 &&
                    max_x <= metadata.width && max_y <= metadata.height && std::fabs(std::fabs(c.width) - width) <= 1 &&
                    std::fabs(std::fabs(c.height) - height) <= 1;
  if (!fits) return fail("The cropped image does not match its original capture region.");
  // A capture without a known screen area passes through, and only its size changes.
  if (metadata.area) {
    auto& r = *metadata.area;
    r = core::geometry::Rect{r.x + min_x / metadata.width * r.width, r.y + min_y / metadata.height * r.height,
                             std::fabs(c.width) / metadata.width * r.width,
                             std::fabs(c.height) / metadata.height * r.height};
  }
  // Set after the area, because the proportions above are taken from the old size.
  metadata.width = width;
  metadata.height = height;
  return metadata;
}

// Checks and registers the request, then runs it on the blocking pool and waits, so the calling
// thread is held until the answer is there. The task opens the activity entry, runs execute and
// closes the entry according to the result.
std::expected<json::Value, std::string> plan_annotations(const window_shell::AppHandle& app, const std::string& window,
                                                         const PlanRequest& request) {
  // Taken first and later moved into the task, so it covers the whole run. An early return gives
  // it up.
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  if (auto valid = validate_request(request); !valid) return std::unexpected(valid.error());
  auto planning = app.try_state<PlanningState>();
  auto shell = app.try_state<platform::Shell>();
  if (!planning || !shell) return fail("Requests are unavailable.");
  // Registered before the task is submitted, so the request can already be cancelled while it
  // waits for a pool thread.
  auto registration = planning->register_for_window(request.request_id, window);
  if (!registration) return std::unexpected(registration.error());

  // The task owns copies of its inputs along with the registration and the lease, so it does not
  // depend on the caller's references.
  auto task = core::blocking_pool().submit(
      [app, window, request, registration = std::move(*registration), lease = std::move(*lease),
       image_analysis = shell->image_analysis]() mutable -> std::expected<json::Value, std::string> {
        // Moved into a local so that it is released when the body returns; left in the capture, it
        // would live as long as the stored lambda.
        auto guard = std::move(registration.guard);
        auto activity = app.try_state<core::activity::ActivityState>();
        auto runtime = app.try_state<core::model::ModelRuntime>();
        platform::PlatformGrounding grounding(*image_analysis);
        auto kind = activity_kind(request, grounding);
        ExecutionContext context{app, window, request, registration.cancel, {}};
        if (activity) {
          // A missing or negative turn is recorded as none: -1 gives no turn, 3 gives 3. The test
          // also keeps the unsigned cast from wrapping.
          std::optional<std::uint32_t> turn;
          if (request.turn && *request.turn >= 0) turn = static_cast<std::uint32_t>(*request.turn);
          context.entry = activity->begin_request(kind, request.instruction, window, request.request_id, turn);
        }
        auto result = execute(context);
        if (activity) {
          if (result) {
            // Relies on the kind determined before the run, not on the route execute took.
            if (kind == core::activity::Kind::local) activity->record_free_turn();
            activity->succeed(context.entry, {{"reply", result->reply}});
          } else if (registration.cancel.is_cancelled() || (runtime && runtime->shutdown_flag().is_cancelled())) {
            activity->cancel(context.entry);
          } else {
            activity->fail(context.entry, result.error());
          }
        }
        if (!result) return std::unexpected(result.error());
        return result->to_json();
      });
  // An exception thrown inside the task comes out of get() on this thread and is turned into an
  // ordinary failure sentence.
  try {
    return task.get();
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("Annotation request failed: {}", e.what()));
  }
}

}  // namespace quorbit::desktop::planning
