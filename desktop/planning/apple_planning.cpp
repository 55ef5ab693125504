// System-model planning. See apple_planning.h.
#include "desktop/planning/apple_planning.h"

#include <fmt/format.h>

#include "core/planner/map.h"
#include "core/planner/policy.h"
#include "core/planner/prompt.h"
#include "core/planner/texts.h"

namespace quorbit::desktop::apple_planning {

namespace planner = core::planner;

namespace {
// Tried from left to right. complete_with recognises the last size by its index, 2, so a change in
// the number of entries must change that index as well.
constexpr std::size_t kLimits[] = {40, 24, 12};
constexpr std::string_view kSystemModelId = "apple-intelligence";

// Each part is rounded up on its own: 5 bytes count as 2 tokens. Bytes are counted, not
// characters, so text outside ASCII weighs more.
std::size_t estimate(std::string_view instructions, std::string_view prompt) {
  return (instructions.size() + 3) / 4 + (prompt.size() + 3) / 4;
}
}  // namespace

std::expected<planner::GroundedPlanResult, std::string> complete_with(const Generate& generate, std::string_view text,
                                                                      const core::editor::PlanningRequest& planning,
                                                                      const core::grounding::GroundingScene& scene,
                                                                      const core::CancelFlag& cancel,
                                                                      const LogSink& log) {
  const std::string_view instructions = planner::model_instructions();
  planner::PromptBudget budget(3000);
  for (std::size_t limit : kLimits) {
    if (cancel.is_cancelled()) return std::unexpected(std::string("Cancelled."));
    // Candidates, policy and prompt are built anew for each size, so the policy and the prompt
    // describe the same list.
    auto candidates = planner::visible_candidates(text, scene, planning.selected_label, limit);
    auto policy = planner::intent_policy(text, planning.intent, candidates, planning.selected_label);
    auto prompt = planner::prompt(text, candidates, planning.selected_label, &policy);
    const std::size_t size = estimate(instructions, prompt);
    const bool last = limit == kLimits[2];
    // With an untouched budget, an estimate of 3,200 at 40 candidates moves on to 24 without a
    // model call. The last size skips this test.
    if (!last && size > budget.value()) {
      log(fmt::format("Apple Intelligence: reducing scene context from {} candidates before generation.", limit));
      continue;
    }
    auto answer = generate(instructions, prompt);
    // Only an overflow earns another try. Other errors, and an overflow at 12 candidates, fall
    // through to the return below.
    if (!answer && answer.error() == apple_intelligence::Error::ContextTooLarge && !last) {
      // The size that failed lowers the budget, so the next size can be passed over by its
      // estimate alone.
      budget.note_overflow(size);
      log(fmt::format("Apple Intelligence: context limit at {} candidates; retrying a smaller scene.", limit));
      continue;
    }
    if (!answer) return std::unexpected(apple_intelligence::message(answer.error()));
    if (cancel.is_cancelled()) return std::unexpected(std::string("Cancelled."));

    auto resolved = planner::resolved(*answer);
    // The answer is mapped against the candidates the model was shown, not the full scene, so the
    // copy's list is replaced by the shortened one.
    core::grounding::GroundingScene shown = scene;
    shown.candidates = candidates;
    auto [plan, diagnostics] = planner::map(resolved, shown, policy);
    // Rejections from resolving the payload come first, then the notes from mapping it.
    std::vector<std::string> notes = resolved.rejected;
    notes.insert(notes.end(), diagnostics.notes.begin(), diagnostics.notes.end());
    diagnostics.notes = std::move(notes);
    planner::GroundedPlanResult result;
    result.plan = std::move(plan);
    result.diagnostics = std::move(diagnostics);
    result.model = std::string(kSystemModelId);
    result.provider = "Apple Intelligence";
    return result;
  }
  // The last round has no way to continue, so the loop returns before this; the function still
  // needs a value on this path.
  return std::unexpected(apple_intelligence::message(apple_intelligence::Error::ContextTooLarge));
}

std::expected<planner::GroundedPlanResult, std::string> complete(const window_shell::AppHandle& app,
                                                                 std::string_view text,
                                                                 const core::editor::PlanningRequest& planning,
                                                                 const core::grounding::GroundingScene& scene,
                                                                 const core::CancelFlag& cancel, const LogSink& log) {
  // Capturing by reference is enough, because the callable is used only while this call lasts.
  auto generate = [&](std::string_view instructions, std::string_view prompt) {
    return apple_intelligence::generate(app, instructions, prompt, cancel);
  };
  return complete_with(generate, text, planning, scene, cancel, log);
}

}  // namespace quorbit::desktop::apple_planning
