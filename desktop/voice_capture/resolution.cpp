// Released command resolution, capture targets, confirmation and the command tester.
// See resolution.h.
#include "desktop/voice_capture/resolution.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/model/runtime.h"
#include "core/model/transport.h"
#include "core/settings/state.h"
#include "core/voice_commands/text.h"
#include "desktop/apple_intelligence/bridge.h"

namespace quorbit::desktop::voice_capture {
namespace {

namespace vm = vc::voice_command_model;

// Decides what a transcript asks for and which pixels it applies to. The rules read the words
// first; where should_use_model says so, the model's answer replaces theirs, reached through the
// Models that models_of puts together. A Resolution then holds a command, no command or a
// sentence, with the confidence beside it. resolve_capture_target turns a capture command into a
// checked crop, and confirm_model_command asks the user before a suggestion runs. The command
// tester takes the same path but returns JSON and carries nothing out.
std::uint64_t milliseconds_since(core::Clock& clock, core::SteadyTime since) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady() - since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// A turn in the model runtime's admission queue.
class RuntimePermit final : public vm::InferencePermit {
 public:
  explicit RuntimePermit(core::model::InferencePermit permit) : permit_(std::move(permit)) {}

 private:
  // Held as a member so that the turn lasts as long as this object. The caller keeps its place by
  // keeping the pointer that acquire returned.
  core::model::InferencePermit permit_;
};

// The local thinking model as the model runtime serves it: its admission queue, its
// llama-server and the loopback client of model requests.
class RuntimeModel final : public vm::LocalModel {
 public:
  explicit RuntimeModel(std::shared_ptr<core::model::ModelRuntime> runtime) : runtime_(std::move(runtime)) {}
  // Reports the runtime's shutdown, not the cancelling of a single request. post_json checks both.
  bool runtime_cancelled() const override { return runtime_->shutdown_flag().is_cancelled(); }
  std::expected<std::unique_ptr<vm::InferencePermit>, std::string> acquire(const core::CancelFlag& cancel) override {
    auto permit = runtime_->admission().acquire(cancel);
    if (!permit) return std::unexpected(permit.error());
    return std::make_unique<RuntimePermit>(std::move(*permit));
  }
  std::expected<std::string, std::string> start_request(std::string_view model_id) override {
    return runtime_->start_request(std::string(model_id));
  }
  void finish_request() override { runtime_->finish_request(); }
  std::expected<vm::HttpReply, std::string> post_json(const std::string& url, const std::string& body,
                                                      std::chrono::milliseconds timeout, vm::RetryPolicy retry,
                                                      const core::CancelFlag& cancel) override {
    core::model::JsonRequest request{url, {{"Content-Type", "application/json"}}, body, timeout};
    auto key = runtime_->request_headers();
    request.headers.insert(request.headers.end(), key.begin(), key.end());
    // At least one attempt is made. The limit also comes before the unsigned conversion, where -1
    // would otherwise become 4294967295 attempts.
    core::model::RetryPolicy policy{retry.first_delay, retry.largest_delay, std::uint32_t(std::max(1, retry.attempts))};
    // Stops for the caller's cancel flag or for the runtime's shutdown, whichever comes first. The
    // lambda may capture by reference because send has returned its reply before the locals go
    // away.
    auto reply = runtime_->send(
        request, policy, [&] { return cancel.is_cancelled() || runtime_cancelled(); }, [](const std::string&) {});
    if (!reply) return std::unexpected(reply.error().message);
    // A reply that carries no status is passed on as 0, which is no valid HTTP status.
    return vm::HttpReply{reply->status.value_or(0), std::move(reply->body)};
  }

