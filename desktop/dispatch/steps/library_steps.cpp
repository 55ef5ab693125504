// The blocking steps over the library service's slot. See steps.h.
#include "desktop/dispatch/steps/steps.h"

namespace quorbit::desktop::dispatch::steps {

namespace ls = library_service;

StepResult<void> hold_until_edited(const window_shell::AppHandle& app, ls::PendingCapture capture) {
  // A slot that cannot be had drops the capture with the closure: nothing is kept.
  return ls::with_slot(app, [capture = std::move(capture)](ls::LibrarySlot& slot) mutable -> StepResult<void> {
    std::string id = capture.item.id;
    slot.held.insert_or_assign(std::move(id), std::move(capture));  // an earlier one under the id goes
    return {};
  });
}

void forget_held_capture(const window_shell::AppHandle& app, const std::string& id) {
  auto state = app.try_state<ls::LibraryState>();
  // Broken or not: a capture nobody will save must not stay in memory.
  (void)core::blocking_pool().post([state, id] { state->lock_slot()->held.erase(id); });
}

StepResult<std::optional<std::size_t>> quit_check(const window_shell::AppHandle& app, bool patience_over) {
  auto state = app.try_state<ls::LibraryState>();
  return ls::with_slot_of(state,
                          [state, patience_over](ls::LibrarySlot& slot) -> StepResult<std::optional<std::size_t>> {
                            if (!patience_over && state->busy() != 0) return std::nullopt;
                            return slot.pending.size();
                          });
}

StepResult<std::vector<std::string>> editor_items_of_item(const window_shell::AppHandle& app,
                                                          const std::string& item_id) {
  return ls::with_slot(app, [&item_id](ls::LibrarySlot& slot) -> StepResult<std::vector<std::string>> {
    std::vector<std::string> captures;
    for (const auto& [capture_id, shown] : slot.editor_items)
      if (shown.item_id == item_id && ls::same_path(shown.library_root, slot.path)) captures.push_back(capture_id);
    return captures;
  });
}

}  // namespace quorbit::desktop::dispatch::steps