 private:
  std::shared_ptr<core::model::ModelRuntime> runtime_;
};

// The models the settings choose: the local one through the model runtime (none without
// a runtime: it then reads as unavailable) and the system model's helper. Tests manage
// their own Models.
vm::Models models_of(const window_shell::AppHandle& app) {
  if (auto models = app.try_state<vm::Models>()) return *models;
  vm::Models models;
  // The settings are read when the model is asked for and not when Models is built, so the answer
  // follows the settings of that moment. The lambda keeps its own app handle because it outlives
  // this function.
  models.selected_model = [app]() -> std::expected<std::string, std::string> {
    auto settings = app.try_state<core::settings::SettingsState>();
    if (!settings) return std::unexpected(std::string(core::settings::kUnavailable));
    auto snapshot = settings->shared_snapshot();
    if (!snapshot) return std::unexpected(snapshot.error().message);
    return (*snapshot)->vision_model;
  };
  if (auto runtime = app.try_state<core::model::ModelRuntime>()) models.local = std::make_shared<RuntimeModel>(runtime);
  models.system = apple_intelligence::voice_command_model(app);
  return models;
}

struct ButtonLabel {
  std::string_view action, label;
};
// Looked up by action in confirm_model_command, where the label also becomes the button's text. An
// action without a row, such as "search_library", cannot be confirmed. The last row is empty and
// must not count as a match.
constexpr std::array<ButtonLabel, 15> button_labels{{{"region", "Take screenshot"},
                                                     {"screen", "Take screenshot"},
                                                     {"window", "Capture window"},
                                                     {"color", "Read color"},
                                                     {"copy_text", "Copy text"},
                                                     {"copy_image", "Copy image"},
                                                     {"copy_color", "Copy color"},
                                                     {"bookmark", "Bookmark page"},
                                                     {"record_screen", "Open video setup"},
                                                     {"record_window", "Open video setup"},
                                                     {"record_area", "Open video setup"},
                                                     {"open_library", "Open library"},
                                                     {"open_editor", "Open editor"},
                                                     {"open_settings", "Open settings"},
                                                     {"", ""}}};

// The target word the tester shows for an action.
std::string_view target_kind(std::string_view action, bool full_display, bool display_by_default) {
  // The order decides. Actions with a fixed target come first, whatever the flags say; then an
  // explicit whole display, then the default one, and last the action's own need. "copy_color"
  // gives "screen" when the full display was asked for, "selection_or_pointer" when neither flag
  // is set, and "region" without flags gives "selection_required".
  if (action == "bookmark") return "page";
  if (action.starts_with("open_")) return "window";
  if (action == "window" || action == "record_window") return "capture_window";
  if (action == "screen" || action == "record_screen") return "screen";
  if (action == "search_library") return "window";
  if (full_display) return "screen";
  if (display_by_default) return "selection_or_screen";
  if (action == "color" || action == "copy_color") return "selection_or_pointer";
  return "selection_required";
}

core::json::Value test_record(std::string mode, std::optional<std::string_view> target,
                              std::optional<std::string> action, std::string context, std::optional<std::string> error,
                              std::optional<std::string> matched, const vc::CommandConfidence& confidence) {
  // Absent values become JSON null and their keys stay, so the record has the same keys for a
  // success and for a failure.
  auto optional = [](const auto& v) { return v ? core::json::Value(*v) : core::json::Value(nullptr); };
  core::json::Value out = core::json::Value::object();
  out["mode"] = std::move(mode);
  out["target"] = target ? core::json::Value(std::string(*target)) : core::json::Value(nullptr);
  out["action"] = optional(action);
  out["context"] = std::move(context);
  out["error"] = optional(error);
  out["matched_phrase"] = optional(matched);
  out["confidence"] = vc::to_json(confidence);
  return out;
}

}  // namespace

std::string command_error(const vc::CommandRejection& rejection,
                          const std::vector<vc::CommandSuggestion>& suggestions) {
  // Suggestions are added only when the phrase was not recognized; other refusals explain
  // themselves. With two suggestions the sentence goes on: Similar phrases to try: ‘a’, ‘b’. No
  // action was taken.
  if (rejection.kind != vc::RejectionKind::not_recognized || suggestions.empty()) return rejection.message;
  std::string out = rejection.message + " Similar phrases to try: ";
  for (std::size_t i = 0; i < suggestions.size(); ++i) {
    if (i) out += ", ";
    out += "‘" + suggestions[i].phrase + "’";
  }
  return out + ". No action was taken.";
}

Resolution resolve_released_command(std::string_view transcript, bool selection_complete,
                                    const std::vector<vc::VoiceCommandPhrase>& phrases) {
  if (vc::trim_white_space(transcript).empty()) {
    vc::CommandConfidence silent{0, vc::ConfidenceLevel::none, std::string(no_speech_reason), {}};
    // Without words the lasso decides: none means no command, and a finished one means a capture
    // of that region. Both carry a confidence of 0, since no phrase was matched.
    if (!selection_complete) return {NoCommand{}, silent};
    core::voice_commands::ResolvedVoiceCommand region;
    region.action = "region";
    region.source = "rules";
    region.confidence = silent;
    return {region, silent};
  }
  auto& clock = core::system_clock();
  auto start = clock.steady();
  auto assessment = vc::assess_command(transcript, phrases);
  if (auto* rejection = std::get_if<vc::CommandRejection>(&assessment.classification)) {
    // A spoken cancellation is not an error: it gives no command, so the user sees no failure
    // notice. Other refusals become a sentence.
    if (rejection->kind == vc::RejectionKind::cancelled) return {NoCommand{}, assessment.confidence};
    return {command_error(*rejection, assessment.confidence.suggestions), assessment.confidence};
  }
  const auto& parsed = std::get<vc::ParsedCommand>(assessment.classification);
  core::voice_commands::ResolvedVoiceCommand command;
  command.action = parsed.action;
  command.context = parsed.context;
  command.source = "rules";
  command.confidence = assessment.confidence;
  command.elapsed_ms = static_cast<std::int64_t>(milliseconds_since(clock, start));
  // The two flags are carried along because the action alone does not tell the target:
  // resolve_capture_target uses them to choose the whole display, either as a default or as an
  // explicit wish.
  command.implicit_target = parsed.implicit_target;
  command.full_screen = parsed.full_screen;
  return {command, assessment.confidence};
}

Resolution resolve_voice_command(const window_shell::AppHandle& app, std::string_view transcript,
                                 bool selection_complete, const std::vector<vc::VoiceCommandPhrase>& phrases,
                                 const StageCallback& on_stage, const Interrupt& interrupt) {
  Resolution rules = resolve_released_command(transcript, selection_complete, phrases);
  // process makes this same call with the same transcript and phrases to log the mode, so a
  // different condition here would make that entry wrong. When the model is used, the rules'
  // result is dropped, even if they had found a command.
  if (!vc::should_use_model(transcript, phrases)) return rules;
  auto& clock = core::system_clock();
  auto start = clock.steady();
  auto answer =
      vm::classify(models_of(app), std::string(transcript), clock, core::blocking_pool(), on_stage, interrupt.flag());
  auto elapsed = static_cast<std::int64_t>(milliseconds_since(clock, start));
  // The answer is judged here, together with the transcript. A refusal becomes the sentence of the
  // outcome, and both outcomes carry the model's fixed confidence in place of a score.
  auto suggestion = vc::model_suggestion(answer, transcript, elapsed);
  if (!suggestion) return {suggestion.error(), vc::model_confidence()};
  return {*suggestion, vc::model_confidence()};
}

std::expected<bool, std::string> confirm_model_command(const window_shell::AppHandle& app, std::string_view transcript,
                                                       std::string_view action, std::string_view target) {
  // Searched before the dialog opens, so an unknown action is refused without asking. An empty
  // action would match the table's last row, hence the second test.
  auto label = std::ranges::find_if(button_labels, [&](const ButtonLabel& b) { return b.action == action; });
  if (label == button_labels.end() || label->action.empty())
    return std::unexpected(std::string("Unsupported model suggestion."));
  std::string text = fmt::format("You said: “{}”\n\nSuggested action: {}\nTarget: {}\n\nRun this action?", transcript,
                                 label->label, target);
  // The order of the buttons matters: index 0 runs the action, and the return below tests for it.
  auto answer = app.dialogs().choose_button({.title = "Confirm voice command", .message = text},
                                            {std::string(label->label), "Cancel"});
  std::optional<std::size_t> chosen;
  try {
    // Blocks until the user answers. If the dialog goes away without keeping its promise, get
    // throws, and that is reported like a dialog closed without a choice. Pressing Cancel is
    // different: it gives index 1 and so a plain false.
    chosen = answer.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("The voice command confirmation was closed."));
  }
  if (!chosen) return std::unexpected(std::string("The voice command confirmation was closed."));
  // A runtime stopped meanwhile (the program is quitting) runs nothing more.
  auto runtime = app.try_state<core::model::ModelRuntime>();
  return *chosen == 0 && !(runtime && runtime->shutdown_flag().is_cancelled());
}

std::expected<core::geometry::Rect, std::string> validate_crop(const core::geometry::Rect& crop, std::uint32_t width,
                                                               std::uint32_t height) {
  const std::string refused = "Draw a larger area inside the display.";
  bool finite =
      std::isfinite(crop.x) && std::isfinite(crop.y) && std::isfinite(crop.width) && std::isfinite(crop.height);
  // Finiteness is part of the test because comparisons with NaN are false, so NaN would pass every
  // limit that follows. The smallest crop is one pixel each way.
  if (!finite || crop.x < 0 || crop.y < 0 || crop.width < 1 || crop.height < 1) return std::unexpected(refused);
  // The 0.01 forgives rounding from the scaling to pixels: on a 1920 wide capture a right edge of
  // 1920.005 passes and is cut back to 1920 below, while 1920.5 is refused.
  if (crop.x + crop.width > width + 0.01 || crop.y + crop.height > height + 0.01) return std::unexpected(refused);
  // Rounds outwards so that each pixel the crop touches is included: x 10.4 with width 5.2 ends at
  // 15.6 and becomes x 10 with width 6. Given the checks above, the result is whole pixels inside
  // the capture and at least one pixel in size.
  double x0 = std::floor(crop.x), y0 = std::floor(crop.y);
  double right = std::min(std::ceil(crop.x + crop.width), double(width));
  double bottom = std::min(std::ceil(crop.y + crop.height), double(height));
  return core::geometry::Rect{x0, y0, right - x0, bottom - y0};
}

std::expected<CaptureTarget, std::string> resolve_capture_target(core::voice_commands::ResolvedVoiceCommand command,
                                                                 std::optional<core::geometry::Rect> selection,
                                                                 bool selection_attempted,
                                                                 std::optional<records::Point> pointer,
                                                                 std::uint32_t width, std::uint32_t height) {
  const core::geometry::Rect whole{0, 0, double(width), double(height)};
  core::geometry::Rect crop;
  auto whole_display = [&] {
    // Only "region" is renamed, as it would no longer be true of the whole picture. Other actions,
    // such as "copy_text", keep their name and get the larger crop.
    if (command.action == "region") command.action = "screen";
    crop = whole;
  };
  if (command.action == "window" || command.action == "screen") {
    crop = whole;
  } else if (command.full_screen) {
    // An explicit wish for the whole display is tested before the lasso, so it holds even when an
    // area was drawn or the drawing failed.
    whole_display();
  } else if (selection_attempted && !selection) {
    // A failed lasso must not fall through to the default below, or the user would get the whole
    // display after trying to pick a part of it.
    return std::unexpected(std::string(
        "The selection is incomplete or too small. Hold your voice shortcut and select the area again, or explicitly "
        "say ‘capture the whole screen’."));
  } else if (!selection && command.implicit_target) {
    whole_display();
  } else if (selection) {
    crop = *selection;
  } else if (command.action == "color" || command.action == "copy_color") {
    if (!pointer)
      return std::unexpected(std::string("Move the pointer to the color before releasing the voice shortcut."));
    // One pixel under the pointer: (812.7, 40.2) gives the pixel at 812, 40. A pointer on the far
    // edge, such as x 1920 of 1920, lies outside and is refused by validate_crop.
    crop = {std::floor(pointer->x), std::floor(pointer->y), 1, 1};
  } else {
    return std::unexpected(std::string(
        "Draw around the area to capture. For a whole-display image, say ‘take a screenshot’ or ‘copy this image’."));
  }
  // Every branch passes through this check, the whole picture too, so a capture with no width or
  // height is refused here.
  auto valid = validate_crop(crop, width, height);
  if (!valid) return std::unexpected(valid.error());
  // The command goes back with the crop because its action may have changed from "region" to
  // "screen"; callers have to use this one.
  return CaptureTarget{std::move(command), *valid};
}

// Words the target for the confirmation dialog. An explicit whole display comes before the
// selection, as it does in resolve_capture_target, so the sentence names the area that will be
// taken even if something was drawn.
std::string target_description(const core::voice_commands::ResolvedVoiceCommand& command, bool has_selection) {
  const auto& a = command.action;
  if (a == "bookmark") return "the page captured when you released the shortcut";
  if (a == "open_library" || a == "open_editor" || a == "open_settings") return "the Quorbit window";
  if (a == "window") return "the window under your pointer when you released the shortcut";
  if (a == "record_screen") return "this display; recording starts only when you press Start";
  if (a == "record_window") return "the window under your pointer; recording starts only when you press Start";
  if (a == "record_area") return "your selected area; recording starts only when you press Start";
  if (command.full_screen) return "the whole captured display";
  if (has_selection) return "the selected area in your capture";
  if (a == "color" || a == "copy_color") return "the captured pointer position";
  return "the whole captured display";
}

core::json::Value test_voice_command_rules(const std::string& transcript,
                                           const std::vector<vc::VoiceCommandPhrase>& phrases) {
  auto assessment = vc::assess_command(transcript, phrases);
  // Unlike a real take, a spoken cancellation is shown as an error here, since the tester has to
  // explain why no action follows.
  if (auto* rejection = std::get_if<vc::CommandRejection>(&assessment.classification))
    return test_record("rules", std::nullopt, std::nullopt, "",
                       command_error(*rejection, assessment.confidence.suggestions), std::nullopt,
                       assessment.confidence);
  const auto& parsed = std::get<vc::ParsedCommand>(assessment.classification);
  return test_record("rules", target_kind(parsed.action, parsed.full_screen, parsed.implicit_target), parsed.action,
                     parsed.context, std::nullopt, parsed.phrase, assessment.confidence);
}

core::json::Value test_voice_command(const window_shell::AppHandle& app, const std::string& transcript,
                                     const std::vector<vc::VoiceCommandPhrase>& phrases) {
  core::json::Value rules = test_voice_command_rules(transcript, phrases);
  if (!vc::should_use_model(transcript, phrases)) return rules;
  Interrupt never;  // nothing replaces a test
  // A test has no lasso, so the selection counts as not drawn. The stages are ignored, and the
  // command found is only described, never run.
  Resolution resolved = resolve_voice_command(
      app, transcript, false, phrases, [](std::string_view) {}, never);
  core::json::Value out = rules;
  out["mode"] = "model";
  out["confidence"] = vc::to_json(vc::model_confidence());
  if (auto* failure = std::get_if<std::string>(&resolved.outcome)) {
    out["error"] = *failure;
  } else if (auto* command = std::get_if<core::voice_commands::ResolvedVoiceCommand>(&resolved.outcome)) {
    // Uses the same mapping as the rules' record, so the tester shows the same target word for a
    // command whichever way it was found.
    out["target"] = std::string(target_kind(command->action, command->full_screen, command->implicit_target));
    out["action"] = command->action;
    out["context"] = transcript;
    // The record began as the rules' result, which may hold an error or a matched phrase. Both are
    // cleared so that they do not stand beside the model's command.
    out["error"] = nullptr;
    out["matched_phrase"] = nullptr;
  }
  return out;
}

}  // namespace quorbit::desktop::voice_capture
